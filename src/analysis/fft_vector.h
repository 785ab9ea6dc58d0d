// The FFT stages of the vector transform kernels, written once for any lane
// width: the SSE2 kernels (transform_kernels.cpp) and the AVX kernels
// (transform_kernels_avx.cpp, built with -mavx) instantiate them with their
// lane type (Sse2Lanes of simd/sse2_lanes.h, AvxLanes of simd/avx_lanes.h), WIDTH / 2
// interleaved (re, im) values per vector. Included by those two files only,
// with internal linkage, so that no AVX code reaches the rest of the library.
#pragma once
#include <cstdint>

#include "analysis/filterbank.h"
#include "simd/simd.h"

namespace aacout {
namespace {

// The rotation of interleaved (re, im) values h by their twiddles, with
// w = (wr, wr, ..) and v = (-wi, wi, ..) (TransformTables::fftStageLanes):
// h w + swap(h) v is (wr hr - wi hi, wr hi + wi hr) per value, as x + (-y)
// is x - y exactly.
template <class L>
inline typename L::Vector twiddledLanes(typename L::Vector h, typename L::Vector w, typename L::Vector v) {
    return L::add(L::mul(h, w), L::mul(L::swapPairs(h), v));
}

// One radix-2 stage of span >= WIDTH: butterflies k .. k + WIDTH / 2 - 1 of
// every block at once, (lo, hi) <- (lo + t, lo - t), t the rotation of hi.
template <class L>
__attribute__((always_inline)) inline void fftStageBlocks(float* data, int32_t M, int32_t span,
                                                          const TransformTables& tables) {
    using V = typename L::Vector;
    const int32_t half = span / 2;
    const float* wl = tables.fftStageLanes[0] + 2 * (half - 1);
    const float* vl = tables.fftStageLanes[1] + 2 * (half - 1);
    for (int32_t base = 0; base < M; base += span) {
        float* lo = data + 2 * base;
        float* hi = data + 2 * (base + half);
        for (int32_t k = 0; k < half; k += L::WIDTH / 2) {
            const V l = L::load(lo + 2 * k);
            const V t = twiddledLanes<L>(L::load(hi + 2 * k), L::load(wl + 2 * k), L::load(vl + 2 * k));
            L::store(hi + 2 * k, L::sub(l, t));
            L::store(lo + 2 * k, L::add(l, t));
        }
    }
}

// Within a block of 2 span values, quarter q holds the values q H .. q H + H - 1
// (H = span / 2). The first stage pairs quarters 0-1 and 2-3 with twiddle k,
// the second 0-2 with twiddle k and 1-3 with twiddle H + k; the values of
// butterfly k never meet another k, so both stages run on them in registers
// with the operations of fftStageBlocks. span >= WIDTH.
template <class L>
__attribute__((always_inline)) inline void fftStagePairBlocks(float* data, int32_t M, int32_t span,
                                                              const TransformTables& tables) {
    using V = typename L::Vector;
    const int32_t half = span / 2;
    const float* wl = tables.fftStageLanes[0] + 2 * (half - 1);
    const float* vl = tables.fftStageLanes[1] + 2 * (half - 1);
    const float* wl2 = tables.fftStageLanes[0] + 2 * (span - 1);
    const float* vl2 = tables.fftStageLanes[1] + 2 * (span - 1);
    for (int32_t base = 0; base < M; base += 2 * span) {
        float* q0 = data + 2 * base;
        float* q1 = q0 + 2 * half;
        float* q2 = q0 + 2 * span;
        float* q3 = q2 + 2 * half;
        for (int32_t k = 0; k < half; k += L::WIDTH / 2) {
            const V w = L::load(wl + 2 * k), v = L::load(vl + 2 * k);
            const V x0 = L::load(q0 + 2 * k), x2 = L::load(q2 + 2 * k);
            const V t1 = twiddledLanes<L>(L::load(q1 + 2 * k), w, v);
            const V t3 = twiddledLanes<L>(L::load(q3 + 2 * k), w, v);
            const V y1 = L::sub(x0, t1), y0 = L::add(x0, t1);
            const V y3 = L::sub(x2, t3), y2 = L::add(x2, t3);
            const V t2 = twiddledLanes<L>(y2, L::load(wl2 + 2 * k), L::load(vl2 + 2 * k));
            const V u3 = twiddledLanes<L>(y3, L::load(wl2 + 2 * (half + k)), L::load(vl2 + 2 * (half + k)));
            L::store(q2 + 2 * k, L::sub(y0, t2));
            L::store(q0 + 2 * k, L::add(y0, t2));
            L::store(q3 + 2 * k, L::sub(y1, u3));
            L::store(q1 + 2 * k, L::add(y1, u3));
        }
    }
}

}  // namespace
}  // namespace aacout
