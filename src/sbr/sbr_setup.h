// Per-channel SBR set-up at encoder creation: header values from the tuning
// table, frequency band tables, noise-floor analysis, patches and the start
// state of the frame grid.
#pragma once
#include <cstdint>

#include "sbr/sbr_channel.h"

namespace aacout {

// Sets up states[0 .. numChannels-1] on zero-filled records. isPair[ch] and
// isLfe[ch] describe the channel layout (an LFE channel gets only its header
// flag), perChannelBitRate[ch] the bit rate given to each channel, fs the full
// (SBR) sample rate. Returns 0, or 1 when a channel has no tuning row or its
// band tables cannot be built.
int32_t initSbrChannels(SbrChannelState* states, const int32_t* perChannelBitRate,
                        const int32_t* isPair, const int32_t* isLfe, int32_t fs,
                        int32_t numChannels);

}  // namespace aacout
