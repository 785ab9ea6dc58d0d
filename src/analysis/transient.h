// Look-ahead transient detector and block-switching state machine of one channel.
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

// Per-channel detector state, carried across frames for the life of the stream.
struct TransientState {
    float hpX;         // last scaled input of the high-pass filter
    float hpY;         // last output of the high-pass filter
    float lastEnergy;  // energy of block 7 of the previous run (0.0001 at creation)
};

constexpr int TRANSIENT_BLOCKS = 8;  // blocks of 128 samples per detector run
constexpr float TRANSIENT_ENERGY_FLOOR = 0.0001f;

// The high-pass filter of the detector, y = (HP_GAIN x - HP_GAIN xPrev) +
// HP_FEEDBACK yPrev on the input scaled by 1/32767, over the segment
// currentBlock[576..1023] followed by lookaheadBlock[0..575] (the second
// halves of the next frame's eight short windows): the sum of y^2 of each
// block of 128 samples, the filter state carried on. A scalar reference and
// SSE2 and AVX forms (two channels in the lanes of one register; the
// feed-forward part eight samples at a time): the same bits in every form.
struct TransientKernels {
    void (*highPass)(TransientState& state, const float* currentBlock, const float* lookaheadBlock, float (&energy)[8]);
    // Two channels (A, B) in one sweep, each exactly as highPass alone.
    void (*highPassPair)(TransientState& stateA, TransientState& stateB, const float* currentA, const float* lookaheadA,
                         const float* currentB, const float* lookaheadB, float (&energy)[2][8]);
};

// The scalar references from Scalar on, SSE2 from Sse2, AVX from Avx.
void initTransientKernels(TransientKernels& kernels, CpuLevel level);

// The AVX forms (transient_avx.cpp).
void highPassAvx(TransientState& state, const float* currentBlock, const float* lookaheadBlock, float (&energy)[8]);
void highPassPairAvx(TransientState& stateA, TransientState& stateB, const float* currentA, const float* lookaheadA,
                     const float* currentB, const float* lookaheadB, float (&energy)[2][8]);

// Runs the detector over the segment of currentBlock and lookaheadBlock.
// Writes the attack flag (0/1) and the grouping that the next frame uses if
// it is a short frame.
void detectTransient(TransientState& state, const float* currentBlock, const float* lookaheadBlock,
                     float attackThreshold, int32_t& attack, int32_t& nextGroupCount, int32_t (&nextGroupLength)[8],
                     const TransientKernels& kernels);

// detectTransient of two channels (A, then B) in one sweep; the same results.
void detectTransientPair(TransientState& stateA, TransientState& stateB, const float* currentA, const float* lookaheadA,
                         const float* currentB, const float* lookaheadB, float attackThreshold, int32_t (&attack)[2],
                         int32_t (&nextGroupCount)[2], int32_t (&nextGroupLength)[2][8],
                         const TransientKernels& kernels);

// Attack decision on the block energies and their ratios to the preceding block:
// 1 if the largest ratio of a block above the energy floor is strictly greater
// than the threshold.
int32_t detectAttack(const float (&energy)[8], const float (&ratio)[8], float attackThreshold);

// Groups the eight short windows by the energy ratios (ratios below 1 are
// inverted in place). Yields 1..3 groups whose lengths add up to 8; entries
// beyond the group count are 0.
void groupShortBlocks(float (&ratio)[8], int32_t& groupCount, int32_t (&groupLength)[8]);

// Block-switching state machine: from the channel's switchState (0 long, 2 short
// due, 3 stop due) and the attack flag, the sequence of this frame and the next state.
void nextWindowSequence(int32_t& windowSequence, int32_t& switchState, int32_t attack);

}  // namespace aacout
