// Scalar and SSE2 kernels of the quantizer and of perceptual entropy (see
// coding/quantizer_kernels.h).
#include "coding/quantizer_kernels.h"

#include <cmath>

#include "simd/simd.h"

namespace aacout {

namespace {

// The strict comparison against a start of 0 means that a NaN line never becomes the peak and that
// a count of 0 returns 0; the vector variant relies on the latter for its tail.
float peakMagnitudeScalar(const float* x, int32_t count) {
    float peak = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const float a = std::fabs(x[k]);
        if (a > peak) peak = a;
    }
    return peak;
}

// Only the first root is rounded to float; the second root and the product stay in double and are
// rounded once on storing. For x = -16: a = 16, s = 4, and 4 x 2 gives 8 = 16^0.75.
float powerThreeQuartersScalar(const float* x, int32_t lines, float* x34) {
    float peak = 0.0f;
    for (int32_t k = 0; k < lines; ++k) {
        const float a = std::fabs(x[k]);
        if (a > peak) peak = a;
        const float s = std::sqrt(a);
        x34[k] = static_cast<float>(static_cast<double>(s) * std::sqrt(static_cast<double>(s)));
    }
    return peak;
}

// Adds the roots in line order onto start, so a sum begun elsewhere can be continued here; with
// count 0 start comes back unchanged.
float rootSumScalar(const float* x, int32_t count, float start) {
    float sum = start;
    for (int32_t k = 0; k < count; ++k) {
        sum += std::sqrt(std::fabs(x[k]));
    }
    return sum;
}

// largest is read as well as written: it must be initialized by the caller and is only ever
// raised, so successive calls over pieces of a band accumulate one maximum.
int32_t quantizeLinesScalar(const float* x34, const int8_t* sign, int32_t count, double factor,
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

#if AACOUT_SSE2

// Number of set bits of a 4-bit mask.
constexpr int8_t BITS_SET[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Works on blocks of four lines in double and hands any block with a lane outside the plain case,
// as well as the last 0..3 lines, to the scalar kernel.
int32_t quantizeLinesSse2(const float* x34, const int8_t* sign, int32_t count, double factor,
                          int32_t* quantized, int32_t* largest) {
    const __m128d f = _mm_set1_pd(factor);
    const __m128d offset = _mm_set1_pd(0.4054);
    // A value below 8192 truncates to at most 8191, so plain lanes need no clamp. Larger values
    // and NaN fail the less-than test and leave the vector path.
    const __m128d limit = _mm_set1_pd(8192.0);
    // Magnitudes of the vector blocks are 0 .. 8191, so the largest is taken
    // on 16-bit lanes (the upper half of every 32-bit value is 0).
    __m128i m = _mm_setzero_si128();
    int32_t result = *largest;   // also raised by the blocks that go the scalar way
    int32_t zeros = 0;
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 x = _mm_loadu_ps(x34 + k);
        const __m128d v0 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), f), offset);
        // The conversion to double reads only the two low floats, so movehl first brings lanes 2
        // and 3 down.
        const __m128d v1 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), f), offset);
        const __m128i q0 = _mm_cvttpd_epi32(v0);
        const __m128i q1 = _mm_cvttpd_epi32(v1);
        // Plain lanes: below 8192 and not integral (see quantizeMagnitude).
        const __m128d ok0 = _mm_and_pd(_mm_cmplt_pd(v0, limit), _mm_cmpneq_pd(_mm_cvtepi32_pd(q0), v0));
        const __m128d ok1 = _mm_and_pd(_mm_cmplt_pd(v1, limit), _mm_cmpneq_pd(_mm_cvtepi32_pd(q1), v1));
        // Both mask bits are set only if all four lanes are plain; a single other lane sends the
        // whole block the scalar way.
        if (_mm_movemask_pd(_mm_and_pd(ok0, ok1)) != 3) {
            zeros += quantizeLinesScalar(x34 + k, sign + k, 4, factor, quantized + k, &result);
            continue;
        }
        // Each truncating conversion leaves its two integers in the low 64 bits, so joining the
        // low halves restores line order.
        const __m128i q = _mm_unpacklo_epi64(q0, q1);
        int32_t packedSigns;
        __builtin_memcpy(&packedSigns, sign + k, 4);
        __m128i s = _mm_cvtsi32_si128(packedSigns);
        // Doubling bytes and then 16-bit units fills each 32-bit lane with copies of its sign
        // byte: -1 becomes 0xFFFFFFFF and 1 becomes 0x01010101, whose top bit is clear.
        s = _mm_unpacklo_epi8(s, s);
        s = _mm_unpacklo_epi16(s, s);
        const __m128i negative = _mm_srai_epi32(s, 31);   // all ones where sign is -1
        // Two's complement negation under the mask: for q = 5 and mask -1, the xor gives -6 and
        // subtracting -1 gives -5; with mask 0 q passes unchanged.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quantized + k),
                         _mm_sub_epi32(_mm_xor_si128(q, negative), negative));
        // One mask bit per zero lane: magnitudes 0, 3, 0, 1 give mask 5, and BITS_SET[5] = 2.
        zeros += BITS_SET[_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(q, _mm_setzero_si128())))];
        m = _mm_max_epi16(m, q);
    }
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), m);
    // Merges the vector maximum with result, which already holds the caller's value and the scalar
    // blocks.
    for (int32_t v : lanes) result = v > result ? v : result;
    zeros += quantizeLinesScalar(x34 + k, sign + k, count - k, factor, quantized + k, &result);
    *largest = result;
    return zeros;
}

float peakMagnitudeSse2(const float* x, int32_t count) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        // The operand order matters: maxps returns its second operand when either one is NaN, so
        // the old peak survives as in the scalar loop.
        peak = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + k), absMask), peak);   // a > peak ? a : peak
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    float result = 0.0f;
    for (float v : lanes) result = v > result ? v : result;
    const float tail = peakMagnitudeScalar(x + k, count - k);
    return tail > result ? tail : result;
}

// The four roots are taken together but added one at a time, since float addition depends on order
// and separate lane sums could round differently from the scalar loop.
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

float powerThreeQuartersSse2(const float* x, int32_t lines, float* x34) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 zero = _mm_setzero_ps();
    __m128 peak = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= lines; k += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(x + k), absMask);
        if (_mm_movemask_ps(_mm_cmpeq_ps(a, zero)) == 0xF) {
            // Four zero lines (cleared bands): x34 = 0, the peak stays.
            _mm_storeu_ps(x34 + k, zero);
            continue;
        }
        peak = _mm_max_ps(a, peak);   // a > peak ? a : peak, per lane
        const __m128 s = _mm_sqrt_ps(a);
        const __m128d sLow = _mm_cvtps_pd(s);
        const __m128d sHigh = _mm_cvtps_pd(_mm_movehl_ps(s, s));
        // Narrowing leaves two floats in the low half of each register; movelh then joins both
        // pairs in line order.
        const __m128 rLow = _mm_cvtpd_ps(_mm_mul_pd(sLow, _mm_sqrt_pd(sLow)));
        const __m128 rHigh = _mm_cvtpd_ps(_mm_mul_pd(sHigh, _mm_sqrt_pd(sHigh)));
        _mm_storeu_ps(x34 + k, _mm_movelh_ps(rLow, rHigh));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    float result = 0.0f;
    for (float v : lanes) result = v > result ? v : result;
    // Besides returning its own peak, this call writes x34 for the last 0..3 lines.
    const float tail = powerThreeQuartersScalar(x + k, lines - k, x34 + k);
    return tail > result ? tail : result;
}

#endif

}  // namespace

// The scalar kernels go in first, so the four pointers are set whatever the build or processor;
// SSE2 then replaces them as a set, and only if it is both compiled in and reported by cpu.
void initQuantizerKernels(QuantizerKernels& kernels, const CpuFeatures& cpu) {
    kernels.peakMagnitude = peakMagnitudeScalar;
    kernels.powerThreeQuarters = powerThreeQuartersScalar;
    kernels.quantizeLines = quantizeLinesScalar;
    kernels.rootSum = rootSumScalar;
#if AACOUT_SSE2
    if (cpu.sse2 != 0) {
        kernels.peakMagnitude = peakMagnitudeSse2;
        kernels.powerThreeQuarters = powerThreeQuartersSse2;
        kernels.quantizeLines = quantizeLinesSse2;
        kernels.rootSum = rootSumSse2;
    }
#else
    (void)cpu;
#endif
}

}  // namespace aacout
