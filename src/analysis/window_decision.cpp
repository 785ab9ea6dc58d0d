// Per-frame window decision over all core channels: transient detection, pair
// rules, window sequence, window shapes and short-window grouping.
#include "analysis/window_decision.h"

#include "analysis/transient.h"
#include "analysis/window_sequence.h"

namespace aacout {
namespace {

constexpr float ATTACK_THRESHOLD[12] = {1000.0f, 600.0f, 260.0f, 140.0f, 78.0f, 34.0f,
                                        10.0f,   10.0f,  10.0f,  10.0f,  10.0f, 10.0f};
constexpr float INITIAL_LAST_ENERGY = 0.0001f;

// Second channel of a channel pair: its partner is the channel just before it.
bool isPairSecond(const AacEncoder& encoder, int e) {
    return e > 0 && encoder.partner[e] == e - 1;
}

void copyGrouping(int32_t& count, int32_t (&length)[8], int32_t fromCount, const int32_t (&fromLength)[8]) {
    count = fromCount;
    for (int i = 0; i < 8; ++i) length[i] = fromLength[i];
}

// Transient detector per non-LFE channel (two channels per sweep where two
// follow each other), then the grouping pipeline advances.
void runDetectors(AacEncoder& encoder, int32_t (&attack)[MAX_CHANNELS]) {
    const int n = encoder.coreChannels < MAX_CHANNELS ? encoder.coreChannels : MAX_CHANNELS;
    int32_t count[MAX_CHANNELS];
    int32_t length[MAX_CHANNELS][8];
    for (int e = 0; e < n; ++e) {
        attack[e] = 0;
        count[e] = encoder.quant[e].nextGroupCount;
        for (int i = 0; i < 8; ++i) length[e][i] = encoder.quant[e].nextGroupLength[i];
    }
    for (int e = 0; e < n;) {
        if (encoder.isLfe[e]) {
            ++e;
        } else if (e + 1 < n && !encoder.isLfe[e + 1]) {
            int32_t pairAttack[2], pairCount[2], pairLength[2][8];
            detectTransientPair(encoder.transient[e], encoder.transient[e + 1], encoder.currentBlock[e],
                                encoder.lookaheadBlock[e], encoder.currentBlock[e + 1],
                                encoder.lookaheadBlock[e + 1], encoder.attackThreshold, pairAttack,
                                pairCount, pairLength);
            for (int c = 0; c < 2; ++c) {
                attack[e + c] = pairAttack[c];
                count[e + c] = pairCount[c];
                for (int i = 0; i < 8; ++i) length[e + c][i] = pairLength[c][i];
            }
            e += 2;
        } else {
            detectTransient(encoder.transient[e], encoder.currentBlock[e], encoder.lookaheadBlock[e],
                            encoder.attackThreshold, attack[e], count[e], length[e]);
            ++e;
        }
    }
    for (int e = 0; e < n; ++e) {
        QuantChannel& q = encoder.quant[e];
        copyGrouping(q.groupCount, q.groupLength, q.nextGroupCount, q.nextGroupLength);
        copyGrouping(q.nextGroupCount, q.nextGroupLength, count[e], length[e]);
    }
}

// An attack in either channel of a pair counts for both.
void shareAttacks(const AacEncoder& encoder, int32_t (&attack)[MAX_CHANNELS]) {
    for (int e = 1; e < encoder.coreChannels; ++e) {
        if (isPairSecond(encoder, e) && (attack[e - 1] || attack[e])) attack[e - 1] = attack[e] = 1;
    }
}

// Block-switching state machine; LFE channels stay long.
void advanceSequences(AacEncoder& encoder, const int32_t (&attack)[MAX_CHANNELS]) {
    for (int e = 0; e < encoder.coreChannels; ++e) {
        QuantChannel& q = encoder.quant[e];
        if (encoder.isLfe[e]) {
            q.windowSequence = ONLY_LONG_SEQUENCE;
            q.switchState = 0;
        } else {
            nextWindowSequence(q.windowSequence, q.switchState, attack[e]);
        }
    }
}

// Window shapes: KBD for start and short frames, sine otherwise; a pair uses sine if
// either channel does.
void chooseShapes(AacEncoder& encoder) {
    for (int e = 0; e < encoder.coreChannels; ++e) {
        QuantChannel& q = encoder.quant[e];
        q.previousWindowShape = q.windowShape;
        bool kbd = q.windowSequence == LONG_START_SEQUENCE || q.windowSequence == EIGHT_SHORT_SEQUENCE;
        q.windowShape = kbd ? WINDOW_SHAPE_KBD : WINDOW_SHAPE_SINE;
    }
    for (int e = 1; e < encoder.coreChannels; ++e) {
        QuantChannel& first = encoder.quant[e - 1];
        QuantChannel& second = encoder.quant[e];
        if (isPairSecond(encoder, e) && (first.windowShape == 0 || second.windowShape == 0)) {
            first.windowShape = second.windowShape = WINDOW_SHAPE_SINE;
        }
    }
}

// Grouping: one group for long frames; a pair takes the grouping with more
// groups, the second channel's on a tie.
void settleGrouping(AacEncoder& encoder) {
    static constexpr int32_t ONE_GROUP[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (int e = 0; e < encoder.coreChannels; ++e) {
        QuantChannel& q = encoder.quant[e];
        if (q.windowSequence != EIGHT_SHORT_SEQUENCE) copyGrouping(q.groupCount, q.groupLength, 1, ONE_GROUP);
    }
    for (int e = 1; e < encoder.coreChannels; ++e) {
        if (!isPairSecond(encoder, e)) continue;
        QuantChannel& first = encoder.quant[e - 1];
        QuantChannel& second = encoder.quant[e];
        if (first.groupCount > second.groupCount) {
            copyGrouping(second.groupCount, second.groupLength, first.groupCount, first.groupLength);
        } else {
            copyGrouping(first.groupCount, first.groupLength, second.groupCount, second.groupLength);
        }
    }
}

}  // namespace

float attackThresholdFor(int sampleRateIndex) {
    if (sampleRateIndex < 0) sampleRateIndex = 0;
    if (sampleRateIndex > 11) sampleRateIndex = 11;
    return ATTACK_THRESHOLD[sampleRateIndex];
}

void initChannelWindows(AacEncoder& encoder) {
    for (int e = 0; e < MAX_CHANNELS; ++e) {
        QuantChannel& q = encoder.quant[e];
        q.windowSequence = ONLY_LONG_SEQUENCE;
        q.windowShape = WINDOW_SHAPE_SINE;
        q.previousWindowShape = WINDOW_SHAPE_SINE;
        q.switchState = 0;
        q.nextGroupCount = 1;
        q.nextGroupLength[0] = 8;
        for (int i = 1; i < 8; ++i) q.nextGroupLength[i] = 0;
        encoder.transient[e].hpX = 0.0f;
        encoder.transient[e].hpY = 0.0f;
        encoder.transient[e].lastEnergy = INITIAL_LAST_ENERGY;
    }
}

void decideWindows(AacEncoder& encoder) {
    int32_t attack[MAX_CHANNELS];
    runDetectors(encoder, attack);
    shareAttacks(encoder, attack);
    advanceSequences(encoder, attack);
    chooseShapes(encoder);
    settleGrouping(encoder);
}

}  // namespace aacout
