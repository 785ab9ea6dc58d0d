// The AVX2 kernels of the quantizer and the perceptual entropy: |x|^0.75 with
// the signs and band peaks, the line quantization and the root sums, eight
// lines at a time, and the per-band entropy steps four bands at a time, with the float32 and double operations of the scalar
// references (coding/quantizer_kernels.cpp) per line. This file alone is
// compiled with -mavx2 (see CMakeLists.txt) and runs only where the processor
// and the system support AVX2 (simd/cpu.h); it calls no inline function that
// other files also compile.
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include <cstdint>

#include "coding/quantizer_kernels.h"
#include "coding/quantizer_loops.h"

namespace aacout {

namespace {

// Largest lane as unsigned values (a truncation out of range gives 0x80000000).
inline uint32_t largestLane(__m128i m) {
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
}

inline float largestLane(__m128 m) {
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

// Four lines: trunc(x34 x factor + 0.4054) with the sums in double; the
// lanes whose sum is integral are marked in integral.
inline __m128i quantizeFour(__m128 x, __m256d f, __m256d offset, __m256d& integral) {
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(x), f), offset);
    integral = _mm256_or_pd(integral, _mm256_cmp_pd(_mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
                                                    v, _CMP_EQ_OQ));
    return _mm256_cvttpd_epi32(v);
}

// One band, eight and four lines at a time, where no sum of the band is
// integral and no truncation exceeds 8191 (as unsigned values: a sum beyond
// the 32-bit range truncates to 0x80000000); else the band again by the
// scalar reference. The vector lines' zeros (as -1 per zero) are added to
// zeroLanes; returns the zeros counted by the scalar reference and raises
// *largest.
int32_t quantizeBand(const float* x34, const int8_t* sign, int32_t count, double factor,
                     int32_t* quantized, int32_t* largest, __m128i& zeroLanes) {
    const __m256d f = _mm256_set1_pd(factor);
    const __m256d offset = _mm256_set1_pd(0.4054);
    __m256d integral = _mm256_setzero_pd();
    __m256i m8 = _mm256_setzero_si256();
    __m256i z8 = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 x = _mm256_loadu_ps(x34 + k);
        const __m128i q0 = quantizeFour(_mm256_castps256_ps128(x), f, offset, integral);
        const __m128i q1 = quantizeFour(_mm256_extractf128_ps(x, 1), f, offset, integral);
        const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(q0), q1, 1);
        const __m256i s = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sign + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(quantized + k), _mm256_sign_epi32(q, s));
        z8 = _mm256_add_epi32(z8, _mm256_cmpeq_epi32(q, _mm256_setzero_si256()));
        m8 = _mm256_max_epu32(m8, q);
    }
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(m8), _mm256_extracti128_si256(m8, 1));
    __m128i z = _mm_add_epi32(_mm256_castsi256_si128(z8), _mm256_extracti128_si256(z8, 1));
    if (k + 4 <= count) {
        const __m128i q = quantizeFour(_mm_loadu_ps(x34 + k), f, offset, integral);
        int32_t packedSigns;
        __builtin_memcpy(&packedSigns, sign + k, 4);
        const __m128i s = _mm_cvtepi8_epi32(_mm_cvtsi32_si128(packedSigns));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quantized + k), _mm_sign_epi32(q, s));
        z = _mm_add_epi32(z, _mm_cmpeq_epi32(q, _mm_setzero_si128()));
        m = _mm_max_epu32(m, q);
        k += 4;
    }
    const uint32_t vectorLargest = largestLane(m);
    if (_mm256_movemask_pd(integral) != 0 || vectorLargest > 8191) {
        return quantizeBandScalar(x34, sign, count, factor, quantized, largest);
    }
    zeroLanes = _mm_add_epi32(zeroLanes, z);
    int32_t result = static_cast<int32_t>(vectorLargest);
    if (*largest > result) result = *largest;
    int32_t zeros = 0;
    if (k < count) {
        zeros = quantizeBandScalar(x34 + k, sign + k, count - k, factor, quantized + k, &result);
    }
    *largest = result;
    return zeros;
}

}  // namespace

// Eight and four lines at a time within each band, the remaining lines of a
// band one by one (as the scalar reference).
float powerThreeQuartersAvx2(const float* x, const int32_t* bandStart, int32_t bands, float* x34,
                             int8_t* sign, float* bandPeak34) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 zero = _mm256_setzero_ps();
    const __m128i one = _mm_set1_epi8(1);
    __m256 peak8 = _mm256_setzero_ps();
    __m128 peak4 = _mm_setzero_ps();
    float tailPeak = 0.0f;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t end = bandStart[b + 1];
        __m256 peak34 = _mm256_setzero_ps();
        int32_t k = bandStart[b];
        for (; k + 8 <= end; k += 8) {
            const __m256 v = _mm256_loadu_ps(x + k);
            // -1 where v < 0 (not for -0), +1 elsewhere.
            const __m256i negative = _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_LT_OQ));
            const __m128i narrow16 =
                _mm_packs_epi32(_mm256_castsi256_si128(negative), _mm256_extracti128_si256(negative, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(sign + k),
                             _mm_or_si128(_mm_packs_epi16(narrow16, narrow16), one));
            const __m256 a = _mm256_and_ps(v, absMask);
            if (_mm256_movemask_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ)) == 0xFF) {
                _mm256_storeu_ps(x34 + k, zero);   // eight zero lines: x34 = 0, the peaks stay
                continue;
            }
            peak8 = _mm256_max_ps(a, peak8);
            const __m256 s = _mm256_sqrt_ps(a);
            const __m256d sLow = _mm256_cvtps_pd(_mm256_castps256_ps128(s));
            const __m256d sHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1));
            const __m128 rLow = _mm256_cvtpd_ps(_mm256_mul_pd(sLow, _mm256_sqrt_pd(sLow)));
            const __m128 rHigh = _mm256_cvtpd_ps(_mm256_mul_pd(sHigh, _mm256_sqrt_pd(sHigh)));
            const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(rLow), rHigh, 1);
            _mm256_storeu_ps(x34 + k, r);
            peak34 = _mm256_max_ps(r, peak34);
        }
        __m128 bandPeak = _mm_max_ps(_mm256_castps256_ps128(peak34), _mm256_extractf128_ps(peak34, 1));
        if (k + 4 <= end) {
            const __m128 v = _mm_loadu_ps(x + k);
            const __m128i negative = _mm_castps_si128(_mm_cmplt_ps(v, _mm_setzero_ps()));
            const __m128i narrow = _mm_packs_epi16(_mm_packs_epi32(negative, negative), negative);
            const int32_t packedSigns = _mm_cvtsi128_si32(_mm_or_si128(narrow, one));
            __builtin_memcpy(sign + k, &packedSigns, 4);
            const __m128 a = _mm_and_ps(v, _mm256_castps256_ps128(absMask));
            peak4 = _mm_max_ps(a, peak4);
            const __m128 s = _mm_sqrt_ps(a);
            const __m256d sd = _mm256_cvtps_pd(s);
            const __m128 r = _mm256_cvtpd_ps(_mm256_mul_pd(sd, _mm256_sqrt_pd(sd)));
            _mm_storeu_ps(x34 + k, r);
            bandPeak = _mm_max_ps(r, bandPeak);
            k += 4;
        }
        float result = largestLane(bandPeak);
        powerThreeQuartersLines(x, k, end, x34, sign, &tailPeak, &result);
        bandPeak34[b] = result;
    }
    const float result = largestLane(
        _mm_max_ps(_mm_max_ps(_mm256_castps256_ps128(peak8), _mm256_extractf128_ps(peak8, 1)), peak4));
    return tailPeak > result ? tailPeak : result;
}

namespace {

// start + the roots of x[0 .. count - 1] (start for count <= 0), eight at a
// time, added one by one in ascending order.
inline float rootSum(const float* x, int32_t count, float start) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    float sum = start;
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        float roots[8];
        _mm256_storeu_ps(roots, _mm256_sqrt_ps(_mm256_and_ps(_mm256_loadu_ps(x + k), absMask)));
        sum += roots[0];
        sum += roots[1];
        sum += roots[2];
        sum += roots[3];
        sum += roots[4];
        sum += roots[5];
        sum += roots[6];
        sum += roots[7];
    }
    if (k + 4 <= count) {
        float roots[4];
        _mm_storeu_ps(roots, _mm_sqrt_ps(_mm_and_ps(_mm_loadu_ps(x + k), _mm256_castps256_ps128(absMask))));
        sum += roots[0];
        sum += roots[1];
        sum += roots[2];
        sum += roots[3];
        k += 4;
    }
    return rootSumLines(x + k, count - k, sum);
}

}  // namespace

void formFactorsAvx2(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                     const float* bandThreshold, float start, float* form) {
    formFactorsWith(rootSum, x, bandStart, n, bandEnergy, bandThreshold, start, form);
}

int32_t quantizeLinesAvx2(const float* x34, const int8_t* sign, const int32_t* bandStart,
                          int32_t bands, const double* factor, int32_t* quantized,
                          int32_t* bandMax) {
    __m128i zeroLanes = _mm_setzero_si128();
    const int32_t zeros = quantizeLinesWith(
        [&zeroLanes](const float* x, const int8_t* s, int32_t count, double f, int32_t* q, int32_t* largest) {
            return quantizeBand(x, s, count, f, q, largest, zeroLanes);
        },
        x34, sign, bandStart, bands, factor, quantized, bandMax);
    zeroLanes = _mm_add_epi32(zeroLanes, _mm_shuffle_epi32(zeroLanes, 0x4E));
    zeroLanes = _mm_add_epi32(zeroLanes, _mm_shuffle_epi32(zeroLanes, 0xB1));
    return zeros - _mm_cvtsi128_si32(zeroLanes);
}

namespace {

// The near base-10 logarithm of four doubles as nearLog10 in
// coding/perceptual_entropy.cpp computes it, lane by lane the same double
// operations in the same order; lanes whose x is not a positive normal double
// come out all zero in the returned mask (their result is meaningless).
inline __m256d nearLog10x4(__m256d x, __m256d& valid) {
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i biased = _mm256_srli_epi64(bits, 52);   // >= 0x800 for a negative x
    valid = _mm256_castsi256_pd(_mm256_and_si256(_mm256_cmpgt_epi64(biased, _mm256_setzero_si256()),
                                                 _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x7FF), biased)));
    const __m256i mantissaBits = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                                 _mm256_set1_epi64x(0x3FF0000000000000ll));
    __m256d m = _mm256_castsi256_pd(mantissaBits);
    // The exponent as an exact double: 2^52 + biased, less 2^52, less 1023.
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    __m256d e = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_castpd_si256(twoTo52))), twoTo52);
    e = _mm256_sub_pd(e, _mm256_set1_pd(1023.0));
    const __m256d above = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), above);
    e = _mm256_add_pd(e, _mm256_and_pd(above, _mm256_set1_pd(1.0)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d z = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d z2 = _mm256_mul_pd(z, z);
    __m256d series = _mm256_add_pd(_mm256_set1_pd(2.0 / 9.0), _mm256_mul_pd(z2, _mm256_set1_pd(2.0 / 11.0)));
    series = _mm256_add_pd(_mm256_set1_pd(2.0 / 7.0), _mm256_mul_pd(z2, series));
    series = _mm256_add_pd(_mm256_set1_pd(2.0 / 5.0), _mm256_mul_pd(z2, series));
    series = _mm256_add_pd(_mm256_set1_pd(2.0 / 3.0), _mm256_mul_pd(z2, series));
    series = _mm256_add_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(z2, series));
    const __m256d lnM = _mm256_mul_pd(z, series);
    return _mm256_add_pd(_mm256_mul_pd(e, _mm256_set1_pd(0.30102999566398120)),
                         _mm256_mul_pd(lnM, _mm256_set1_pd(0.43429448190325182)));
}

// Lanes where v lies more than margin from every integer (clearOfIntegers),
// with its floor.
inline __m256d clearOfIntegersx4(__m256d v, __m256d margin, __m256d& below) {
    below = _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, below), margin, _CMP_GT_OQ),
                         _mm256_cmp_pd(_mm256_sub_pd(_mm256_add_pd(below, _mm256_set1_pd(1.0)), v), margin,
                                       _CMP_GT_OQ));
}

// Bands b .. b + 3 of entropyBands. Lanes of active bands whose fast paths
// all decide are written here; the other active ones go to entropyBandScalar.
inline void entropyFourBands(const float* energy, const float* threshold, const float* formFactor,
                             const int32_t* bandStart, const EntropyCurve& curve, float* bits, int32_t* offset) {
    const __m128 energy4 = _mm_loadu_ps(energy);
    const __m128 threshold4 = _mm_loadu_ps(threshold);
    const __m128 form4 = _mm_loadu_ps(formFactor);
    const __m128 active = _mm_cmpgt_ps(energy4, threshold4);
    const __m128i width = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bandStart + 1)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bandStart)));
    const __m256d e = _mm256_cvtps_pd(energy4);
    const __m256d t = _mm256_cvtps_pd(threshold4);
    const __m256d f = _mm256_cvtps_pd(form4);
    const __m256d one = _mm256_set1_pd(1.0);

    // activeLineEstimate: formFactor (1 / sqrt(sqrt(energy / width))) + 0.5,
    // decided where it lies in [0.5, 1e9) and more than 1e-9 of its size from
    // an integer.
    const __m256d mean = _mm256_div_pd(e, _mm256_cvtepi32_pd(width));
    const __m256d estimate = _mm256_add_pd(
        _mm256_mul_pd(f, _mm256_div_pd(one, _mm256_sqrt_pd(_mm256_sqrt_pd(mean)))), _mm256_set1_pd(0.5));
    __m256d below;
    __m256d decided = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(estimate, _mm256_set1_pd(0.5), _CMP_GE_OQ),
                      _mm256_cmp_pd(estimate, _mm256_set1_pd(1e9), _CMP_LT_OQ)),
        clearOfIntegersx4(estimate, _mm256_mul_pd(_mm256_set1_pd(1e-9), estimate), below));
    const __m128i lines = _mm256_cvttpd_epi32(estimate);

    // bandEntropy: roundedLog10 of energy (1 / threshold) + 1e-11, decided
    // where the near logarithm exceeds 0.001 and lies more than its tolerance
    // from the midpoints to the neighbours of its float32 rounding.
    const __m256d ratio = _mm256_add_pd(_mm256_mul_pd(e, _mm256_div_pd(one, t)), _mm256_set1_pd(1e-11));
    __m256d valid;
    const __m256d nearRatio = nearLog10x4(ratio, valid);
    decided = _mm256_and_pd(decided, _mm256_and_pd(valid, _mm256_cmp_pd(nearRatio, _mm256_set1_pd(0.001), _CMP_GT_OQ)));
    const __m128 rounded = _mm256_cvtpd_ps(nearRatio);
    const __m128i roundedBits = _mm_castps_si128(rounded);
    const __m256d lower = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(roundedBits, _mm_set1_epi32(1))));
    const __m256d upper = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_add_epi32(roundedBits, _mm_set1_epi32(1))));
    const __m256d roundedWide = _mm256_cvtps_pd(rounded);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d lowMidpoint = _mm256_mul_pd(_mm256_add_pd(lower, roundedWide), half);
    const __m256d highMidpoint = _mm256_mul_pd(_mm256_add_pd(upper, roundedWide), half);
    const __m256d tolerance = _mm256_set1_pd(1e-10);
    decided = _mm256_and_pd(
        decided, _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(nearRatio, tolerance), lowMidpoint, _CMP_GT_OQ),
                               _mm256_cmp_pd(_mm256_add_pd(nearRatio, tolerance), highMidpoint, _CMP_LT_OQ)));
    // The base-2 ratio, flattened below the knee, times the active lines.
    __m128 l = _mm256_cvtpd_ps(_mm256_mul_pd(roundedWide, _mm256_set1_pd(curve.log2Factor)));
    const __m128 flat = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_set1_pd(static_cast<double>(curve.floor)),
                                                      _mm256_mul_pd(_mm256_set1_pd(curve.flatten),
                                                                    _mm256_cvtps_pd(l))));
    l = _mm_blendv_ps(l, flat, _mm_cmplt_ps(l, _mm_set1_ps(curve.knee)));
    const __m128 entropy = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(l), _mm256_cvtepi32_pd(lines)));

    // unscaledOffset: floor(8.8585 nearLog10(a / b)), decided where a, b and
    // a / b are positive and ordinary and the estimate lies more than 1e-8
    // from an integer.
    const __m256d a = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(static_cast<double>(6.75f)), t),
                                    _mm256_set1_pd(static_cast<double>(1e-11f)));
    const __m256d b = _mm256_add_pd(f, _mm256_set1_pd(static_cast<double>(1e-11f)));
    const __m256d nearQuotient = nearLog10x4(_mm256_div_pd(a, b), valid);
    const __m256d zero = _mm256_setzero_pd();
    decided = _mm256_and_pd(decided, _mm256_and_pd(valid, _mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GT_OQ),
                                                                        _mm256_cmp_pd(b, zero, _CMP_GT_OQ))));
    const __m256d offsetEstimate = _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(8.8585f)), nearQuotient);
    decided = _mm256_and_pd(decided, clearOfIntegersx4(offsetEstimate, _mm256_set1_pd(1e-8), below));
    const __m128i offsets = _mm256_cvttpd_epi32(below);

    _mm_storeu_ps(bits, _mm_and_ps(entropy, active));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(offset), _mm_and_si128(offsets, _mm_castps_si128(active)));
    int32_t undecided = _mm_movemask_ps(active) & ~_mm256_movemask_pd(decided);
    while (undecided != 0) {
        const int32_t lane = __builtin_ctz(static_cast<uint32_t>(undecided));
        undecided &= undecided - 1;
        entropyBandScalar(energy[lane], threshold[lane], formFactor[lane], bandStart[lane + 1] - bandStart[lane],
                          curve, bits + lane, offset + lane);
    }
}

}  // namespace

void entropyBandsAvx2(const float* bandEnergy, const float* bandThreshold, const float* formFactor,
                      const int32_t* bandStart, int32_t n, const EntropyCurve& curve, float* bits,
                      int32_t* offset) {
    int32_t b = 0;
    for (; b + 4 <= n; b += 4) {
        entropyFourBands(bandEnergy + b, bandThreshold + b, formFactor + b, bandStart + b, curve, bits + b,
                         offset + b);
    }
    if (b < n) {
        // The last one to three bands, padded with inactive ones (energy 0 =
        // threshold 0, no lines).
        float energy[4] = {}, threshold[4] = {}, form[4] = {}, tailBits[4];
        int32_t start[5], tailOffset[4];
        const int32_t rest = n - b;
        for (int32_t i = 0; i < 5; ++i) start[i] = bandStart[b + (i < rest ? i : rest)];
        for (int32_t i = 0; i < rest; ++i) {
            energy[i] = bandEnergy[b + i];
            threshold[i] = bandThreshold[b + i];
            form[i] = formFactor[b + i];
        }
        entropyFourBands(energy, threshold, form, start, curve, tailBits, tailOffset);
        for (int32_t i = 0; i < rest; ++i) {
            bits[b + i] = tailBits[i];
            offset[b + i] = tailOffset[i];
        }
    }
}

void rescaleOffsetsAvx2(int32_t* offsets, int32_t n) {
    // The largest offset and the smallest nonzero one, eight bands per lane
    // set (max and min are exact, so the order does not matter).
    const __m256i zero = _mm256_setzero_si256();
    const __m256i none = _mm256_set1_epi32(999);
    __m256i hi8 = _mm256_set1_epi32(-999);
    __m256i lo8 = none;
    int32_t b = 0;
    for (; b + 8 <= n; b += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + b));
        hi8 = _mm256_max_epi32(hi8, v);
        lo8 = _mm256_min_epi32(lo8, _mm256_blendv_epi8(v, none, _mm256_cmpeq_epi32(v, zero)));
    }
    __m128i hi4 = _mm_max_epi32(_mm256_castsi256_si128(hi8), _mm256_extracti128_si256(hi8, 1));
    __m128i lo4 = _mm_min_epi32(_mm256_castsi256_si128(lo8), _mm256_extracti128_si256(lo8, 1));
    hi4 = _mm_max_epi32(hi4, _mm_shuffle_epi32(hi4, 0x4E));
    lo4 = _mm_min_epi32(lo4, _mm_shuffle_epi32(lo4, 0x4E));
    hi4 = _mm_max_epi32(hi4, _mm_shuffle_epi32(hi4, 0xB1));
    lo4 = _mm_min_epi32(lo4, _mm_shuffle_epi32(lo4, 0xB1));
    int32_t hi = _mm_cvtsi128_si32(hi4);
    int32_t lo = _mm_cvtsi128_si32(lo4);
    for (int32_t k = b; k < n; ++k) {
        const int32_t v = offsets[k];
        if (v > hi) hi = v;
        if (v != 0 && v < lo) lo = v;
    }
    const int32_t cap = lo + 60;
    if (hi > cap) hi = cap;
    if (hi <= 0) {
        for (int32_t k = 0; k < n; ++k) offsets[k] = 0;
        return;
    }
    // A nonzero offset v becomes hi - min(v, cap); zero stays zero.
    const __m256i cap8 = _mm256_set1_epi32(cap);
    const __m256i top8 = _mm256_set1_epi32(hi);
    for (b = 0; b + 8 <= n; b += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + b));
        const __m256i mapped = _mm256_sub_epi32(top8, _mm256_min_epi32(v, cap8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + b),
                            _mm256_andnot_si256(_mm256_cmpeq_epi32(v, zero), mapped));
    }
    for (; b < n; ++b) {
        const int32_t v = offsets[b];
        if (v != 0) offsets[b] = hi - (v > cap ? cap : v);
    }
}

}  // namespace aacout
#endif
