// The rate loop: one global gain per channel and frame for its bit budget.
#pragma once
#include <cstdint>

#include "coding/noiseless.h"
#include "coding/quantizer_kernels.h"
#include "common/quant_channel.h"

namespace aacout {

// Gain predicted from the history of the window kind of quant.windowSequence:
// lastGain + trunc((lastBits - budget) / (0.25 (lines - lastZeros + 1)) + 0.5)
// with the step limited to -40..40, and at least startGain.
int32_t predictGain(const QuantChannel& quant, int32_t budget, int32_t lines, int32_t startGain);

// Start values of the rate loop history at instance creation: gains and zero
// counts 0, bits of the last frame = meanBits, for long and short windows.
void initQuantChannel(QuantChannel& quant, int32_t meanBits);

// Quantizes the coded bands of spectrum (quant.bandStart, quant.totalBands)
// into quantized for a budget of bits: offset smoothing, gain prediction from
// the history of the same window kind, a coarse and a fine search. Every pass
// is priced as countChannelBits prices it (priceChannelBits; a pass that
// repeats the gain of the pass before it reuses that result), and the
// codeword list is built for the last pass, so quant holds the codebooks,
// scalefactors, global gain and codeword list of the last pass. An LFE channel
// (lfe nonzero) codes with all offsets 0 and no prediction. Updates the
// history and returns the bits of the last pass. The fine search accepts a
// pass from acceptShare of the budget on (four fifths; a further pass of a
// channel that is to spend more of its budget asks for more).
int32_t quantizeChannel(const QuantizerKernels& kernels, const ChannelPricing& pricing, int32_t lfe,
                        QuantChannel& quant, const float* spectrum, int32_t budget, int32_t* quantized,
                        float acceptShare = 0.8f);

}  // namespace aacout
