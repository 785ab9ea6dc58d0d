// Look-ahead transient detector and block-switching state machine of one channel.
#include "analysis/transient.h"

#include <cmath>

#include "analysis/window_sequence.h"

namespace aacout {
namespace {

constexpr int BLOCK_LENGTH = 128;
constexpr int SEGMENT_SPLIT = 576;            // segment = current[576..1023] + lookahead[0..575]
constexpr int CURRENT_PART = 1024 - SEGMENT_SPLIT;
constexpr float INPUT_SCALE = 3.051851e-5f;   // 1/32767 as float32
constexpr float HP_GAIN = 0.7548f;
constexpr float HP_FEEDBACK = 0.5095f;
constexpr float STATE_FLUSH = 1e-10f;
constexpr float ENERGY_BIAS = 1e-6f;

constexpr int SEGMENT = TRANSIENT_BLOCKS * BLOCK_LENGTH;

// The feed-forward part of the high-pass filter over the segment, no
// recursion in it: difference[s] = HP_GAIN x[s] - HP_GAIN x[s - 1], x the
// scaled segment samples and x[-1] the state's last input. Each product is
// formed once and serves both as the newer and (one sample later) as the older
// term, the same float values as the filter forms them. Returns x[1023].
float feedForward(float lastInput, const float* currentBlock, const float* lookaheadBlock,
                  float* difference) {
    float gained[SEGMENT + 1];
    gained[0] = HP_GAIN * lastInput;
    for (int s = 0; s < CURRENT_PART; ++s)
        gained[1 + s] = HP_GAIN * (currentBlock[SEGMENT_SPLIT + s] * INPUT_SCALE);
    for (int s = CURRENT_PART; s < SEGMENT; ++s)
        gained[1 + s] = HP_GAIN * (lookaheadBlock[s - CURRENT_PART] * INPUT_SCALE);
    for (int s = 0; s < SEGMENT; ++s) difference[s] = gained[1 + s] - gained[s];
    return lookaheadBlock[SEGMENT - 1 - CURRENT_PART] * INPUT_SCALE;
}

// High-pass filters the segment, continuing the filter state, and sums the
// squared output per block of 128 samples: y = (HP_GAIN x - HP_GAIN xPrev) +
// HP_FEEDBACK yPrev, the recursion on the precomputed differences.
void highPassEnergies(TransientState& state, const float* currentBlock, const float* lookaheadBlock,
                      float (&energy)[8]) {
    float difference[SEGMENT];
    const float xLast = feedForward(state.hpX, currentBlock, lookaheadBlock, difference);
    float yPrev = state.hpY;
    for (int b = 0; b < TRANSIENT_BLOCKS; ++b) {
        const float* d = difference + b * BLOCK_LENGTH;
        float sum = ENERGY_BIAS;
        for (int i = 0; i < BLOCK_LENGTH; ++i) {
            const float y = d[i] + HP_FEEDBACK * yPrev;
            yPrev = y;
            sum += y * y;
        }
        energy[b] = sum;
    }
    state.hpX = std::fabs(xLast) <= STATE_FLUSH ? 0.0f : xLast;
    state.hpY = std::fabs(yPrev) <= STATE_FLUSH ? 0.0f : yPrev;
}

// highPassEnergies of two channels in one sweep: each filter runs exactly as
// alone, the two recursions overlap in time.
void highPassEnergiesPair(TransientState& stateA, const float* currentA, const float* lookaheadA,
                          float (&energyA)[8], TransientState& stateB, const float* currentB,
                          const float* lookaheadB, float (&energyB)[8]) {
    float differenceA[SEGMENT], differenceB[SEGMENT];
    const float xLastA = feedForward(stateA.hpX, currentA, lookaheadA, differenceA);
    const float xLastB = feedForward(stateB.hpX, currentB, lookaheadB, differenceB);
    float yPrevA = stateA.hpY, yPrevB = stateB.hpY;
    for (int b = 0; b < TRANSIENT_BLOCKS; ++b) {
        const float* dA = differenceA + b * BLOCK_LENGTH;
        const float* dB = differenceB + b * BLOCK_LENGTH;
        float sumA = ENERGY_BIAS, sumB = ENERGY_BIAS;
        for (int i = 0; i < BLOCK_LENGTH; ++i) {
            const float yA = dA[i] + HP_FEEDBACK * yPrevA;
            const float yB = dB[i] + HP_FEEDBACK * yPrevB;
            yPrevA = yA;
            yPrevB = yB;
            sumA += yA * yA;
            sumB += yB * yB;
        }
        energyA[b] = sumA;
        energyB[b] = sumB;
    }
    stateA.hpX = std::fabs(xLastA) <= STATE_FLUSH ? 0.0f : xLastA;
    stateA.hpY = std::fabs(yPrevA) <= STATE_FLUSH ? 0.0f : yPrevA;
    stateB.hpX = std::fabs(xLastB) <= STATE_FLUSH ? 0.0f : xLastB;
    stateB.hpY = std::fabs(yPrevB) <= STATE_FLUSH ? 0.0f : yPrevB;
}

// One grouping pass with threshold g; returns the group count.
int32_t groupPass(float (&ratio)[8], float g, int32_t (&groupLength)[8]) {
    for (int i = 0; i < 8; ++i) groupLength[i] = 0;
    int32_t count = 1;
    groupLength[0] = 1;
    for (int b = 1; b < TRANSIENT_BLOCKS; ++b) {
        if (!(ratio[b] >= 1.0f)) ratio[b] = 1.0f / ratio[b];
        if (ratio[b] >= g) {
            groupLength[count] = 1;
            ++count;
        } else {
            ++groupLength[count - 1];
        }
    }
    return count;
}

}  // namespace

int32_t detectAttack(const float (&energy)[8], const float (&ratio)[8], float attackThreshold) {
    float maxRatio = -1.0f;
    for (int b = 0; b < TRANSIENT_BLOCKS; ++b) {
        if (ratio[b] > maxRatio && energy[b] > TRANSIENT_ENERGY_FLOOR) maxRatio = ratio[b];
    }
    return maxRatio > attackThreshold ? 1 : 0;
}

// The grouping threshold is raised from 2.0 in steps of 0.5 until fewer than
// four groups remain. A pass at threshold g starts a group at every block whose
// ratio q is at least g, so the search ends at the first step above the third
// largest q: that step is computed directly, and at most two passes run. The
// float steps 2.0 + 0.5k are exact up to 2^23, where adding 0.5 no longer
// changes g; for a third largest ratio at or above it (clicks after near
// silence reach 1e8) the threshold is the next float above that ratio instead.
void groupShortBlocks(float (&ratio)[8], int32_t& groupCount, int32_t (&groupLength)[8]) {
    constexpr float START = 2.0f;
    constexpr double LAST_EXACT_STEP = 8388608.0;  // 2^23
    groupCount = groupPass(ratio, START, groupLength);  // also inverts ratios below 1
    if (groupCount < 4) return;
    float top[3] = {0.0f, 0.0f, 0.0f};  // the three largest ratios, descending
    for (int b = 1; b < TRANSIENT_BLOCKS; ++b) {
        float q = ratio[b];
        if (!(q >= START)) continue;  // starts no group at any threshold reached
        for (int i = 0; i < 3; ++i) {
            if (q > top[i]) {
                const float moved = top[i];
                top[i] = q;
                q = moved;
            }
        }
    }
    const double third = top[2];
    const double steps = std::floor(2.0 * (third - START)) + 1.0;
    const double g = START + 0.5 * steps;
    const float threshold = g <= LAST_EXACT_STEP ? static_cast<float>(g)
                                                 : std::nextafter(top[2], INFINITY);
    groupCount = groupPass(ratio, threshold, groupLength);
}

namespace {

// The detector after the filter: block ratios, attack and grouping.
void judgeEnergies(TransientState& state, const float (&energy)[8], float attackThreshold,
                   int32_t& attack, int32_t& nextGroupCount, int32_t (&nextGroupLength)[8]) {
    float ratio[8];
    float previous = state.lastEnergy;
    for (int b = 0; b < TRANSIENT_BLOCKS; ++b) {
        ratio[b] = energy[b] / previous;
        previous = energy[b];
    }
    state.lastEnergy = energy[TRANSIENT_BLOCKS - 1];
    attack = detectAttack(energy, ratio, attackThreshold);
    groupShortBlocks(ratio, nextGroupCount, nextGroupLength);
}

}  // namespace

void detectTransient(TransientState& state, const float* currentBlock, const float* lookaheadBlock,
                     float attackThreshold, int32_t& attack, int32_t& nextGroupCount,
                     int32_t (&nextGroupLength)[8]) {
    float energy[8];
    highPassEnergies(state, currentBlock, lookaheadBlock, energy);
    judgeEnergies(state, energy, attackThreshold, attack, nextGroupCount, nextGroupLength);
}

void detectTransientPair(TransientState& stateA, TransientState& stateB, const float* currentA,
                         const float* lookaheadA, const float* currentB, const float* lookaheadB,
                         float attackThreshold, int32_t (&attack)[2], int32_t (&nextGroupCount)[2],
                         int32_t (&nextGroupLength)[2][8]) {
    float energy[2][8];
    highPassEnergiesPair(stateA, currentA, lookaheadA, energy[0], stateB, currentB, lookaheadB,
                         energy[1]);
    judgeEnergies(stateA, energy[0], attackThreshold, attack[0], nextGroupCount[0],
                  nextGroupLength[0]);
    judgeEnergies(stateB, energy[1], attackThreshold, attack[1], nextGroupCount[1],
                  nextGroupLength[1]);
}

void nextWindowSequence(int32_t& windowSequence, int32_t& switchState, int32_t attack) {
    if (switchState == 0) {
        windowSequence = attack ? LONG_START_SEQUENCE : ONLY_LONG_SEQUENCE;
        switchState = attack ? 2 : 0;
    } else if (switchState == 2) {
        windowSequence = EIGHT_SHORT_SEQUENCE;
        switchState = attack ? 2 : 3;
    } else {
        windowSequence = attack ? EIGHT_SHORT_SEQUENCE : LONG_STOP_SEQUENCE;
        switchState = attack ? 2 : 0;
    }
}

}  // namespace aacout
