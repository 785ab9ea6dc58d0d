// The AVX kernels of the transient detector's high-pass filter: the
// feed-forward part eight samples at a time; a pair's recursions as in the
// SSE2 form (analysis/transient_filter.h), one channel's with its block
// energies summed in eight lanes. This file alone is compiled with -mavx
// (see CMakeLists.txt) and runs only where the processor and the system
// support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "analysis/transient_filter.h"

namespace aacout {

namespace {

using namespace transient_filter;

static_assert(CURRENT_PART % 8 == 0 && SEGMENT % 8 == 0, "the split falls between vectors");

// The differences of segment samples s .. s + 7 (s >= 1, all eight on one
// side of the split) at x = &sample s: gained(x[s]) - gained(x[s - 1]).
inline __m256 differencesAvx(const float* x) {
    const __m256 gain = _mm256_set1_ps(HP_GAIN), scale = _mm256_set1_ps(INPUT_SCALE);
    const __m256 newer = _mm256_mul_ps(gain, _mm256_mul_ps(_mm256_loadu_ps(x), scale));
    const __m256 older = _mm256_mul_ps(gain, _mm256_mul_ps(_mm256_loadu_ps(x - 1), scale));
    return _mm256_sub_ps(newer, older);
}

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

void highPassAvx(TransientState& state, const float* currentBlock, const float* lookaheadBlock,
                 float (&energy)[8]) {
    float difference[SEGMENT];
    edgeDifferences(state.hpX, currentBlock, lookaheadBlock, 8, difference, 1);
    for (int s = 8; s < CURRENT_PART; s += 8)
        _mm256_storeu_ps(difference + s, differencesAvx(currentBlock + SEGMENT_SPLIT + s));
    for (int s = CURRENT_PART + 8; s < SEGMENT; s += 8)
        _mm256_storeu_ps(difference + s, differencesAvx(lookaheadBlock + s - CURRENT_PART));
    const float yLast = recurseBlocksAvx(difference, state.hpY, energy);
    state.hpX = flushed(lookaheadBlock[SEGMENT - 1 - CURRENT_PART] * INPUT_SCALE);
    state.hpY = flushed(yLast);
}

// Interleaving eight samples of A and B: the unpacks pair samples 0, 1, 4, 5
// and 2, 3, 6, 7 within the 128-bit halves; the permutes put the halves in order.
void highPassPairAvx(TransientState& stateA, TransientState& stateB, const float* currentA,
                     const float* lookaheadA, const float* currentB, const float* lookaheadB,
                     float (&energy)[2][8]) {
    float interleaved[2 * SEGMENT];
    edgeDifferences(stateA.hpX, currentA, lookaheadA, 8, interleaved, 2);
    edgeDifferences(stateB.hpX, currentB, lookaheadB, 8, interleaved + 1, 2);
    auto store = [&interleaved](int s, __m256 a, __m256 b) {
        const __m256 low = _mm256_unpacklo_ps(a, b), high = _mm256_unpackhi_ps(a, b);
        _mm256_storeu_ps(interleaved + 2 * s, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(interleaved + 2 * s + 8, _mm256_permute2f128_ps(low, high, 0x31));
    };
    for (int s = 8; s < CURRENT_PART; s += 8)
        store(s, differencesAvx(currentA + SEGMENT_SPLIT + s), differencesAvx(currentB + SEGMENT_SPLIT + s));
    for (int s = CURRENT_PART + 8; s < SEGMENT; s += 8)
        store(s, differencesAvx(lookaheadA + s - CURRENT_PART), differencesAvx(lookaheadB + s - CURRENT_PART));
    finishPair(interleaved, stateA, stateB, lookaheadA, lookaheadB, energy);
}

}  // namespace aacout
#endif
