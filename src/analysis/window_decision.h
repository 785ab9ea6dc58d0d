// Per-frame window decision over all core channels: transient detection, pair
// rules, window sequence, window shapes and short-window grouping.
#pragma once
#include <cstdint>

#include "analysis/transient.h"
#include "common/channel_layout.h"
#include "common/quant_channel.h"

namespace aacout {

// Attack threshold of the transient detector for the core sample rate
// (SampleRateIndex 0..11, 8000..96000 Hz).
float attackThresholdFor(int sampleRateIndex);

// What the window decision reads and writes per encoder channel: the
// transient detector state, the quantizer record that receives sequence,
// shapes and grouping, and the current and look-ahead input blocks.
struct WindowChannels {
    TransientState* transient;
    QuantChannel* quant;
    const float (*currentBlock)[1024];
    const float (*lookaheadBlock)[1024];
};

// Creation values of the window decision for `channels` channels:
// ONLY_LONG_SEQUENCE, sine shapes, switch state 0, next-frame grouping one
// group of 8, detector filter state 0 and last block energy 0.0001.
void initChannelWindows(QuantChannel* quant, TransientState* transient, int32_t channels);

// Decides sequence, shapes and grouping of the frame for the channels of the
// layout from their current and look-ahead blocks; results in channels.quant[e].
void decideWindows(const ChannelLayout& layout, float attackThreshold, const WindowChannels& channels,
                   const TransientKernels& kernels);

}  // namespace aacout
