// The AVX2 kernels of the quantizer: band peaks, |x|^0.75 with the signs, and
// the line quantization, eight lines at a time with the float32 and double
// operations of the scalar references (coding/quantizer_kernels.cpp) per
// line. This file alone is compiled with -mavx2 (see CMakeLists.txt) and runs
// only where the processor and the system support AVX2 (simd/cpu.h); it calls
// no inline function that other files also compile.
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include <cstdint>

namespace aacout {

int32_t quantizeBandScalar(const float* x34, const int8_t* sign, int32_t count, double factor,
                           int32_t* quantized, int32_t* largest);

namespace {

inline __m128i largestOf(__m256i v) {
    return _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

inline int32_t largestLane(__m128i m) {
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}

inline float largestLane(__m128 m) {
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

// The largest |x[k]|, k < count (see peakMagnitude; lanes are never NaN
// after "a > peak ? a : peak", so their maximum is taken in any order).
float peakMagnitude(const float* x, int32_t count) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 peak8 = _mm256_setzero_ps();
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        peak8 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + k), absMask), peak8);
    }
    __m128 peak = _mm_max_ps(_mm256_castps256_ps128(peak8), _mm256_extractf128_ps(peak8, 1));
    if (k + 4 <= count) {
        peak = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + k), _mm256_castps256_ps128(absMask)), peak);
        k += 4;
    }
    float result = largestLane(peak);
    for (; k < count; ++k) {
        const float a = __builtin_fabsf(x[k]);
        if (a > result) result = a;
    }
    return result;
}

// Four lines: x34 x factor + 0.4054 in double, limited to 8192; the lanes
// that are integral (and so the limit) are marked in integral.
inline __m128i quantizeFour(__m128 x, __m256d f, __m256d offset, __m256d limit, __m256d& integral) {
    const __m256d w = _mm256_min_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(x), f), offset), limit);
    integral = _mm256_or_pd(integral, _mm256_cmp_pd(_mm256_round_pd(w, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
                                                    w, _CMP_EQ_OQ));
    return _mm256_cvttpd_epi32(w);
}

// One band (see quantizeBandSse2 in quantizer_kernels.cpp): eight and four
// lines at a time where no sum of the band is integral or above 8191, else
// the band again by the scalar reference.
int32_t quantizeBand(const float* x34, const int8_t* sign, int32_t count, double factor,
                     int32_t* quantized, int32_t* largest) {
    const __m256d f = _mm256_set1_pd(factor);
    const __m256d offset = _mm256_set1_pd(0.4054);
    const __m256d limit = _mm256_set1_pd(8192.0);
    __m256d integral = _mm256_setzero_pd();
    __m256i m8 = _mm256_setzero_si256();
    __m256i z8 = _mm256_setzero_si256();   // -1 per zero line
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 x = _mm256_loadu_ps(x34 + k);
        const __m128i q0 = quantizeFour(_mm256_castps256_ps128(x), f, offset, limit, integral);
        const __m128i q1 = quantizeFour(_mm256_extractf128_ps(x, 1), f, offset, limit, integral);
        const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(q0), q1, 1);
        const __m256i s = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sign + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(quantized + k), _mm256_sign_epi32(q, s));
        z8 = _mm256_add_epi32(z8, _mm256_cmpeq_epi32(q, _mm256_setzero_si256()));
        m8 = _mm256_max_epi32(m8, q);
    }
    __m128i m = largestOf(m8);
    __m128i z = _mm_add_epi32(_mm256_castsi256_si128(z8), _mm256_extracti128_si256(z8, 1));
    if (k + 4 <= count) {
        const __m128i q = quantizeFour(_mm_loadu_ps(x34 + k), f, offset, limit, integral);
        int32_t packedSigns;
        __builtin_memcpy(&packedSigns, sign + k, 4);
        const __m128i s = _mm_cvtepi8_epi32(_mm_cvtsi32_si128(packedSigns));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quantized + k), _mm_sign_epi32(q, s));
        z = _mm_add_epi32(z, _mm_cmpeq_epi32(q, _mm_setzero_si128()));
        m = _mm_max_epi32(m, q);
        k += 4;
    }
    if (_mm256_movemask_pd(integral) != 0) {
        return quantizeBandScalar(x34, sign, count, factor, quantized, largest);
    }
    int32_t result = largestLane(m);
    if (*largest > result) result = *largest;
    z = _mm_add_epi32(z, _mm_shuffle_epi32(z, 0x4E));
    z = _mm_add_epi32(z, _mm_shuffle_epi32(z, 0xB1));
    int32_t zeros = -_mm_cvtsi128_si32(z);
    if (k < count) {
        zeros += quantizeBandScalar(x34 + k, sign + k, count - k, factor, quantized + k, &result);
    }
    *largest = result;
    return zeros;
}

}  // namespace

void bandPeaksAvx2(const float* x, const int32_t* bandStart, int32_t bands, float* peak) {
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t start = bandStart[b];
        const int32_t end = bandStart[b + 1];
        peak[b] = end > start ? peakMagnitude(x + start, end - start) : 0.0f;
    }
}

float powerThreeQuartersAvx2(const float* x, int32_t lines, float* x34, int8_t* sign) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 zero = _mm256_setzero_ps();
    const __m128i one = _mm_set1_epi8(1);
    __m256 peak8 = _mm256_setzero_ps();
    int32_t k = 0;
    for (; k + 8 <= lines; k += 8) {
        const __m256 v = _mm256_loadu_ps(x + k);
        // -1 where v < 0 (not for -0), +1 elsewhere.
        const __m256i negative = _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_LT_OQ));
        const __m128i narrow16 =
            _mm_packs_epi32(_mm256_castsi256_si128(negative), _mm256_extracti128_si256(negative, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sign + k),
                         _mm_or_si128(_mm_packs_epi16(narrow16, narrow16), one));
        const __m256 a = _mm256_and_ps(v, absMask);
        if (_mm256_movemask_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ)) == 0xFF) {
            _mm256_storeu_ps(x34 + k, zero);   // eight zero lines: x34 = 0, the peak stays
            continue;
        }
        peak8 = _mm256_max_ps(a, peak8);
        const __m256 s = _mm256_sqrt_ps(a);
        const __m256d sLow = _mm256_cvtps_pd(_mm256_castps256_ps128(s));
        const __m256d sHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1));
        const __m128 rLow = _mm256_cvtpd_ps(_mm256_mul_pd(sLow, _mm256_sqrt_pd(sLow)));
        const __m128 rHigh = _mm256_cvtpd_ps(_mm256_mul_pd(sHigh, _mm256_sqrt_pd(sHigh)));
        _mm256_storeu_ps(x34 + k, _mm256_insertf128_ps(_mm256_castps128_ps256(rLow), rHigh, 1));
    }
    float result = largestLane(_mm_max_ps(_mm256_castps256_ps128(peak8), _mm256_extractf128_ps(peak8, 1)));
    for (; k < lines; ++k) {
        sign[k] = x[k] < 0.0f ? -1 : 1;
        const float a = __builtin_fabsf(x[k]);
        if (a > result) result = a;
        const float s = __builtin_sqrtf(a);
        x34[k] = static_cast<float>(static_cast<double>(s) * __builtin_sqrt(static_cast<double>(s)));
    }
    return result;
}

int32_t quantizeLinesAvx2(const float* x34, const int8_t* sign, const int32_t* bandStart,
                          int32_t bands, const double* factor, int32_t* quantized,
                          int32_t* bandMax) {
    int32_t zeros = 0;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t start = bandStart[b];
        const int32_t end = bandStart[b + 1];
        int32_t m = 0;
        if (end <= start) {
        } else if (factor[b] < 0.0) {
            for (int32_t k = start; k < end; ++k) quantized[k] = 0;
            zeros += end - start;
        } else {
            zeros += quantizeBand(x34 + start, sign + start, end - start, factor[b],
                                  quantized + start, &m);
        }
        bandMax[b] = m;
    }
    return zeros;
}

}  // namespace aacout
#endif
