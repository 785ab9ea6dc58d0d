// Bit distribution: the per-channel bit budget of every element from the mean
// bits and the reservoir (constant bit rate) or the quality's bits and the
// perceptual entropy (variable bit rate), with the split of a channel pair and
// the minimum that every channel keeps.
#pragma once
#include <cstdint>

#include "common/channel_layout.h"
#include "common/quant_channel.h"

namespace aacout {

constexpr int32_t MAX_CHANNEL_BUDGET = 6044;  // bits of one channel in one frame
constexpr int32_t MIN_CHANNEL_BUDGET = 100;   // on top of the channel's SBR payload

// Budget of one element at `channel` (a single channel, or a pair starting at
// channel when isPair is nonzero). meanBits, vbrBits and allowance are the
// element's first channel's values; perceptualEntropy, sbrBits and budget are
// per-channel arrays. windowSequence is channel's, nextWindowSequence that of
// channel + 1. bitrateType 0 is constant, 1..9 variable bit rate. Writes
// budget[channel] (and budget[channel + 1]) and returns the bits added to lift
// a channel to its minimum (>= 0).
int32_t allocateChannelBits(int32_t meanBits, int32_t vbrBits, int32_t allowance, int32_t bitrateType,
                            const int32_t* perceptualEntropy, int32_t windowSequence, int32_t nextWindowSequence,
                            int32_t channel, int32_t isPair, const int32_t* sbrBits, int32_t* budget);

// What the bit distribution of a frame reads besides the layout and the
// channels' window sequences: per encoder channel meanBits, vbrBits,
// bitrateShare, perceptualEntropy and sbrBits, and the two reservoir pools.
struct FrameBitSources {
    int32_t bitrateType;
    int32_t reservoirFill;
    int32_t shortBlockReserve;
    const int32_t* meanBits;
    const int32_t* vbrBits;
    const float* bitrateShare;
    const int32_t* perceptualEntropy;
    const int32_t* sbrBits;
};

// Every element of the frame in channel order: the allowance is
// trunc(bitrateShare x pool) with pool shortBlockReserve for an
// EIGHT_SHORT_SEQUENCE first channel, reservoirFill otherwise; then
// allocateChannelBits. Fills budget[0 .. layout.channels - 1] and returns the
// sum of the bits added to reach the minimums (forcedBits).
int32_t distributeFrameBits(const ChannelLayout& layout, const QuantChannel* quant, const FrameBitSources& sources,
                            int32_t* budget);

}  // namespace aacout
