// The AVX kernels of the transient detector's high-pass filter: the
// feed-forward part eight samples at a time, the recursion as in the SSE2
// form (analysis/transient_filter.h). This file alone is compiled with -mavx
// (see CMakeLists.txt) and runs only where the processor and the system
// support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "analysis/transient_filter.h"

namespace aacout {

namespace {

using namespace transient_filter;

// The positions before the first full vector of each side of the split.
constexpr int SCALAR_DIFFERENCES_8[16] = {0, 1, 2, 3, 4, 5, 6, 7,
                                          CURRENT_PART, CURRENT_PART + 1, CURRENT_PART + 2, CURRENT_PART + 3,
                                          CURRENT_PART + 4, CURRENT_PART + 5, CURRENT_PART + 6, CURRENT_PART + 7};
static_assert(CURRENT_PART % 8 == 0 && SEGMENT % 8 == 0, "the split falls between vectors");

// The differences of segment samples s .. s + 7 (s >= 1, all eight on one
// side of the split) at x = &sample s, as differenceAt forms them.
inline __m256 differencesAvx(const float* x) {
    const __m256 gain = _mm256_set1_ps(HP_GAIN), scale = _mm256_set1_ps(INPUT_SCALE);
    const __m256 newer = _mm256_mul_ps(gain, _mm256_mul_ps(_mm256_loadu_ps(x), scale));
    const __m256 older = _mm256_mul_ps(gain, _mm256_mul_ps(_mm256_loadu_ps(x - 1), scale));
    return _mm256_sub_ps(newer, older);
}

}  // namespace

void highPassAvx(TransientState& state, const float* currentBlock, const float* lookaheadBlock,
                 float (&energy)[8]) {
    float difference[SEGMENT];
    for (int s : SCALAR_DIFFERENCES_8) difference[s] = firstDifference(state.hpX, currentBlock, lookaheadBlock, s);
    for (int s = 8; s < CURRENT_PART; s += 8)
        _mm256_storeu_ps(difference + s, differencesAvx(currentBlock + SEGMENT_SPLIT + s));
    for (int s = CURRENT_PART + 8; s < SEGMENT; s += 8)
        _mm256_storeu_ps(difference + s, differencesAvx(lookaheadBlock + s - CURRENT_PART));
    const float yLast = recurseBlocks(difference, state.hpY, energy);
    state.hpX = flushed(lookaheadBlock[SEGMENT - 1 - CURRENT_PART] * INPUT_SCALE);
    state.hpY = flushed(yLast);
}

// Interleaving eight samples of A and B: the unpacks pair samples 0, 1, 4, 5
// and 2, 3, 6, 7 within the 128-bit halves; the permutes put the halves in order.
void highPassPairAvx(TransientState& stateA, TransientState& stateB, const float* currentA,
                     const float* lookaheadA, const float* currentB, const float* lookaheadB,
                     float (&energy)[2][8]) {
    float interleaved[2 * SEGMENT];
    for (int s : SCALAR_DIFFERENCES_8) {
        interleaved[2 * s] = firstDifference(stateA.hpX, currentA, lookaheadA, s);
        interleaved[2 * s + 1] = firstDifference(stateB.hpX, currentB, lookaheadB, s);
    }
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
