// Kernel table of the quantizer and of the perceptual entropy estimate: each
// entry has a scalar reference and, where built (simd/simd.h), SSE2 and AVX2
// forms (entropyBands, rescaleOffsets: AVX2 only) that run the same float32 and double
// operations in the same order per element, so all give identical bits.
// Filled once per instance from the processor's level (simd/cpu.h).
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

// In an unnamed namespace: files built with -mavx2 include this header too,
// and no copy of theirs may stand in for the plain one.
namespace {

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
        return 8191;  // the extended sum is at least 8191.99...
    }
    const int32_t q = static_cast<int32_t>(v);
    if (static_cast<double>(q) != v) {
        return q;
    }
    const long double w =
        static_cast<long double>(x34) * static_cast<long double>(factor) + static_cast<long double>(ROUNDING_OFFSET);
    return w < 8192.0L ? static_cast<int32_t>(w) : 8191;
}

}  // namespace

// Factor of quantizeLines for a band known to quantize to 0 (the factors of
// the quantizer are >= 0).
constexpr double CLEAR_BAND = -1.0;

// Constants of the entropy curve (coding/perceptual_entropy.cpp computes them
// once per call): the knee and floor of the base-2 log ratio, 1 - floor /
// knee (the quotient in float32) and 1 / float32(log10 2), the factor that
// turns a base-10 logarithm into the encoder's base-2 one.
struct EntropyCurve {
    float knee;
    float floor;
    double flatten;
    double log2Factor;
};

struct QuantizerKernels {
    // The largest |x[k]|, k < count, as a running "if (a > peak) peak = a"
    // from peak = 0 gives it (max is exact, so the order does not matter).
    float (*peakMagnitude)(const float* x, int32_t count);
    // Over the lines of bands 0 .. bands - 1 (band b: bandStart[b] ..
    // bandStart[b + 1] - 1): x34[k] = float(s sqrt(s)) in double with
    // s = sqrt|x[k]| in float32, sign[k] = -1 where x[k] < 0, +1 otherwise
    // (also for -0), and bandPeak34[b] = the band's largest x34 (0 for an
    // empty or silent band); returns the largest |x[k]| (0 for none).
    float (*powerThreeQuarters)(const float* x, const int32_t* bandStart, int32_t bands, float* x34, int8_t* sign,
                                float* bandPeak34);
    // For every band b < bands: quantized[k] = sign[k] x
    // quantizeMagnitude(x34[k], factor[b]) over lines bandStart[b] ..
    // bandStart[b + 1] - 1, and bandMax[b] = the band's largest magnitude (0
    // for an empty band). A factor of CLEAR_BAND clears the band's lines
    // without reading them. Returns the number of zero lines.
    int32_t (*quantizeLines)(const float* x34, const int8_t* sign, const int32_t* bandStart, int32_t bands,
                             const double* factor, int32_t* quantized, int32_t* bandMax);
    // Per band b < n (lines bandStart[b] .. bandStart[b + 1] - 1 of x): where
    // bandEnergy[b] > bandThreshold[b], form[b] = start + sqrt|x[k]| over the
    // band's lines, every root and every addition in float32, added in
    // ascending order (the vector forms only take the roots four or eight at
    // a time); elsewhere form[b] = start. The perceptual entropy's form
    // factors (its estimate of the lines that carry signal).
    void (*formFactors)(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                        const float* bandThreshold, float start, float* form);
    // Per band b < n (band b: lines bandStart[b] .. bandStart[b + 1] - 1):
    // where bandEnergy[b] > bandThreshold[b], bits[b] = the band's entropy and
    // offset[b] = its gain offset before rescaling, as entropyBandScalar gives
    // them; elsewhere bits[b] = +0 and offset[b] = 0. Bands are independent, so
    // the vector forms take four at a time (each with the double operations
    // of the scalar steps) and hand a band whose fast paths do not decide to
    // entropyBandScalar.
    void (*entropyBands)(const float* bandEnergy, const float* bandThreshold, const float* formFactor,
                         const int32_t* bandStart, int32_t n, const EntropyCurve& curve, float* bits, int32_t* offset);
    // rescaleBandOffsets (coding/perceptual_entropy.h) of offsets[0 .. n - 1],
    // integers only: the largest offset and the smallest nonzero one (999
    // without any) found with lanes over the bands, then each offset mapped.
    void (*rescaleOffsets)(int32_t* offsets, int32_t n);
};

// One band of entropyBands, the scalar reference (coding/perceptual_entropy.cpp).
void entropyBandScalar(float energy, float threshold, float formFactor, int32_t width, const EntropyCurve& curve,
                       float* bits, int32_t* offset);

// The scalar entropyBands (coding/perceptual_entropy.cpp).
void entropyBandsScalar(const float* bandEnergy, const float* bandThreshold, const float* formFactor,
                        const int32_t* bandStart, int32_t n, const EntropyCurve& curve, float* bits, int32_t* offset);

// The scalar reference of one band of quantizeLines (also the vector forms'
// route for a band with an integral sum or a magnitude above 8191):
// quantizes count lines with factor, returns the zeros and raises *largest.
int32_t quantizeBandScalar(const float* x34, const int8_t* sign, int32_t count, double factor, int32_t* quantized,
                           int32_t* largest);

// The scalar references from Scalar on, SSE2 from Sse2, AVX2 from Avx2.
void initQuantizerKernels(QuantizerKernels& kernels, CpuLevel level);

// The AVX2 forms (quantizer_kernels_avx2.cpp).
float powerThreeQuartersAvx2(const float* x, const int32_t* bandStart, int32_t bands, float* x34, int8_t* sign,
                             float* bandPeak34);
void formFactorsAvx2(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                     const float* bandThreshold, float start, float* form);
int32_t quantizeLinesAvx2(const float* x34, const int8_t* sign, const int32_t* bandStart, int32_t bands,
                          const double* factor, int32_t* quantized, int32_t* bandMax);
void entropyBandsAvx2(const float* bandEnergy, const float* bandThreshold, const float* formFactor,
                      const int32_t* bandStart, int32_t n, const EntropyCurve& curve, float* bits, int32_t* offset);
void rescaleOffsetsAvx2(int32_t* offsets, int32_t n);

}  // namespace aacout
