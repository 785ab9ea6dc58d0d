// The transient detector's high-pass filter, shared by its scalar reference
// (transient.cpp) and its vector forms (transient.cpp, transient_avx.cpp):
// constants, the segment layout and the recursion of one channel. Every form
// runs, per channel, the float operations written here in this order.
#pragma once
#include <cstdint>

#include "analysis/transient.h"
#include "simd/simd.h"

namespace aacout {
namespace transient_filter {
// The helpers below are compiled into files built with -mavx/-mavx2 and into
// plain ones: an unnamed namespace gives each file its own copy, so that a
// copy with AVX instructions can never stand in for the plain one.
namespace {

constexpr int BLOCK_LENGTH = 128;
constexpr int SEGMENT_SPLIT = 576;  // segment = current[576..1023] + lookahead[0..575]
constexpr int CURRENT_PART = 1024 - SEGMENT_SPLIT;
constexpr int SEGMENT = TRANSIENT_BLOCKS * BLOCK_LENGTH;
constexpr float INPUT_SCALE = 3.051851e-5f;  // 1/32767 as float32
constexpr float HP_GAIN = 0.7548f;
constexpr float HP_FEEDBACK = 0.5095f;
constexpr float STATE_FLUSH = 1e-10f;
constexpr float ENERGY_BIAS = 1e-6f;

// Sample s of the segment, 0 <= s < SEGMENT.
inline float segmentSample(const float* currentBlock, const float* lookaheadBlock, int s) {
    return s < CURRENT_PART ? currentBlock[SEGMENT_SPLIT + s] : lookaheadBlock[s - CURRENT_PART];
}

// The gained input HP_GAIN (x INPUT_SCALE) of a raw sample.
inline float gained(float x) {
    return HP_GAIN * (x * INPUT_SCALE);
}

// The differences of the first `width` samples of each side of the split,
// whose older samples lie in the state (s = 0: its last scaled input) or in
// the other block (s = CURRENT_PART), into out[stride s]: the positions
// before the first full vector of each side, which the vector forms compute
// one by one.
inline void edgeDifferences(float lastInput, const float* currentBlock, const float* lookaheadBlock, int width,
                            float* out, int stride) {
    const float* x = currentBlock + SEGMENT_SPLIT;
    out[0] = gained(x[0]) - HP_GAIN * lastInput;
    for (int s = 1; s < width; ++s) out[stride * s] = gained(x[s]) - gained(x[s - 1]);
    float* o = out + stride * CURRENT_PART;
    o[0] = gained(lookaheadBlock[0]) - gained(currentBlock[1023]);
    for (int s = 1; s < width; ++s) o[stride * s] = gained(lookaheadBlock[s]) - gained(lookaheadBlock[s - 1]);
}

// The filter state kept for the next run: values at or below STATE_FLUSH in
// magnitude are flushed to zero. (|v| without std::fabs, whose out-of-line
// copy in an unoptimised build with -mavx could serve the plain files.)
inline float flushed(float v) {
    return (v < 0.0f ? -v : v) <= STATE_FLUSH ? 0.0f : v;
}

// The recursion y = difference + HP_FEEDBACK yPrev over the segment's
// differences and the sum of y^2 per block of 128 (from ENERGY_BIAS), four
// samples per step; returns the last y.
inline float recurseBlocks(const float* difference, float yPrev, float (&energy)[8]) {
    for (int b = 0; b < TRANSIENT_BLOCKS; ++b) {
        const float* d = difference + b * BLOCK_LENGTH;
        float sum = ENERGY_BIAS;
        for (int i = 0; i < BLOCK_LENGTH; i += 4) {
            const float y0 = d[i] + HP_FEEDBACK * yPrev;
            sum += y0 * y0;
            const float y1 = d[i + 1] + HP_FEEDBACK * y0;
            sum += y1 * y1;
            const float y2 = d[i + 2] + HP_FEEDBACK * y1;
            sum += y2 * y2;
            const float y3 = d[i + 3] + HP_FEEDBACK * y2;
            sum += y3 * y3;
            yPrev = y3;
        }
        energy[b] = sum;
    }
    return yPrev;
}

#if AACOUT_SSE2

// The differences of two channels interleaved (A, B per sample): the two
// recursions of recurseBlocks in lanes 0 and 1 of one register (lanes 2 and 3
// stay zero), eight samples per step, then both states advanced as the
// scalar reference does.
inline void finishPair(const float* interleaved, TransientState& stateA, TransientState& stateB,
                       const float* lookaheadA, const float* lookaheadB, float (&energy)[2][8]) {
    const __m128 feedback = _mm_set1_ps(HP_FEEDBACK);
    __m128 y = _mm_setr_ps(stateA.hpY, stateB.hpY, 0.0f, 0.0f);
    auto step = [&feedback](__m128& y, __m128& sum, const float* pair) {
        const __m128 d = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)));
        y = _mm_add_ps(d, _mm_mul_ps(feedback, y));
        sum = _mm_add_ps(sum, _mm_mul_ps(y, y));
    };
    for (int b = 0; b < TRANSIENT_BLOCKS; ++b) {
        const float* d = interleaved + 2 * BLOCK_LENGTH * b;
        __m128 sum = _mm_set1_ps(ENERGY_BIAS);
        for (const float* pair = d; pair < d + 2 * BLOCK_LENGTH; pair += 16) {
            step(y, sum, pair);
            step(y, sum, pair + 2);
            step(y, sum, pair + 4);
            step(y, sum, pair + 6);
            step(y, sum, pair + 8);
            step(y, sum, pair + 10);
            step(y, sum, pair + 12);
            step(y, sum, pair + 14);
        }
        energy[0][b] = _mm_cvtss_f32(sum);
        energy[1][b] = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    stateA.hpX = flushed(lookaheadA[SEGMENT - 1 - CURRENT_PART] * INPUT_SCALE);
    stateB.hpX = flushed(lookaheadB[SEGMENT - 1 - CURRENT_PART] * INPUT_SCALE);
    stateA.hpY = flushed(_mm_cvtss_f32(y));
    stateB.hpY = flushed(_mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1))));
}

// The vector forms, written once over the lane type (Sse2Lanes of
// simd/simd.h in transient.cpp, AvxLanes of simd/avx_lanes.h in
// transient_avx.cpp; instantiated on those unnamed-namespace types, each
// copy stays in its file).

// The differences of segment samples s .. s + WIDTH - 1 (s >= 1, all on one
// side of the split) at x = &sample s: gained(x[s]) - gained(x[s - 1]).
template <class L>
inline typename L::Vector differencesVector(const float* x) {
    using V = typename L::Vector;
    const V gain = L::broadcast(HP_GAIN), scale = L::broadcast(INPUT_SCALE);
    const V newer = L::mul(gain, L::mul(L::load(x), scale));
    const V older = L::mul(gain, L::mul(L::load(x - 1), scale));
    return L::sub(newer, older);
}

// difference[s] of the segment WIDTH at a time, the first WIDTH of each side
// of the split (whose older sample lies in the state or the other block) one
// by one; then RECURSE (recurseBlocks or a vector form of it) and the state
// advanced as the scalar reference does.
template <class L, float (*RECURSE)(const float*, float, float (&)[8])>
inline void highPassVector(TransientState& state, const float* currentBlock, const float* lookaheadBlock,
                           float (&energy)[8]) {
    constexpr int W = L::WIDTH;
    float difference[SEGMENT];
    edgeDifferences(state.hpX, currentBlock, lookaheadBlock, W, difference, 1);
    for (int s = W; s < CURRENT_PART; s += W)
        L::store(difference + s, differencesVector<L>(currentBlock + SEGMENT_SPLIT + s));
    for (int s = CURRENT_PART + W; s < SEGMENT; s += W)
        L::store(difference + s, differencesVector<L>(lookaheadBlock + s - CURRENT_PART));
    const float yLast = RECURSE(difference, state.hpY, energy);
    state.hpX = flushed(lookaheadBlock[SEGMENT - 1 - CURRENT_PART] * INPUT_SCALE);
    state.hpY = flushed(yLast);
}

// The differences of two channels interleaved (A, B per sample), WIDTH
// samples of each at a time, then both recursions (finishPair).
template <class L>
inline void highPassPairVector(TransientState& stateA, TransientState& stateB, const float* currentA,
                               const float* lookaheadA, const float* currentB, const float* lookaheadB,
                               float (&energy)[2][8]) {
    constexpr int W = L::WIDTH;
    float interleaved[2 * SEGMENT];
    edgeDifferences(stateA.hpX, currentA, lookaheadA, W, interleaved, 2);
    edgeDifferences(stateB.hpX, currentB, lookaheadB, W, interleaved + 1, 2);
    for (int s = W; s < CURRENT_PART; s += W)
        L::storeInterleaved(interleaved + 2 * s, differencesVector<L>(currentA + SEGMENT_SPLIT + s),
                            differencesVector<L>(currentB + SEGMENT_SPLIT + s));
    for (int s = CURRENT_PART + W; s < SEGMENT; s += W)
        L::storeInterleaved(interleaved + 2 * s, differencesVector<L>(lookaheadA + s - CURRENT_PART),
                            differencesVector<L>(lookaheadB + s - CURRENT_PART));
    finishPair(interleaved, stateA, stateB, lookaheadA, lookaheadB, energy);
}

#endif

}  // namespace
}  // namespace transient_filter
}  // namespace aacout
