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
    // odd[0..7] = s[0], s[2], .., s[14] and even[0..7] = s[1], s[3], .., s[15]:
    // the 128-bit halves regrouped, then the samples picked within them.
    static void deinterleave(const float* s, float* odd, float* even) {
        const __m256 a = _mm256_loadu_ps(s);
        const __m256 b = _mm256_loadu_ps(s + 8);
        const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20);  // s[0..3], s[8..11]
        const __m256 hi = _mm256_permute2f128_ps(a, b, 0x31);  // s[4..7], s[12..15]
        _mm256_storeu_ps(odd, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(even, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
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
