// The AVX2 kernels of the quantizer and the perceptual entropy: |x|^0.75 with
// the signs and band peaks, the line quantization and the root sums eight
// lines at a time (the bodies of coding/quantizer_vector.h), and the per-band
// entropy steps four bands at a time, with the float32 and double operations
// of the scalar references (coding/quantizer_kernels.cpp) per line. This file alone is
// compiled with -mavx2 (see CMakeLists.txt) and runs only where the processor
// and the system support AVX2 (simd/cpu.h); it calls no inline function that
// other files also compile.
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include <cstdint>

#  include "coding/quantizer_kernels.h"
#  include "coding/quantizer_vector.h"
#  include "simd/avx_lanes.h"

namespace aacout {

// The bodies of quantizer_vector.h on eight lanes, then four (SSE2 lanes).
float powerThreeQuartersAvx2(const float* x, const int32_t* bandStart, int32_t bands, float* x34, int8_t* sign,
                             float* bandPeak34) {
    return powerThreeQuartersVector<AvxLanes, Sse2Lanes>(x, bandStart, bands, x34, sign, bandPeak34);
}

void formFactorsAvx2(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                     const float* bandThreshold, float start, float* form) {
    formFactorsWith(rootSumVector<AvxLanes, Sse2Lanes>, x, bandStart, n, bandEnergy, bandThreshold, start, form);
}

int32_t quantizeLinesAvx2(const float* x34, const int8_t* sign, const int32_t* bandStart, int32_t bands,
                          const double* factor, int32_t* quantized, int32_t* bandMax) {
    return quantizeLinesVector<AvxLanes, Sse2Lanes>(x34, sign, bandStart, bands, factor, quantized, bandMax);
}

namespace {

// The near base-10 logarithm of four doubles as nearLog10 in
// coding/perceptual_entropy.cpp computes it, lane by lane the same double
// operations in the same order; lanes whose x is not a positive normal double
// come out all zero in the returned mask (their result is meaningless).
inline __m256d nearLog10x4(__m256d x, __m256d& valid) {
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i biased = _mm256_srli_epi64(bits, 52);  // >= 0x800 for a negative x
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
    return _mm256_and_pd(
        _mm256_cmp_pd(_mm256_sub_pd(v, below), margin, _CMP_GT_OQ),
        _mm256_cmp_pd(_mm256_sub_pd(_mm256_add_pd(below, _mm256_set1_pd(1.0)), v), margin, _CMP_GT_OQ));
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
    const __m256d estimate =
        _mm256_add_pd(_mm256_mul_pd(f, _mm256_div_pd(one, _mm256_sqrt_pd(_mm256_sqrt_pd(mean)))), _mm256_set1_pd(0.5));
    __m256d below;
    __m256d decided = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(estimate, _mm256_set1_pd(0.5), _CMP_GE_OQ),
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
    const __m128 flat =
        _mm256_cvtpd_ps(_mm256_add_pd(_mm256_set1_pd(static_cast<double>(curve.floor)),
                                      _mm256_mul_pd(_mm256_set1_pd(curve.flatten), _mm256_cvtps_pd(l))));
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
        entropyBandScalar(energy[lane], threshold[lane], formFactor[lane], bandStart[lane + 1] - bandStart[lane], curve,
                          bits + lane, offset + lane);
    }
}

}  // namespace

void entropyBandsAvx2(const float* bandEnergy, const float* bandThreshold, const float* formFactor,
                      const int32_t* bandStart, int32_t n, const EntropyCurve& curve, float* bits, int32_t* offset) {
    int32_t b = 0;
    for (; b + 4 <= n; b += 4) {
        entropyFourBands(bandEnergy + b, bandThreshold + b, formFactor + b, bandStart + b, curve, bits + b, offset + b);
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
