// Scalar and SSE2 kernels of the quantizer and of perceptual entropy (see
// coding/quantizer_kernels.h); the AVX2 forms are in quantizer_kernels_avx2.cpp.
#include "coding/quantizer_kernels.h"

#include "coding/perceptual_entropy.h"
#include "coding/quantizer_loops.h"

#include <cmath>

#include "simd/simd.h"

namespace aacout {

int32_t quantizeBandScalar(const float* x34, const int8_t* sign, int32_t count, double factor,
                           int32_t* quantized, int32_t* largest) {
    int32_t zeros = 0;
    int32_t m = *largest;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t q = quantizeMagnitude(x34[k], factor);
        if (q == 0) ++zeros;
        if (q > m) m = q;
        quantized[k] = q * sign[k];
    }
    *largest = m;
    return zeros;
}

namespace {

float peakMagnitudeScalar(const float* x, int32_t count) {
    float peak = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const float a = std::fabs(x[k]);
        if (a > peak) peak = a;
    }
    return peak;
}

float powerThreeQuartersScalar(const float* x, const int32_t* bandStart, int32_t bands, float* x34,
                               int8_t* sign, float* bandPeak34) {
    float peak = 0.0f;
    for (int32_t b = 0; b < bands; ++b) {
        float peak34 = 0.0f;
        powerThreeQuartersLines(x, bandStart[b], bandStart[b + 1], x34, sign, &peak, &peak34);
        bandPeak34[b] = peak34;
    }
    return peak;
}

// start + the roots of x[0 .. count - 1] (start for count <= 0).
float rootSumScalar(const float* x, int32_t count, float start) { return rootSumLines(x, count, start); }

void formFactorsScalar(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                       const float* bandThreshold, float start, float* form) {
    formFactorsWith(rootSumScalar, x, bandStart, n, bandEnergy, bandThreshold, start, form);
}

int32_t quantizeLinesScalar(const float* x34, const int8_t* sign, const int32_t* bandStart,
                            int32_t bands, const double* factor, int32_t* quantized,
                            int32_t* bandMax) {
    return quantizeLinesWith(quantizeBandScalar, x34, sign, bandStart, bands, factor, quantized, bandMax);
}

#if AACOUT_SSE2

// Largest 32-bit lane of values 0 .. 32767 (the upper halves are 0, so
// 16-bit maxima decide).
inline int32_t largestLane(__m128i m) {
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}

// Lanes are >= 0 and not NaN (after "a > peak ? a : peak"): their maximum in
// any order.
inline float largestLane(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

inline int32_t laneSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// One band, four lines at a time: v = x34 x factor + 0.4054 in double and
// w = min(v, 8192); trunc(w) where no w of the band is integral (every v
// below 8192 and not integral: see quantizeMagnitude), else the band again by
// the scalar reference. Returns the zeros and raises *largest.
int32_t quantizeBandSse2(const float* x34, const int8_t* sign, int32_t count, double factor,
                         int32_t* quantized, int32_t* largest) {
    const __m128d f = _mm_set1_pd(factor);
    const __m128d offset = _mm_set1_pd(0.4054);
    const __m128d limit = _mm_set1_pd(8192.0);
    const __m128i zero = _mm_setzero_si128();
    __m128i m = zero;
    __m128i z = zero;       // -1 per zero line
    __m128d integral = _mm_setzero_pd();
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 x = _mm_loadu_ps(x34 + k);
        const __m128d w0 = _mm_min_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), f), offset), limit);
        const __m128d w1 =
            _mm_min_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), f), offset), limit);
        const __m128i q0 = _mm_cvttpd_epi32(w0);
        const __m128i q1 = _mm_cvttpd_epi32(w1);
        integral = _mm_or_pd(integral, _mm_cmpeq_pd(_mm_cvtepi32_pd(q0), w0));
        integral = _mm_or_pd(integral, _mm_cmpeq_pd(_mm_cvtepi32_pd(q1), w1));
        const __m128i q = _mm_unpacklo_epi64(q0, q1);
        int32_t packedSigns;
        __builtin_memcpy(&packedSigns, sign + k, 4);
        __m128i s = _mm_cvtsi32_si128(packedSigns);
        s = _mm_unpacklo_epi8(s, s);
        s = _mm_unpacklo_epi16(s, s);
        const __m128i negative = _mm_srai_epi32(s, 31);   // all ones where sign is -1
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quantized + k),
                         _mm_sub_epi32(_mm_xor_si128(q, negative), negative));
        z = _mm_add_epi32(z, _mm_cmpeq_epi32(q, zero));
        m = _mm_max_epi16(m, q);
    }
    if (_mm_movemask_pd(integral) != 0) {
        return quantizeBandScalar(x34, sign, count, factor, quantized, largest);
    }
    int32_t result = largestLane(m);
    if (*largest > result) result = *largest;
    const int32_t zeros =
        quantizeBandScalar(x34 + k, sign + k, count - k, factor, quantized + k, &result) - laneSum(z);
    *largest = result;
    return zeros;
}

int32_t quantizeLinesSse2(const float* x34, const int8_t* sign, const int32_t* bandStart,
                          int32_t bands, const double* factor, int32_t* quantized,
                          int32_t* bandMax) {
    return quantizeLinesWith(quantizeBandSse2, x34, sign, bandStart, bands, factor, quantized, bandMax);
}

float peakMagnitudeSse2(const float* x, int32_t count) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        peak = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + k), absMask), peak);   // a > peak ? a : peak
    }
    const float result = largestLane(peak);
    const float tail = peakMagnitudeScalar(x + k, count - k);
    return tail > result ? tail : result;
}

float rootSumSse2(const float* x, int32_t count, float start) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    float sum = start;
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        float roots[4];
        _mm_storeu_ps(roots, _mm_sqrt_ps(_mm_and_ps(_mm_loadu_ps(x + k), absMask)));
        sum += roots[0];
        sum += roots[1];
        sum += roots[2];
        sum += roots[3];
    }
    return rootSumScalar(x + k, count - k, sum);
}

void formFactorsSse2(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                     const float* bandThreshold, float start, float* form) {
    formFactorsWith(rootSumSse2, x, bandStart, n, bandEnergy, bandThreshold, start, form);
}

// Four lines at a time within each band; the remaining lines of a band by the
// scalar form.
float powerThreeQuartersSse2(const float* x, const int32_t* bandStart, int32_t bands, float* x34,
                             int8_t* sign, float* bandPeak34) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 zero = _mm_setzero_ps();
    const __m128i one = _mm_set1_epi8(1);
    __m128 peak = _mm_setzero_ps();
    float tailPeak = 0.0f;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t end = bandStart[b + 1];
        __m128 peak34 = _mm_setzero_ps();
        int32_t k = bandStart[b];
        for (; k + 4 <= end; k += 4) {
            const __m128 v = _mm_loadu_ps(x + k);
            // -1 where v < 0 (not for -0), +1 elsewhere: the compare's 0 / -1
            // narrowed to bytes, or 1.
            const __m128i negative = _mm_castps_si128(_mm_cmplt_ps(v, zero));
            const __m128i narrow = _mm_packs_epi16(_mm_packs_epi32(negative, negative), negative);
            const int32_t packedSigns = _mm_cvtsi128_si32(_mm_or_si128(narrow, one));
            __builtin_memcpy(sign + k, &packedSigns, 4);
            const __m128 a = _mm_and_ps(v, absMask);
            if (_mm_movemask_ps(_mm_cmpeq_ps(a, zero)) == 0xF) {
                // Four zero lines (cleared bands): x34 = 0, the peaks stay.
                _mm_storeu_ps(x34 + k, zero);
                continue;
            }
            peak = _mm_max_ps(a, peak);   // a > peak ? a : peak, per lane
            const __m128 s = _mm_sqrt_ps(a);
            const __m128d sLow = _mm_cvtps_pd(s);
            const __m128d sHigh = _mm_cvtps_pd(_mm_movehl_ps(s, s));
            const __m128 rLow = _mm_cvtpd_ps(_mm_mul_pd(sLow, _mm_sqrt_pd(sLow)));
            const __m128 rHigh = _mm_cvtpd_ps(_mm_mul_pd(sHigh, _mm_sqrt_pd(sHigh)));
            const __m128 r = _mm_movelh_ps(rLow, rHigh);
            _mm_storeu_ps(x34 + k, r);
            peak34 = _mm_max_ps(r, peak34);
        }
        float bandPeak = largestLane(peak34);
        powerThreeQuartersLines(x, k, end, x34, sign, &tailPeak, &bandPeak);
        bandPeak34[b] = bandPeak;
    }
    const float result = largestLane(peak);
    return tailPeak > result ? tailPeak : result;
}

#endif

}  // namespace

void initQuantizerKernels(QuantizerKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.peakMagnitude = peakMagnitudeScalar;
    kernels.powerThreeQuarters = powerThreeQuartersScalar;
    kernels.quantizeLines = quantizeLinesScalar;
    kernels.formFactors = formFactorsScalar;
    kernels.entropyBands = entropyBandsScalar;
    kernels.rescaleOffsets = rescaleBandOffsets;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.peakMagnitude = peakMagnitudeSse2;
        kernels.powerThreeQuarters = powerThreeQuartersSse2;
        kernels.quantizeLines = quantizeLinesSse2;
        kernels.formFactors = formFactorsSse2;
    }
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx2) {
        kernels.powerThreeQuarters = powerThreeQuartersAvx2;
        kernels.quantizeLines = quantizeLinesAvx2;
        kernels.formFactors = formFactorsAvx2;
        kernels.entropyBands = entropyBandsAvx2;
        kernels.rescaleOffsets = rescaleOffsetsAvx2;
    }
#endif
}

}  // namespace aacout
