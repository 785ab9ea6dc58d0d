// The AVX kernels of the transient detector's high-pass filter: the
// feed-forward part eight samples at a time; a pair's recursions as in the
// SSE2 form (analysis/transient_filter.h), one channel's with its block
// energies summed in eight lanes. This file alone is compiled with -mavx
// (see CMakeLists.txt) and runs only where the processor and the system
// support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "analysis/transient_filter.h"
#  include "simd/avx_lanes.h"

namespace aacout {

namespace {

using namespace transient_filter;

static_assert(CURRENT_PART % 8 == 0 && SEGMENT % 8 == 0, "the split falls between vectors");

// recurseBlocks with the squares summed in eight lanes, one per block: the
// recursion stores y block-interleaved (sample i of block b at 8 i + b), then
// each lane adds its block's squares in sample order from ENERGY_BIAS.
float recurseBlocksAvx(const float* difference, float yPrev, float (&energy)[8]) {
    alignas(32) float interleaved[SEGMENT];
    for (int b = 0; b < TRANSIENT_BLOCKS; ++b) {
        const float* d = difference + b * BLOCK_LENGTH;
        float* y = interleaved + b;
        auto step = [&yPrev, &d, &y](int i) {
            yPrev = d[i] + HP_FEEDBACK * yPrev;
            y[TRANSIENT_BLOCKS * i] = yPrev;
        };
        for (int i = 0; i < BLOCK_LENGTH; i += 8, d += 8, y += 8 * TRANSIENT_BLOCKS) {
            step(0);
            step(1);
            step(2);
            step(3);
            step(4);
            step(5);
            step(6);
            step(7);
        }
    }
    __m256 sum = _mm256_set1_ps(ENERGY_BIAS);
    auto add = [&sum](const float* y) {
        const __m256 v = _mm256_load_ps(y);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(v, v));
    };
    for (int i = 0; i < BLOCK_LENGTH; i += 4) {
        const float* y = interleaved + TRANSIENT_BLOCKS * i;
        add(y);
        add(y + TRANSIENT_BLOCKS);
        add(y + 2 * TRANSIENT_BLOCKS);
        add(y + 3 * TRANSIENT_BLOCKS);
    }
    _mm256_storeu_ps(energy, sum);
    return yPrev;
}

}  // namespace

// Eight samples a step (transient_filter.h), the recursion as recurseBlocksAvx.
__attribute__((flatten)) void highPassAvx(TransientState& state, const float* currentBlock, const float* lookaheadBlock,
                                          float (&energy)[8]) {
    highPassVector<AvxLanes, recurseBlocksAvx>(state, currentBlock, lookaheadBlock, energy);
}

__attribute__((flatten)) void highPassPairAvx(TransientState& stateA, TransientState& stateB, const float* currentA,
                                              const float* lookaheadA, const float* currentB, const float* lookaheadB,
                                              float (&energy)[2][8]) {
    highPassPairVector<AvxLanes>(stateA, stateB, currentA, lookaheadA, currentB, lookaheadB, energy);
}

}  // namespace aacout
#endif
