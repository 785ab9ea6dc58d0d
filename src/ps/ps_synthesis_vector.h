// The vector body of the 32-band synthesis of the parametric stereo downmix,
// written once for any lane width: the SSE2 kernel (ps_synthesis.cpp) and the
// AVX kernel (ps_kernels_avx.cpp, built with -mavx) instantiate it with their
// lane type (Sse2Lanes of simd/sse2_lanes.h, AvxLanes of simd/avx_lanes.h),
// whose values are also the slots of the DCT-IVs. Included by those two files only, with
// internal linkage, so that no AVX code reaches the rest of the library.
#pragma once
#include <cstdint>
#include <cstring>

#include "ps/ps_dct4.h"
#include "ps/ps_synthesis.h"
#include "common/qmf_prototype.h"
#include "simd/simd.h"

namespace aacout {
namespace {

// The 32 calls of qmfSynthesisSlot32 with the state run on into one array
// (slot s's state starts 64 floats before slot s - 1's), so nothing is
// shifted per slot: the matrixing of WIDTH slots at a time (one per lane, in
// values of L), then the windowed sums across the 32 outputs (WIDTH per vector),
// each in the scalar order. UNROLLED chooses the form of the DCT-IVs.
template <class L, bool UNROLLED>
inline void synthesizeDownmixVector(float* state, float* output, const float* qmfReal, const float* qmfImag) {
    using V = typename L::Vector;
    constexpr int32_t W = L::WIDTH;
    constexpr int32_t SLOTS = 32;
    constexpr int32_t KEPT = SYN_STATE - SYN_SHIFT;
    alignas(sizeof(V)) float line[SYN_SHIFT * SLOTS + KEPT];
    std::memcpy(line + SYN_SHIFT * SLOTS, state, sizeof(float) * KEPT);
    auto slotState = [&](int32_t s) { return line + SYN_SHIFT * (SLOTS - 1 - s); };
    for (int32_t s0 = 0; s0 < SLOTS; s0 += W) {
        L re[SYN_BANDS], im[SYN_BANDS], v[64];
        for (int32_t i = 0; i < SYN_BANDS; i += W) {
            V r[W], m[W];
            for (int32_t a = 0; a < W; ++a) {
                r[a] = L::load(qmfReal + 64 * (s0 + a) + i);
                m[a] = L::load(qmfImag + 64 * (s0 + a) + i);
            }
            L::transpose(r);
            L::transpose(m);
            for (int32_t a = 0; a < W; ++a) {
                re[i + a].v = r[a];
                im[i + a].v = m[a];
            }
        }
        matrixSlot<UNROLLED>(v, re, im);
        for (int32_t i = 0; i < 64; i += W) {
            // Both loops unrolled early, so that the rows stay in registers
            // through the transpose (left to the late unrolling, they went
            // through the stack).
            V r[W];
#pragma GCC unroll 8
            for (int32_t a = 0; a < W; ++a) r[a] = v[i + a].v;
            L::transpose(r);
#pragma GCC unroll 8
            for (int32_t a = 0; a < W; ++a) L::store(slotState(s0 + a) + i, r[a]);
        }
    }
    // Window coefficients of qmfSynthesisSlot32, gathered per output:
    // window[n][half][k] = c[2 (64 n + 32 half + k)], the even-indexed
    // prototype values in order, four at a time.
    alignas(sizeof(V)) float window[5][2][SYN_BANDS];
    for (int32_t i = 0; i < 5 * 2 * SYN_BANDS; i += 4) {
        const __m128 low = _mm_loadu_ps(QmfPrototype + 2 * i);
        const __m128 high = _mm_loadu_ps(QmfPrototype + 2 * i + 4);
        _mm_store_ps(&window[0][0][0] + i, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    for (int32_t s = 0; s < SLOTS; ++s) {
        const float* st = slotState(s);
        for (int32_t k = 0; k < SYN_BANDS; k += W) {
            // The ten terms written out, added in the same order, starting
            // from zero as the scalar sum (the slot states start at multiples
            // of 64 floats of the aligned line).
            auto term = [&](int32_t n, int32_t half) {
                return L::mul(L::loadAligned(st + 128 * n + 96 * half + k), L::loadAligned(window[n][half] + k));
            };
            V sum = L::add(L::zero(), term(0, 0));
            sum = L::add(sum, term(0, 1));
            sum = L::add(sum, term(1, 0));
            sum = L::add(sum, term(1, 1));
            sum = L::add(sum, term(2, 0));
            sum = L::add(sum, term(2, 1));
            sum = L::add(sum, term(3, 0));
            sum = L::add(sum, term(3, 1));
            sum = L::add(sum, term(4, 0));
            sum = L::add(sum, term(4, 1));
            L::store(output + 32 * s + k, sum);
        }
    }
    std::memcpy(state, line, sizeof(float) * SYN_STATE);
}

}  // namespace
}  // namespace aacout
