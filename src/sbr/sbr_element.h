// The SBR element encoder: one frame of a single channel element or of a
// channel pair, from the analysis of the newest QMF frame to the coupling
// decision.
#pragma once
#include <cstdint>

#include "sbr/envelope.h"

namespace aacout {

struct SbrChannelState;

// One SBR frame of a single channel element (numChannels 1) or of the channel
// pair starting at firstChannel (numChannels 2): grid, envelopes, noise floor
// and, for a pair, the coupling decision.
void encodeSbrFrame(const EnvelopeKernels& kernels, SbrChannelState* states, int32_t firstChannel, int32_t numChannels);

}  // namespace aacout
