// 2:1 down-sampler of HE-AAC: Kaiser-windowed FIR design, decimation and the
// full-rate delay of the SBR path.
#include "sbr/downsampler.h"

#include <cmath>
#include <cstring>

#include "sbr/simd.h"

#if AACOUT_HE_SSE2
#include <emmintrin.h>
#endif
#if AACOUT_HE_AVX
#include <immintrin.h>
#endif

namespace aacout {

namespace {

constexpr float CUTOFF_FRACTION = 0.475f;  // of the core's sample rate
constexpr float KAISER_BETA = 7.8572607f;  // 0.1102 * (80 - 8.7): 80 dB stop band
constexpr double KAISER_LENGTH = 5.0174094707520895;  // (80 - 7.95) / 14.36
constexpr float PI_F = 3.14159265358979323846f;
constexpr int32_t FRAME = 2048;

// Normalised cut-off in cycles per input sample.
float cutoff(int32_t coreRate, int32_t factor) {
    return (static_cast<float>(coreRate) * CUTOFF_FRACTION) /
           static_cast<float>(coreRate * factor);
}

// I0 by its power series, half argument given; stops once the newest term
// adds less than 1e-18 of the sum.
float besselI0(float halfZ) {
    float sum = 1.0f;
    float term = 1.0f;
    for (int32_t k = 1;; ++k) {
        term = term * halfZ / static_cast<float>(k);
        float square = term * term;
        sum = sum + square;
        if (square <= sum * 1e-18f) return sum;
    }
}

float sinc(float s) {
    if (s == 0.0f) return 1.0f;
    if (std::floor(s) == s) return 0.0f;
    return std::sin(PI_F * std::fmod(s, 2.0f)) / (PI_F * s);
}

}  // namespace

int32_t downsamplerLength(int32_t coreRate, int32_t factor) {
    double width = 0.1 * cutoff(coreRate, factor);
    return static_cast<int32_t>(std::ceil(KAISER_LENGTH / width)) + 1;
}

void designDownsampler(DownsamplerFilter& filter, float* coeffs, int32_t numTaps,
                       int32_t coreRate, int32_t factor) {
    filter.numTaps = numTaps;
    filter.coeffs = coeffs;
    filter.useAvx = heFrontEndAvx() ? 1 : 0;
    const float fc = cutoff(coreRate, factor);
    const float i0Beta = besselI0(KAISER_BETA / 2.0f);
    const float mid = static_cast<float>(numTaps - 1) / 2.0f;
    for (int32_t n = 0; n <= (numTaps - 1) / 2; ++n) {
        float t = static_cast<float>(n) - mid;
        float u = t / mid;
        float w = 0.0f;
        if (std::fabs(u) <= 1.0f) {
            w = besselI0(KAISER_BETA * std::sqrt(1.0f - u * u) / 2.0f) / i0Beta;
        }
        float h = 2.0f * fc * sinc(2.0f * fc * t) * w;
        coeffs[n] = h;
        coeffs[numTaps - 1 - n] = h;
    }
}

int32_t heDelayLength(const DownsamplerFilter& filter) {
    return filter.numTaps + SBR_DELAY_EXTRA;
}

void downsampleFrameScalar(const DownsamplerFilter& filter, const float* x, float* out) {
    const float* h = filter.coeffs;
    for (int32_t i = 0; i < FRAME / 2; ++i) {
        const float* newest = x + 2 * i - 1;
        float acc = 0.0f;
        for (int32_t k = 0; k < filter.numTaps; ++k) acc += h[k] * newest[-k];
        out[i] = acc;
    }
}

#if AACOUT_HE_SSE2
namespace {

// odd[m] = x[2m - 1] for m = -(taps - 1) / 2 .. 1023 and even[m] = x[2m] for
// m = -taps / 2 .. 1022, four of each from every eight input samples.
void splitPhases(const float* x, int32_t taps, float* odd, float* even) {
    constexpr int32_t OUTPUTS = FRAME / 2;
    const int32_t first = -((taps - 1) / 2);
    int32_t m = first;
    for (; m + 4 <= OUTPUTS - 1; m += 4) {
        const __m128 a = _mm_loadu_ps(x + 2 * m - 1);  // odd[m], even[m], odd[m+1], even[m+1]
        const __m128 b = _mm_loadu_ps(x + 2 * m + 3);
        _mm_storeu_ps(odd + m, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(even + m, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; m < OUTPUTS; ++m) {
        odd[m] = x[2 * m - 1];
        if (m < OUTPUTS - 1) even[m] = x[2 * m];
    }
    for (int32_t e = -(taps / 2); e < first; ++e) even[e] = x[2 * e];
}

}  // namespace

// Thirty-two outputs at a time, one per lane, each summed over k in the scalar
// order. The input is split into its odd and even samples first so that the
// lanes of one tap read consecutive floats: x[2i - 1 - 2j] = odd[i - j],
// x[2i - 2 - 2j] = even[i - j - 1].
void downsampleFrameSse2(const DownsamplerFilter& filter, const float* x, float* out) {
    constexpr int32_t OFFSET = (DOWNSAMPLER_MAX_TAPS + 1) / 2;
    constexpr int32_t OUTPUTS = FRAME / 2;
    const int32_t taps = filter.numTaps;
    if (taps > DOWNSAMPLER_MAX_TAPS) {
        downsampleFrameScalar(filter, x, out);
        return;
    }
    alignas(16) float odd[OFFSET + OUTPUTS];
    alignas(16) float even[OFFSET + OUTPUTS];
    splitPhases(x, taps, odd + OFFSET, even + OFFSET);
    const float* h = filter.coeffs;
    // The eight accumulators are named so that they stay in registers; taps
    // go in pairs, the even one reading odd[], the odd one even[].
#define AACOUT_TAP(src)                                              \
    do {                                                             \
        const float* p = (src);                                      \
        a0 = _mm_add_ps(a0, _mm_mul_ps(hk, _mm_loadu_ps(p)));        \
        a1 = _mm_add_ps(a1, _mm_mul_ps(hk, _mm_loadu_ps(p + 4)));    \
        a2 = _mm_add_ps(a2, _mm_mul_ps(hk, _mm_loadu_ps(p + 8)));    \
        a3 = _mm_add_ps(a3, _mm_mul_ps(hk, _mm_loadu_ps(p + 12)));   \
        a4 = _mm_add_ps(a4, _mm_mul_ps(hk, _mm_loadu_ps(p + 16)));   \
        a5 = _mm_add_ps(a5, _mm_mul_ps(hk, _mm_loadu_ps(p + 20)));   \
        a6 = _mm_add_ps(a6, _mm_mul_ps(hk, _mm_loadu_ps(p + 24)));   \
        a7 = _mm_add_ps(a7, _mm_mul_ps(hk, _mm_loadu_ps(p + 28)));   \
    } while (0)
    for (int32_t i0 = 0; i0 < OUTPUTS; i0 += 32) {
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        const float* oddAt = odd + OFFSET + i0;
        const float* evenAt = even + OFFSET + i0 - 1;
        int32_t k = 0;
        for (; k + 1 < taps; k += 2, --oddAt, --evenAt) {
            __m128 hk = _mm_set1_ps(h[k]);
            AACOUT_TAP(oddAt);
            hk = _mm_set1_ps(h[k + 1]);
            AACOUT_TAP(evenAt);
        }
        if (k < taps) {
            const __m128 hk = _mm_set1_ps(h[k]);
            AACOUT_TAP(oddAt);
        }
        float* o = out + i0;
        _mm_storeu_ps(o, a0);
        _mm_storeu_ps(o + 4, a1);
        _mm_storeu_ps(o + 8, a2);
        _mm_storeu_ps(o + 12, a3);
        _mm_storeu_ps(o + 16, a4);
        _mm_storeu_ps(o + 20, a5);
        _mm_storeu_ps(o + 24, a6);
        _mm_storeu_ps(o + 28, a7);
    }
#undef AACOUT_TAP
}
#endif

#if AACOUT_HE_AVX
// downsampleFrameSse2 with eight lanes per vector: 64 outputs at a time.
__attribute__((target("avx"))) void downsampleFrameAvx(const DownsamplerFilter& filter,
                                                      const float* x, float* out) {
    constexpr int32_t OFFSET = (DOWNSAMPLER_MAX_TAPS + 1) / 2;
    constexpr int32_t OUTPUTS = FRAME / 2;
    const int32_t taps = filter.numTaps;
    if (taps > DOWNSAMPLER_MAX_TAPS) {
        downsampleFrameScalar(filter, x, out);
        return;
    }
    alignas(32) float odd[OFFSET + OUTPUTS];
    alignas(32) float even[OFFSET + OUTPUTS];
    splitPhases(x, taps, odd + OFFSET, even + OFFSET);
    const float* h = filter.coeffs;
#define AACOUT_TAP(src)                                                   \
    do {                                                                  \
        const float* p = (src);                                           \
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(hk, _mm256_loadu_ps(p)));    \
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(hk, _mm256_loadu_ps(p + 8)));  \
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(hk, _mm256_loadu_ps(p + 16))); \
        a3 = _mm256_add_ps(a3, _mm256_mul_ps(hk, _mm256_loadu_ps(p + 24))); \
        a4 = _mm256_add_ps(a4, _mm256_mul_ps(hk, _mm256_loadu_ps(p + 32))); \
        a5 = _mm256_add_ps(a5, _mm256_mul_ps(hk, _mm256_loadu_ps(p + 40))); \
        a6 = _mm256_add_ps(a6, _mm256_mul_ps(hk, _mm256_loadu_ps(p + 48))); \
        a7 = _mm256_add_ps(a7, _mm256_mul_ps(hk, _mm256_loadu_ps(p + 56))); \
    } while (0)
    for (int32_t i0 = 0; i0 < OUTPUTS; i0 += 64) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        const float* oddAt = odd + OFFSET + i0;
        const float* evenAt = even + OFFSET + i0 - 1;
        int32_t k = 0;
        for (; k + 1 < taps; k += 2, --oddAt, --evenAt) {
            __m256 hk = _mm256_broadcast_ss(h + k);
            AACOUT_TAP(oddAt);
            hk = _mm256_broadcast_ss(h + k + 1);
            AACOUT_TAP(evenAt);
        }
        if (k < taps) {
            const __m256 hk = _mm256_broadcast_ss(h + k);
            AACOUT_TAP(oddAt);
        }
        float* o = out + i0;
        _mm256_storeu_ps(o, a0);
        _mm256_storeu_ps(o + 8, a1);
        _mm256_storeu_ps(o + 16, a2);
        _mm256_storeu_ps(o + 24, a3);
        _mm256_storeu_ps(o + 32, a4);
        _mm256_storeu_ps(o + 40, a5);
        _mm256_storeu_ps(o + 48, a6);
        _mm256_storeu_ps(o + 56, a7);
    }
#undef AACOUT_TAP
}
#endif

void downsampleFrame(const DownsamplerFilter& filter, const float* x, float* out) {
#if AACOUT_HE_AVX
    if (filter.useAvx != 0) {
        downsampleFrameAvx(filter, x, out);
        return;
    }
#endif
#if AACOUT_HE_SSE2
    downsampleFrameSse2(filter, x, out);
#else
    downsampleFrameScalar(filter, x, out);
#endif
}

void prepareCoreChannel(const DownsamplerFilter& filter, float* delayLine, float* block,
                        float* core) {
    const int32_t d = heDelayLength(filter);
    std::memmove(delayLine, delayLine + FRAME, sizeof(float) * d);
    std::memcpy(delayLine + d, block, sizeof(float) * FRAME);
    std::memcpy(block, delayLine, sizeof(float) * FRAME);
    downsampleFrame(filter, delayLine + d, core);
}

}  // namespace aacout
