// The AVX kernel of the down-sampler: the vector body of downsampler_vector.h
// with eight lanes. This file alone is compiled with -mavx (see CMakeLists.txt)
// and runs only where the processor and the system support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "sbr/downsampler_vector.h"
#  include "simd/avx_lanes.h"

namespace aacout {

void downsampleFrameAvx(const DownsamplerFilter& filter, const float* x, float* out) {
    if (filter.numTaps > DOWNSAMPLER_MAX_TAPS) {
        downsampleFrameScalar(filter, x, out);
        return;
    }
    downsampleFrameVector<AvxLanes>(filter.coeffs, filter.numTaps, x, out);
}

}  // namespace aacout
#endif
