// Look-ahead transient detector and block-switching state machine of one channel.
#include "analysis/transient.h"

#include <cmath>

#include "analysis/transient_filter.h"
#include "common/window_sequence.h"
#include "simd/simd.h"

namespace aacout {

namespace {

using namespace transient_filter;

// The scalar reference: the differences of the segment (x[-1] the state's
// last scaled input), then the recursion. Each gained product is formed once
// and serves both as the newer and (one sample later) as the older term.
void highPassScalar(TransientState& state, const float* currentBlock, const float* lookaheadBlock, float (&energy)[8]) {
    float difference[SEGMENT];
    float older = HP_GAIN * state.hpX;
    for (int s = 0; s < SEGMENT; ++s) {
        const float newer = gained(segmentSample(currentBlock, lookaheadBlock, s));
        difference[s] = newer - older;
        older = newer;
    }
    const float yLast = recurseBlocks(difference, state.hpY, energy);
    state.hpX = flushed(lookaheadBlock[SEGMENT - 1 - CURRENT_PART] * INPUT_SCALE);
    state.hpY = flushed(yLast);
}

void highPassPairScalar(TransientState& stateA, TransientState& stateB, const float* currentA, const float* lookaheadA,
                        const float* currentB, const float* lookaheadB, float (&energy)[2][8]) {
    highPassScalar(stateA, currentA, lookaheadA, energy[0]);
    highPassScalar(stateB, currentB, lookaheadB, energy[1]);
}

#if AACOUT_SSE2

// Four samples a step (transient_filter.h).
__attribute__((flatten)) void highPassSse2(TransientState& state, const float* currentBlock,
                                           const float* lookaheadBlock, float (&energy)[8]) {
    highPassVector<Sse2Lanes, recurseBlocks>(state, currentBlock, lookaheadBlock, energy);
}

__attribute__((flatten)) void highPassPairSse2(TransientState& stateA, TransientState& stateB, const float* currentA,
                                               const float* lookaheadA, const float* currentB, const float* lookaheadB,
                                               float (&energy)[2][8]) {
    highPassPairVector<Sse2Lanes>(stateA, stateB, currentA, lookaheadA, currentB, lookaheadB, energy);
}

#endif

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
    constexpr double LAST_EXACT_STEP = 8388608.0;       // 2^23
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
    const float threshold = g <= LAST_EXACT_STEP ? static_cast<float>(g) : std::nextafter(top[2], INFINITY);
    groupCount = groupPass(ratio, threshold, groupLength);
}

namespace {

// The detector after the filter: block ratios, attack and grouping.
void judgeEnergies(TransientState& state, const float (&energy)[8], float attackThreshold, int32_t& attack,
                   int32_t& nextGroupCount, int32_t (&nextGroupLength)[8]) {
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
                     float attackThreshold, int32_t& attack, int32_t& nextGroupCount, int32_t (&nextGroupLength)[8],
                     const TransientKernels& kernels) {
    float energy[8];
    kernels.highPass(state, currentBlock, lookaheadBlock, energy);
    judgeEnergies(state, energy, attackThreshold, attack, nextGroupCount, nextGroupLength);
}

void detectTransientPair(TransientState& stateA, TransientState& stateB, const float* currentA, const float* lookaheadA,
                         const float* currentB, const float* lookaheadB, float attackThreshold, int32_t (&attack)[2],
                         int32_t (&nextGroupCount)[2], int32_t (&nextGroupLength)[2][8],
                         const TransientKernels& kernels) {
    float energy[2][8];
    kernels.highPassPair(stateA, stateB, currentA, lookaheadA, currentB, lookaheadB, energy);
    judgeEnergies(stateA, energy[0], attackThreshold, attack[0], nextGroupCount[0], nextGroupLength[0]);
    judgeEnergies(stateB, energy[1], attackThreshold, attack[1], nextGroupCount[1], nextGroupLength[1]);
}

void initTransientKernels(TransientKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.highPass = highPassScalar;
    kernels.highPassPair = highPassPairScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.highPass = highPassSse2;
        kernels.highPassPair = highPassPairSse2;
    }
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx) {
        kernels.highPass = highPassAvx;
        kernels.highPassPair = highPassPairAvx;
    }
#endif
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
