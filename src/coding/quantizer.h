// Non-uniform AAC quantizer: power 3/4, 2^(3/16) per scalefactor step,
// rounding offset 0.4054, magnitudes up to 8191 (the rate loop that chooses
// the gain is coding/rate_loop.h).
#pragma once
#include <cstdint>

#include "common/quant_channel.h"
#include "coding/quantizer_kernels.h"

namespace aacout {

constexpr int32_t MAX_QUANTIZED_MAGNITUDE = 8191;

// Step factor tables: QUANT_STEP_FINE[j] = 2^(-3j/16) for j = 0..15 and
// QUANT_STEP_COARSE[k + 8] = 2^(-3k) for k = -8..8, 0 for k = 9..15.
extern const float QUANT_STEP_FINE[16];
extern const float QUANT_STEP_COARSE[24];

// 2^(-3e/16) as FINE[e & 15] x COARSE[(e >> 4) + 8]: a float32 value times a
// power of two, so the double product is exact; 0 for e >= 144. Exponents
// below -128 (reached only by channels without a nonzero line) use -128.
double quantizerFactor(int32_t exponent);

// The smallest gain at which a band's largest line stays <= 8191 before its
// gain offset: trunc(1 + 16/3 log2(p^0.75 / 8191 + 0.000001)) for the peak
// p > 0 of lines[0 .. width - 1], with pow in double and log2 in extended
// precision; peak34 is the band's largest x34 (prepareQuantizerInput), from
// which the value follows without p except close to a rounding step.
int32_t bandPeakGain(const QuantizerKernels& kernels, const float* lines, int32_t width, float peak34);

// |x|^0.75 (s x sqrt(s) with s = sqrt|x| in float32) and the sign (-1 for a
// negative line, +1 otherwise, also for -0) of the lines of bands 0 ..
// bands - 1 (band b: bandStart[b] .. bandStart[b + 1] - 1), and the largest
// x34 of every band (0 exactly where all its lines are 0: x34 of the
// smallest subnormal is still about 2e-34); returns the largest |x| (0 for
// silence).
float prepareQuantizerInput(const QuantizerKernels& kernels, const float* spectrum, const int32_t* bandStart,
                            int32_t bands, float* x34, int8_t* sign, float* bandPeak34);

// One pass at global gain `gain`: band b uses the exponent gain -
// quant.bandGainOffset[b]; every line of the coded bands becomes
// sign x min(trunc(x34 x factor + 0.4054), 8191). Returns the number of lines
// quantized to 0. With bandPeak34 (the largest x34 per band) a band whose
// peak quantizes to 0 is cleared without visiting its lines; bandMax (if not
// null) receives each band's largest magnitude.
int32_t quantizeBands(const QuantizerKernels& kernels, const QuantChannel& quant, int32_t gain, const float* x34,
                      const int8_t* sign, int32_t* quantized, const float* bandPeak34 = nullptr,
                      int32_t* bandMax = nullptr);

// In-place running average of n <= MAX_CODED_BANDS band gain offsets with
// half-width 2 (EIGHT_SHORT_SEQUENCE) or 5; zero offsets take no part in an
// average, and the edges repeat the first and the last band.
void smoothBandOffsets(int32_t* offsets, int32_t windowSequence, int32_t n);

}  // namespace aacout
