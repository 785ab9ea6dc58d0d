// The AVX kernel of the SBR analysis of a QMF frame (slot energies and
// tonality): the vector body of envelope_vector.h with eight subbands per vector. This file alone is compiled with -mavx (see
// CMakeLists.txt) and runs only where the processor and the system support
// AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "sbr/envelope_vector.h"
#  include "simd/avx_lanes.h"

namespace aacout {

void analyzeQmfFrameAvx(SbrEnvelopeState& env, float (*E)[64], const QmfMatrix& qmf, int32_t k2) {
    analyzeQmfFrameVector<AvxLanes>(env, E, qmf, k2);
}

}  // namespace aacout
#endif
