// Inner loops with a vector form. Each kernel has a scalar version and, on
// x86 with SSE2, an SSE2 version; the SSE2 versions run the same float32 and
// double operations in the same order per element (no reassociation, no
// fused multiply-add), so both give identical bits. The choice between them
// is made here, in one place: AACOUT_SIMD is 1 when the SSE2 versions are
// used (define AACOUT_NO_SIMD to force the scalar ones).
#pragma once
#include <cstdint>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(AACOUT_NO_SIMD)
#define AACOUT_SIMD 1
#else
#define AACOUT_SIMD 0
#endif

namespace aacout {

// sum[k] += x[i] x[i + k] for i = 0 .. count - 1 in ascending order and
// k = 0 .. 15; x must be readable up to x[count + 14].
void autocorrelationSweepScalar(const float* x, int32_t count, float* sum);
void autocorrelationSweepSse2(const float* x, int32_t count, float* sum);

// One radix-2 stage of span `span` over M interleaved complex values: in every
// block of span values, butterfly k (k < span / 2) with twiddle (wr[k], wi[k]).
void fftStageScalar(float* data, int32_t M, int32_t span, const float* wr, const float* wi);
void fftStageSse2(float* data, int32_t M, int32_t span, const float* wr, const float* wi);

// Stage `span` (span >= 4) followed by stage 2 span (2 span <= M), the
// twiddles (wr, wi) of the first and (wr2, wi2) of the second: the same
// butterflies as two fftStage calls, the vector form doing both on four
// values at a time in registers.
void fftStagePairScalar(float* data, int32_t M, int32_t span, const float* wr, const float* wi,
                        const float* wr2, const float* wi2);
void fftStagePairSse2(float* data, int32_t M, int32_t span, const float* wr, const float* wi,
                      const float* wr2, const float* wi2);

// The MDCT's folding and pre-twiddle of N windowed samples x into the N/4
// complex values a (interleaved), and the post-twiddle of a into tr[i] =
// 2 (a_re c + a_im s), ti[i] = 2 (a_im c - a_re s); c, s: the twiddles of i.
void mdctPreTwiddleScalar(const float* x, int32_t N, const float* c, const float* s, float* a);
void mdctPreTwiddleSse2(const float* x, int32_t N, const float* c, const float* s, float* a);
void mdctPostTwiddleScalar(const float* a, int32_t N, const float* c, const float* s, float* tr,
                           float* ti);
void mdctPostTwiddleSse2(const float* a, int32_t N, const float* c, const float* s, float* tr,
                         float* ti);

// The largest |x[k]|, k < count, as a running "if (a > peak) peak = a" from
// peak = 0 gives it (max is exact, so the order does not matter).
float peakMagnitudeScalar(const float* x, int32_t count);
float peakMagnitudeSse2(const float* x, int32_t count);

// x34[k] = float(s sqrt(s)) in double with s = sqrt|x[k]| in float32; returns
// the largest |x[k]| (0 for none).
float powerThreeQuartersScalar(const float* x, int32_t lines, float* x34);
float powerThreeQuartersSse2(const float* x, int32_t lines, float* x34);

// trunc(x34 x factor + 0.4054) as the extended-precision expression gives it,
// limited to 8191, for a float32 x34 >= 0 and a factor that is a float32 value.
// Their product is exact in double as in long double, so the two sums round
// the same exact value; a double sum that is not an integer lies strictly
// between the same two integers as the exact sum and the extended one, so
// only integral double sums (rare) take the long double route.
inline int32_t quantizeMagnitude(float x34, double factor) {
    constexpr double ROUNDING_OFFSET = 0.4054;
    const double v = static_cast<double>(x34) * factor + ROUNDING_OFFSET;
    if (!(v < 8192.0)) {
        return 8191;   // the extended sum is at least 8191.99...
    }
    const int32_t q = static_cast<int32_t>(v);
    if (static_cast<double>(q) != v) {
        return q;
    }
    const long double w = static_cast<long double>(x34) * static_cast<long double>(factor) +
                          static_cast<long double>(ROUNDING_OFFSET);
    return w < 8192.0L ? static_cast<int32_t>(w) : 8191;
}

// quantized[k] = sign[k] x quantizeMagnitude(x34[k], factor) for k < count;
// returns the number of zeros and raises *largest to the largest magnitude.
int32_t quantizeLinesScalar(const float* x34, const int8_t* sign, int32_t count, double factor,
                            int32_t* quantized, int32_t* largest);
int32_t quantizeLinesSse2(const float* x34, const int8_t* sign, int32_t count, double factor,
                          int32_t* quantized, int32_t* largest);

inline int32_t quantizeLines(const float* x34, const int8_t* sign, int32_t count, double factor,
                             int32_t* quantized, int32_t* largest) {
#if AACOUT_SIMD
    return quantizeLinesSse2(x34, sign, count, factor, quantized, largest);
#else
    return quantizeLinesScalar(x34, sign, count, factor, quantized, largest);
#endif
}

inline void mdctPreTwiddle(const float* x, int32_t N, const float* c, const float* s, float* a) {
#if AACOUT_SIMD
    mdctPreTwiddleSse2(x, N, c, s, a);
#else
    mdctPreTwiddleScalar(x, N, c, s, a);
#endif
}

inline void mdctPostTwiddle(const float* a, int32_t N, const float* c, const float* s, float* tr,
                            float* ti) {
#if AACOUT_SIMD
    mdctPostTwiddleSse2(a, N, c, s, tr, ti);
#else
    mdctPostTwiddleScalar(a, N, c, s, tr, ti);
#endif
}

inline float peakMagnitude(const float* x, int32_t count) {
#if AACOUT_SIMD
    return peakMagnitudeSse2(x, count);
#else
    return peakMagnitudeScalar(x, count);
#endif
}

inline void autocorrelationSweep(const float* x, int32_t count, float* sum) {
#if AACOUT_SIMD
    autocorrelationSweepSse2(x, count, sum);
#else
    autocorrelationSweepScalar(x, count, sum);
#endif
}

inline void fftStage(float* data, int32_t M, int32_t span, const float* wr, const float* wi) {
#if AACOUT_SIMD
    fftStageSse2(data, M, span, wr, wi);
#else
    fftStageScalar(data, M, span, wr, wi);
#endif
}

// start + sqrt|x[0]| + sqrt|x[1]| + ... + sqrt|x[count - 1]|, every root and
// every addition in float32, added in ascending order (the vector form only
// takes the roots four at a time).
float rootSumScalar(const float* x, int32_t count, float start);
float rootSumSse2(const float* x, int32_t count, float start);

inline float rootSum(const float* x, int32_t count, float start) {
#if AACOUT_SIMD
    return rootSumSse2(x, count, start);
#else
    return rootSumScalar(x, count, start);
#endif
}

inline void fftStagePair(float* data, int32_t M, int32_t span, const float* wr, const float* wi,
                         const float* wr2, const float* wi2) {
#if AACOUT_SIMD
    fftStagePairSse2(data, M, span, wr, wi, wr2, wi2);
#else
    fftStagePairScalar(data, M, span, wr, wi, wr2, wi2);
#endif
}

inline float powerThreeQuarters(const float* x, int32_t lines, float* x34) {
#if AACOUT_SIMD
    return powerThreeQuartersSse2(x, lines, x34);
#else
    return powerThreeQuartersScalar(x, lines, x34);
#endif
}

}  // namespace aacout
