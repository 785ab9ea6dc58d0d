// Per-channel SBR set-up at encoder creation: header values from the tuning
// table, frequency band tables, noise-floor analysis, patches and the start
// state of the frame grid.
#pragma once
#include <cstdint>

#include "common/channel_layout.h"
#include "sbr/sbr_channel.h"

namespace aacout {

// Sets up states[0 .. layout.channels-1] on zero-filled records (an LFE
// channel gets only its header flag); perChannelBitRate[ch] is the bit rate
// given to each channel, fs the full (SBR) sample rate. Returns 0, or 1 when a
// channel has no tuning row or its band tables cannot be built.
int32_t initSbrChannels(SbrChannelState* states, const int32_t* perChannelBitRate, const ChannelLayout& layout,
                        int32_t fs);

}  // namespace aacout
