// The AVX kernel of the down-sampler: the vector body of downsampler_vector.h
// with eight lanes. This file alone is compiled with -mavx (see CMakeLists.txt)
// and runs only where the processor and the system support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "sbr/downsampler_vector.h"

namespace aacout {

namespace {

struct AvxLanes {
    using Vector = __m256;
    static constexpr int32_t WIDTH = 8;
    static Vector zero() { return _mm256_setzero_ps(); }
    static Vector broadcast(float v) { return _mm256_set1_ps(v); }
    static Vector load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    static Vector multiplyAdd(Vector acc, Vector h, Vector x) {
        return _mm256_add_ps(acc, _mm256_mul_ps(h, x));   // two roundings, no FMA
    }
};

}  // namespace

void downsampleFrameAvx(const DownsamplerFilter& filter, const float* x, float* out) {
    if (filter.numTaps > DOWNSAMPLER_MAX_TAPS) {
        downsampleFrameScalar(filter, x, out);
        return;
    }
    downsampleFrameVector<AvxLanes>(filter.coeffs, filter.numTaps, x, out);
}

}  // namespace aacout
#endif
