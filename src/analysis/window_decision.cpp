// Per-frame window decision over all core channels: transient detection, pair
// rules, window sequence, window shapes and short-window grouping.
#include "analysis/window_decision.h"

#include "analysis/transient.h"
#include "common/window_sequence.h"

namespace aacout {
namespace {

// Decides, once per frame, which window sequence, window shapes and short-window grouping each
// channel uses. decideWindows passes one local attack array from the detectors through pair
// sharing into the state machine; shapes and grouping then follow from the sequence just chosen,
// so the five steps must keep their order. Everything else lives in the quant and transient
// records between frames: a grouping found in the look-ahead waits there one call before it is
// used. initChannelWindows must have filled those records before the first frame.
constexpr float ATTACK_THRESHOLD[12] = {1000.0f, 600.0f, 260.0f, 140.0f, 78.0f, 34.0f,
                                        10.0f,   10.0f,  10.0f,  10.0f,  10.0f, 10.0f};
// Divisor of the very first block ratio, so it must not be zero. With a threshold of 10, the first
// block of a stream counts as an attack only when its energy exceeds about 0.001.
constexpr float INITIAL_LAST_ENERGY = 0.0001f;

void copyGrouping(int32_t& count, int32_t (&length)[8], int32_t fromCount, const int32_t (&fromLength)[8]) {
    count = fromCount;
    for (int i = 0; i < 8; ++i) length[i] = fromLength[i];
}

// Transient detector per non-LFE channel (two channels per sweep where two
// follow each other), then the grouping pipeline advances.
void runDetectors(const ChannelLayout& layout, float attackThreshold, const WindowChannels& ch,
                  const TransientKernels& kernels, int32_t (&attack)[MAX_CHANNELS]) {
    const int n = layout.channels < MAX_CHANNELS ? layout.channels : MAX_CHANNELS;
    int32_t count[MAX_CHANNELS];
    int32_t length[MAX_CHANNELS][8];
    for (int e = 0; e < n; ++e) {
        attack[e] = 0;
        // Start from the pending grouping: LFE channels are skipped by the detector below, and the
        // final loop would otherwise store uninitialised values for them.
        count[e] = ch.quant[e].nextGroupCount;
        for (int i = 0; i < 8; ++i) length[e][i] = ch.quant[e].nextGroupLength[i];
    }
    for (int e = 0; e < n;) {
        if (layout.isLfe(e)) {
            ++e;
        } else if (e + 1 < n && !layout.isLfe(e + 1)) {
            // Neighbours are swept together even when they belong to different elements. With
            // centre, left, right the sweep takes channels 0 and 1, and channel 2 runs alone; the
            // results do not depend on this.
            int32_t pairAttack[2], pairCount[2], pairLength[2][8];
            detectTransientPair(ch.transient[e], ch.transient[e + 1], ch.currentBlock[e], ch.lookaheadBlock[e],
                                ch.currentBlock[e + 1], ch.lookaheadBlock[e + 1], attackThreshold, pairAttack,
                                pairCount, pairLength, kernels);
            for (int c = 0; c < 2; ++c) {
                attack[e + c] = pairAttack[c];
                count[e + c] = pairCount[c];
                for (int i = 0; i < 8; ++i) length[e + c][i] = pairLength[c][i];
            }
            e += 2;
        } else {
            detectTransient(ch.transient[e], ch.currentBlock[e], ch.lookaheadBlock[e], attackThreshold, attack[e],
                            count[e], length[e], kernels);
            ++e;
        }
    }
    for (int e = 0; e < n; ++e) {
        QuantChannel& q = ch.quant[e];
        // The pending grouping moves to the current frame before the new one overwrites it.
        // Swapping these two copies would apply the look-ahead grouping one frame too early.
        copyGrouping(q.groupCount, q.groupLength, q.nextGroupCount, q.nextGroupLength);
        copyGrouping(q.nextGroupCount, q.nextGroupLength, count[e], length[e]);
    }
}

// An attack in either channel of a pair counts for both.
void shareAttacks(const ChannelLayout& layout, int32_t (&attack)[MAX_CHANNELS]) {
    // Runs before the state machine, so both channels of a pair step on the same flag and, having
    // started in the same state, keep the same sequence. Flags 0 and 1 become 1 and 1.
    for (int e = 1; e < layout.channels; ++e) {
        if (layout.isPairSecond(e) && (attack[e - 1] || attack[e])) attack[e - 1] = attack[e] = 1;
    }
}

// Block-switching state machine; LFE channels stay long.
void advanceSequences(const ChannelLayout& layout, QuantChannel* quant, const int32_t (&attack)[MAX_CHANNELS]) {
    for (int e = 0; e < layout.channels; ++e) {
        QuantChannel& q = quant[e];
        if (layout.isLfe(e)) {
            q.windowSequence = ONLY_LONG_SEQUENCE;
            q.switchState = 0;
        } else {
            // A single attack from state 0 gives long start, then eight short, then long stop over
            // three frames, passing through states 2, 3 and back to 0.
            nextWindowSequence(q.windowSequence, q.switchState, attack[e]);
        }
    }
}

// Window shapes: KBD for start and short frames, sine otherwise; a pair uses sine if
// either channel does.
void chooseShapes(const ChannelLayout& layout, QuantChannel* quant) {
    for (int e = 0; e < layout.channels; ++e) {
        QuantChannel& q = quant[e];
        // Save the old shape before the next lines replace it.
        q.previousWindowShape = q.windowShape;
        bool kbd = q.windowSequence == LONG_START_SEQUENCE || q.windowSequence == EIGHT_SHORT_SEQUENCE;
        q.windowShape = kbd ? WINDOW_SHAPE_KBD : WINDOW_SHAPE_SINE;
    }
    for (int e = 1; e < layout.channels; ++e) {
        QuantChannel& first = quant[e - 1];
        QuantChannel& second = quant[e];
        if (layout.isPairSecond(e) && (first.windowShape == 0 || second.windowShape == 0)) {
            first.windowShape = second.windowShape = WINDOW_SHAPE_SINE;
        }
    }
}

// Grouping: one group for long frames; a pair takes the grouping with more
// groups, the second channel's on a tie.
void settleGrouping(const ChannelLayout& layout, QuantChannel* quant) {
    static constexpr int32_t ONE_GROUP[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (int e = 0; e < layout.channels; ++e) {
        QuantChannel& q = quant[e];
        // Only the current grouping is replaced; the pending one stays for the next frame. The
        // length is 1 because a long frame has a single window.
        if (q.windowSequence != EIGHT_SHORT_SEQUENCE) copyGrouping(q.groupCount, q.groupLength, 1, ONE_GROUP);
    }
    for (int e = 1; e < layout.channels; ++e) {
        if (!layout.isPairSecond(e)) continue;
        QuantChannel& first = quant[e - 1];
        QuantChannel& second = quant[e];
        // For example, groups {2,3,3} in the first channel and {4,4} in the second leave {2,3,3}
        // in both.
        if (first.groupCount > second.groupCount) {
            copyGrouping(second.groupCount, second.groupLength, first.groupCount, first.groupLength);
        } else {
            copyGrouping(first.groupCount, first.groupLength, second.groupCount, second.groupLength);
        }
    }
}

}  // namespace

float attackThresholdFor(int sampleRateIndex) {
    // Out-of-range indices take the nearest end of the table: -1 yields 1000, 12 yields 10.
    if (sampleRateIndex < 0) sampleRateIndex = 0;
    if (sampleRateIndex > 11) sampleRateIndex = 11;
    return ATTACK_THRESHOLD[sampleRateIndex];
}

void initChannelWindows(QuantChannel* quant, TransientState* transient, int32_t channels) {
    for (int e = 0; e < channels; ++e) {
        QuantChannel& q = quant[e];
        q.windowSequence = ONLY_LONG_SEQUENCE;
        q.windowShape = WINDOW_SHAPE_SINE;
        q.previousWindowShape = WINDOW_SHAPE_SINE;
        q.switchState = 0;
        // Only the pending grouping is set, since the first frame copies it into the current one.
        q.nextGroupCount = 1;
        q.nextGroupLength[0] = 8;
        for (int i = 1; i < 8; ++i) q.nextGroupLength[i] = 0;
        transient[e].hpX = 0.0f;
        transient[e].hpY = 0.0f;
        transient[e].lastEnergy = INITIAL_LAST_ENERGY;
    }
}

void decideWindows(const ChannelLayout& layout, float attackThreshold, const WindowChannels& channels,
                   const TransientKernels& kernels) {
    int32_t attack[MAX_CHANNELS];
    runDetectors(layout, attackThreshold, channels, kernels, attack);
    shareAttacks(layout, attack);
    advanceSequences(layout, channels.quant, attack);
    chooseShapes(layout, channels.quant);
    settleGrouping(layout, channels.quant);
}

}  // namespace aacout
