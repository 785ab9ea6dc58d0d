// The AVX kernels of parametric stereo: the hybrid filters and the downmix
// (the bodies of ps_vector.h with eight lanes) and the 32-band synthesis of
// the downmix with eight slots per vector. This file alone is compiled with
// -mavx (see CMakeLists.txt) and runs only where the processor and the system
// support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include <cstring>

#  include "ps/ps_dct4.h"
#  include "ps/ps_synthesis_vector.h"
#  include "ps/ps_vector.h"
#  include "common/qmf_prototype.h"
#  include "simd/avx_lanes.h"

namespace aacout {

void hybridFilterAvx(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                     float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation,
                     const float* prototype) {
    hybridFilterVector<AvxLanes>(workReal, workImag, outReal, outImag, splitCount, complexModulation, prototype);
}

void psDownmixRowAvx(const float* lr, const float* li, const float* rr, const float* ri, float* outRe, float* outIm,
                     float* sums, int32_t count) {
    downmixRowVector<AvxLanes>(lr, li, rr, ri, outRe, outIm, sums, count);
}

// Eight slots at a time (ps_synthesis_vector.h), the DCT-IVs unrolled.
__attribute__((flatten)) void psSynthesizeDownmixAvx(float* state, float* output, const float* qmfReal,
                                                     const float* qmfImag) {
    synthesizeDownmixVector<AvxLanes, true>(state, output, qmfReal, qmfImag);
}

}  // namespace aacout
#endif
