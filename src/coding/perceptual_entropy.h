// Perceptual entropy of a channel and the per-band gain offsets that shape its
// quantization noise after the masking thresholds of the psychoacoustic model.
#pragma once
#include <cstdint>

#include "api/encoder.h"
#include "coding/quant_channel.h"

namespace aacout {

// Entropy and offsets of one channel from encoder.psy.channel[channel]
// (bandEnergy, bandThreshold over quant.totalBands coded bands, flat
// group-major order) and the channel's spectrum laid out by quant.bandStart.
// Stores the entropy in encoder.perceptualEntropy[channel], writes
// quant.bandGainOffset, zeroes the lines of every band whose energy does not
// exceed its threshold, and returns the entropy (>= 0).
int32_t computePerceptualEntropy(AacEncoder& encoder, float* spectrum, QuantChannel& quant,
                                 int32_t channel);

// The entropy record of a channel that has no psychoacoustic run (LFE): all
// 120 band gain offsets 0 and entropy 0.
void clearPerceptualEntropy(AacEncoder& encoder, QuantChannel& quant, int32_t channel);

// Every core channel of the frame in order: clearPerceptualEntropy for the
// LFE channel, computePerceptualEntropy on encoder.spectrum[e] for the others.
void computeFramePerceptualEntropy(AacEncoder& encoder);

// Band gain offsets of n coded bands: 0 for an inactive band (energy <=
// threshold, its lines in spectrum are zeroed), otherwise about
// (8/3) log2(6.75 threshold / formFactor), then brought to 0..60 by
// rescaleBandOffsets.
void computeBandOffsets(int32_t n, const int32_t* bandStart, const float* bandEnergy,
                        const float* bandThreshold, const float* formFactor, float* spectrum,
                        int32_t* offsets);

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

}  // namespace aacout
