// Perceptual entropy of a channel and the per-band gain offsets that shape its
// quantization noise after the masking thresholds of the psychoacoustic model.
#pragma once
#include <cstdint>

#include "common/ms_info.h"
#include "analysis/psy_model.h"
#include "common/quant_channel.h"
#include "coding/quantizer_kernels.h"

namespace aacout {

// Entropy and offsets of one channel from its psychoacoustic record
// (bandEnergy, bandThreshold over quant.totalBands coded bands, flat
// group-major order) and the channel's spectrum laid out by quant.bandStart.
// Writes quant.bandGainOffset, zeroes the lines of every band whose energy
// does not exceed its threshold, and returns the entropy (>= 0).
int32_t computePerceptualEntropy(const QuantizerKernels& kernels, const PsyChannel& psy, float* spectrum,
                                 QuantChannel& quant);

// The offsets of a channel that has no psychoacoustic run (LFE): all 120 band
// gain offsets 0 (its entropy is 0).
void clearPerceptualEntropy(QuantChannel& quant);

// Band gain offsets and entropies of n coded bands (kernels.entropyBands): an
// inactive band (energy <= threshold) gets offset 0 and entropy +0 and its
// lines in spectrum are zeroed; an active one the offset about (8/3)
// log2(6.75 threshold / formFactor) and its entropy in bits[b]; the offsets
// are then brought to 0..60 by rescaleBandOffsets (kernels.rescaleOffsets).
void computeBandOffsets(const QuantizerKernels& kernels, int32_t n, const int32_t* bandStart, const float* bandEnergy,
                        const float* bandThreshold, const float* formFactor, float* spectrum, int32_t* offsets,
                        float* bits);

// The constants of the entropy curve that kernels.entropyBands takes.
EntropyCurve entropyCurve();

// Final step of computeBandOffsets: nonzero offsets are capped at the smallest
// nonzero offset + 60 and mirrored against the largest (v -> hi - v), so the
// band that allows the most noise ends at 0; zero offsets stay 0. If the
// largest offset is <= 0 every offset becomes 0.
void rescaleBandOffsets(int32_t* offsets, int32_t n);

// Per-band steps with fast paths (exposed for tests); each returns exactly
// what its plain expression gives:
// trunc(formFactor * pow(energy / width, -0.25) + 0.5), the estimated active lines;
int32_t bandActiveLines(float formFactor, float energy, int32_t width);
// floor(8.8585f * (log10(6.75f * threshold + 1e-11f) - log10(formFactor + 1e-11f))).
int32_t rawBandOffset(float threshold, float formFactor);
// float32(log10(x)), the logarithm of a band's signal-to-mask ratio.
float log10ToFloat(double x);

}  // namespace aacout
