// Per-frame window decision over all core channels: transient detection, pair
// rules, window sequence, window shapes and short-window grouping.
#pragma once
#include <cstdint>

#include "api/encoder.h"

namespace aacout {

// Attack threshold of the transient detector for the core sample rate
// (SampleRateIndex 0..11, 8000..96000 Hz).
float attackThresholdFor(int sampleRateIndex);

// Creation values of the window decision for every channel: ONLY_LONG_SEQUENCE,
// sine shapes, switch state 0, next-frame grouping one group of 8, detector
// filter state 0 and last block energy 0.0001.
void initChannelWindows(AacEncoder& encoder);

// Decides sequence, shapes and grouping of the frame for channels
// 0..coreChannels-1 from currentBlock/lookaheadBlock; results in encoder.quant[e].
void decideWindows(AacEncoder& encoder);

}  // namespace aacout
