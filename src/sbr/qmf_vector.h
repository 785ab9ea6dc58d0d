// The vector body of the QMF analysis of a frame, written once for any lane
// width: the SSE2 kernel (qmf.cpp) and the AVX kernel (qmf_avx.cpp, built with
// -mavx) instantiate it with their lane type (Sse2Lanes of simd/sse2_lanes.h,
// AvxLanes of simd/avx_lanes.h), whose values are also the slots of the DCTs,
// each file bringing the scaleByTwiddle of its lane type (found by
// argument-dependent lookup, as from the DCT template of qmf_dct.h). Included
// by those two files only, with internal linkage, so that no AVX code
// reaches the rest of the library.
#pragma once
#include <cstdint>
#include <cstring>

#include "sbr/qmf.h"
#include "sbr/qmf_dct.h"
#include "common/qmf_prototype.h"
#include "simd/simd.h"

namespace aacout {
namespace {

// The butterflies of the top stage of the 64-point DCT-III for outputs
// k0..k0+WIDTH-1 (k0 < 32) and their mirrors 63-k, from g in y[0..31] and h
// in y[32..63], each turned from one slot per lane into one slot per row and
// stored in rows l0..l0+WIDTH-1 of `rows`; Negate flips the sign of the odd
// subbands (the sine sum of qmfAnalyzeSlot).
template <class L, bool Negate>
inline void storeTopButterflies(const L* y, int32_t k0, float (*rows)[QMF_BANDS], int32_t l0) {
    using V = typename L::Vector;
    constexpr int32_t W = L::WIDTH;
    V low[W], high[W];
    for (int32_t j = 0; j < W; ++j) {
        const int32_t k = k0 + j;
        const L scaled = scaleByTwiddle(y[32 + k], TWIDDLES<64>.value[k]);
        low[j] = (y[k] + scaled).v;
        high[W - 1 - j] = (y[k] - scaled).v;  // output 63 - k
    }
    L::transpose(low);
    L::transpose(high);
    const V signs = L::oddSigns();
    // (64 - W) kept one constant: the mirrors' addresses then share the
    // induction variable of the outputs' (otherwise a register more per row).
    for (int32_t j = 0; j < W; ++j) {
        L::store(rows[l0 + j] + k0, Negate ? L::bitXor(low[j], signs) : low[j]);
        L::store(rows[l0 + j] + (64 - W) - k0, Negate ? L::bitXor(high[j], signs) : high[j]);
    }
}

// The 32 slots of qmfAnalyzeSlot WIDTH at a time. The frame's input, newest
// first, runs on into the old delay line in one array, so slot l's delay line
// is a window into it and nothing is shifted per slot. The window and fold
// run across subbands (one slot per vector), the two DCT-IIIs across slots
// (one slot per lane, values of L); every lane sees the scalar operations in
// their order.
template <class L>
inline void qmfAnalyzeFrameVector(float* delayLine, const float* input, float (*Re)[QMF_BANDS],
                                  float (*Im)[QMF_BANDS]) {
    using V = typename L::Vector;
    constexpr int32_t W = L::WIDTH;
    constexpr int32_t FRAME = 64 * QMF_SLOTS;
    constexpr int32_t KEPT = QMF_DELAY_LENGTH - 64;
    alignas(sizeof(V)) float line[FRAME + KEPT];
    // The old delay line first; the newest 640 samples then go to the line
    // and, as the next frame's delay line, to delayLine in the same pass.
    std::memcpy(line + FRAME, delayLine, sizeof(float) * KEPT);
    auto reversed = [input](int32_t p) { return L::reverse(L::load(input + FRAME - W - p)); };
    static_assert(QMF_DELAY_LENGTH % (4 * W) == 0 && FRAME % (4 * W) == 0, "whole unrolled steps");
#pragma GCC unroll 4
    for (int32_t p = 0; p < QMF_DELAY_LENGTH; p += W) {
        const V r = reversed(p);
        L::storeAligned(line + p, r);
        L::store(delayLine + p, r);
    }
#pragma GCC unroll 4
    for (int32_t p = QMF_DELAY_LENGTH; p < FRAME; p += W) L::storeAligned(line + p, reversed(p));
    for (int32_t l0 = 0; l0 < QMF_SLOTS; l0 += W) {
        L u[128];
        static_assert(QMF_DELAY_LENGTH == 5 * 128, "five window taps per subband");
        for (int32_t n = 0; n < 128; n += W) {
            // The five prototype vectors serve all WIDTH slots; the taps are
            // summed in the scalar order.
            const float* c = QmfPrototype + n;
            const V c0 = L::load(c), c1 = L::load(c + 128), c2 = L::load(c + 256);
            const V c3 = L::load(c + 384), c4 = L::load(c + 512);
            const float* x = line + (FRAME - 64) - 64 * l0 + n;
            V s[W];
            for (int32_t j = 0; j < W; ++j) {
                const float* xj = x - 64 * j;
                V sum = L::mul(c0, L::load(xj));
                sum = L::add(sum, L::mul(c1, L::load(xj + 128)));
                sum = L::add(sum, L::mul(c2, L::load(xj + 256)));
                sum = L::add(sum, L::mul(c3, L::load(xj + 384)));
                s[j] = L::add(sum, L::mul(c4, L::load(xj + 512)));
            }
            L::transpose(s);
            for (int32_t j = 0; j < W; ++j) u[n + j].v = s[j];
        }
        // The cosine and sine folds both take the pair u[n], u[128-n]:
        // d[n] = u[n] - u[128-n], f[64-n] = u[n] + u[128-n].
        L d[64], f[64], re[64], t[64];
        d[0] = u[0];
        f[0] = u[64];
        auto fold = [&](int n) {
            const L a = u[n], b = u[128 - n];
            d[n] = a - b;
            f[64 - n] = a + b;
        };
        // Seven pairs a step with eight lanes; the four-lane loop runs as
        // the compiler chooses (each the faster form as measured).
        if constexpr (W == 8) {
#pragma GCC unroll 7
            for (int n = 1; n < 64; ++n) fold(n);
        } else {
            for (int n = 1; n < 64; ++n) fold(n);
        }
        Dct3<64, 1, L>::halves(d, re);
        Dct3<64, 1, L>::halves(f, t);
        for (int32_t k0 = 0; k0 < 32; k0 += W) {
            storeTopButterflies<L, false>(re, k0, Re, l0);
            storeTopButterflies<L, true>(t, k0, Im, l0);
        }
    }
}

}  // namespace
}  // namespace aacout
