// Bit distribution: the per-channel bit budget of every element from the mean
// bits and the reservoir (constant bit rate) or the quality's bits and the
// perceptual entropy (variable bit rate), with the split of a channel pair and
// the minimum that every channel keeps.
#include "coding/bit_allocation.h"

#include "common/window_sequence.h"

namespace aacout {

namespace {

// Bits per unit of perceptual entropy and per vbrBits at variable bit rate.
double vbrEntropyFactor(int32_t windowSequence) {
    return windowSequence == EIGHT_SHORT_SEQUENCE ? 0.0002 : 0.000125;
}

void variableBudgets(int32_t vbrBits, const int32_t* perceptualEntropy, int32_t windowSequence,
                     int32_t nextWindowSequence, int32_t channel, int32_t isPair, int32_t* budget) {
    const double bits = vbrBits;
    const int32_t ceiling = static_cast<int32_t>(1.6 * bits);
    if (!isPair) {
        const double f = vbrEntropyFactor(windowSequence);
        const int32_t b = static_cast<int32_t>((bits * perceptualEntropy[channel] * f + 0.5 * bits) * 0.75);
        budget[channel] = b < ceiling ? b : ceiling;
        return;
    }
    const double f = vbrEntropyFactor(nextWindowSequence);
    const int32_t mean = static_cast<int32_t>(0.5 * (perceptualEntropy[channel] + perceptualEntropy[channel + 1]));
    int32_t b = static_cast<int32_t>(bits * mean * f + 0.5 * bits);
    b = b < ceiling ? b : ceiling;
    budget[channel] = b;
    budget[channel + 1] = b;
}

// Raises budget to minimum; returns the bits added.
int32_t liftToMinimum(int32_t& budget, int32_t minimum) {
    if (budget >= minimum) {
        return 0;
    }
    const int32_t added = minimum - budget;
    budget = minimum;
    return added;
}

int32_t limitSingle(int32_t& budget, int32_t minimum) {
    if (budget > MAX_CHANNEL_BUDGET) budget = MAX_CHANNEL_BUDGET;
    return liftToMinimum(budget, minimum);
}

// Moves bits between the two channels of a pair after their entropies: the
// first channel receives the fraction r (0.1 .. 0.9) of the pair's bits.
int32_t splitPair(const int32_t* perceptualEntropy, int32_t channel, int32_t pairMinimum, int32_t* budget) {
    const int32_t b0 = budget[channel];
    const int32_t b1 = budget[channel + 1];
    const double p0 = perceptualEntropy[channel];
    const double p1 = perceptualEntropy[channel + 1];
    double r = 4.0 * p0 / (1.0 + p0 + p1) - 1.5;
    if (r > 0.9f) r = 0.9f;
    if (r < 0.1f) r = 0.1f;
    int32_t d = static_cast<int32_t>(r * (b0 + b1) - b1);
    if (b0 + d < pairMinimum) d = pairMinimum - b0;
    if (b1 - d < pairMinimum) d = b1 - pairMinimum;
    budget[channel] = b0 + d < MAX_CHANNEL_BUDGET ? b0 + d : MAX_CHANNEL_BUDGET;
    budget[channel + 1] = b1 - d < MAX_CHANNEL_BUDGET ? b1 - d : MAX_CHANNEL_BUDGET;
    return liftToMinimum(budget[channel], pairMinimum) + liftToMinimum(budget[channel + 1], pairMinimum);
}

}  // namespace

int32_t allocateChannelBits(int32_t meanBits, int32_t vbrBits, int32_t allowance, int32_t bitrateType,
                            const int32_t* perceptualEntropy, int32_t windowSequence, int32_t nextWindowSequence,
                            int32_t channel, int32_t isPair, const int32_t* sbrBits, int32_t* budget) {
    if (bitrateType == 0) {
        budget[channel] = meanBits + allowance;
        if (isPair) budget[channel + 1] = meanBits + allowance;
    } else {
        variableBudgets(vbrBits, perceptualEntropy, windowSequence, nextWindowSequence, channel, isPair, budget);
    }
    const int32_t minimum = sbrBits[channel] + MIN_CHANNEL_BUDGET;
    if (!isPair) {
        return limitSingle(budget[channel], minimum);
    }
    return splitPair(perceptualEntropy, channel, 2 * minimum, budget);
}

int32_t distributeFrameBits(const ChannelLayout& layout, const QuantChannel* quant, const FrameBitSources& sources,
                            int32_t* budget) {
    const int32_t channels = layout.channels;
    int32_t forcedBits = 0;
    for (int32_t i = 0; i < layout.elementCount; ++i) {
        const int32_t e = layout.element[i].firstChannel;
        const int32_t isPair = layout.element[i].kind == ID_CPE ? 1 : 0;
        const int32_t sequence = quant[e].windowSequence;
        const int32_t nextSequence = e + 1 < channels ? quant[e + 1].windowSequence : sequence;
        const int32_t pool = sequence == EIGHT_SHORT_SEQUENCE ? sources.shortBlockReserve : sources.reservoirFill;
        const int32_t allowance = static_cast<int32_t>(static_cast<double>(sources.bitrateShare[e]) * pool);
        forcedBits +=
            allocateChannelBits(sources.meanBits[e], sources.vbrBits[e], allowance, sources.bitrateType,
                                sources.perceptualEntropy, sequence, nextSequence, e, isPair, sources.sbrBits, budget);
    }
    return forcedBits;
}

}  // namespace aacout
