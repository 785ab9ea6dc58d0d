// The vector bodies of the parametric stereo hybrid filters and downmix,
// written once for any lane width: the SSE2 kernels (ps_analysis.cpp) and the
// AVX kernels (ps_kernels_avx.cpp, built with -mavx) instantiate them with
// their lane type (Sse2Lanes of simd/sse2_lanes.h, AvxLanes of simd/avx_lanes.h).
// Included by those two files only, each with internal
// linkage, so that no AVX code reaches the rest of the library. Lanes run
// over independent outputs (QMF slots, sample pairs); every lane performs the
// float operations of the scalar references in their order.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "ps/ps_analysis.h"
#include "ps/ps_tables.h"
#include "simd/simd.h"

namespace aacout {

// The scalar reference downmix (ps_analysis.cpp), for the pairs after the
// last full vector.
void psDownmixRowScalar(const float* lr, const float* li, const float* rr, const float* ri, float* outRe, float* outIm,
                        float* sums, int32_t count);

namespace {

// f(std::integral_constant<int32_t, I>) for I = 0..N-1, written out, so that
// each call can choose its form at compile time.
template <int32_t... I, class F>
inline void forEachTap(std::integer_sequence<int32_t, I...>, F&& f) {
    (f(std::integral_constant<int32_t, I>{}), ...);
}

// PsKernels::hybridFilter with WIDTH slots n..n+WIDTH-1 per vector; the taps
// i run in the scalar order. The windowed inputs g[i] x[n+i], the same for
// every output q, are formed once.
//
// Terms known to be zero are not added: an accumulator starts at +0 and so is
// never -0 (a sum is -0 only when both operands are), and adding a zero of
// either sign to it leaves it as it is; a zero product added to a non-zero
// one leaves that as it is. The samples are finite (16-bit PCM through
// finite filters), so a zero factor makes a zero product. The tables hold the
// zeros and ones used here (tests/ps/tables_test.cpp).
//
// Complex modulation: output 7 - q has the cosines of output q and the
// negated sines (pi (15 - 2q) t / 8 = 2 pi t - pi (2q + 1) t / 8), so its
// terms a c + b (-s) and b c - a (-s) are exactly a c - b s and b c + a s,
// from the four products of output q. At t = +-4 (taps 2 and 10) the cosine
// is 0, so the terms are b s and -a s; at t = 0 (tap 6) the cosine is 1 and
// the sine 0, so the terms are a and b.
//
// Real modulation (PS_HYBRID_PROTOTYPE_2, zero at even t other than 0):
// m = +1 for q = 0 and (-1)^t for q = 1, w m = w or -w; the zero taps are
// left out. Another prototype takes every tap.
template <class L>
void hybridFilterVector(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                        float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation,
                        const float* prototype) {
    using V = typename L::Vector;
    constexpr int32_t TAPS = 13;
    constexpr int32_t VECTORS = PS_SLOTS / L::WIDTH;
    const bool twoBandPrototype = complexModulation == 0 && prototype == PS_HYBRID_PROTOTYPE_2;
    V windowedRe[TAPS][VECTORS];
    V windowedIm[TAPS][VECTORS];
    for (int32_t i = 0; i < TAPS; ++i) {
        if (twoBandPrototype && (i & 1) == 0 && i != 6) continue;  // not read
        const V gi = L::broadcast(prototype[i]);
        for (int32_t v = 0; v < VECTORS; ++v) {
            windowedRe[i][v] = L::mul(gi, L::load(workReal + L::WIDTH * v + i));
            windowedIm[i][v] = L::mul(gi, L::load(workImag + L::WIDTH * v + i));
        }
    }
    if (complexModulation != 0) {
        for (int32_t q = 0; q < 4; ++q) {
            const float* c = PS_HYBRID_MOD8_COS + TAPS * q;
            const float* s = PS_HYBRID_MOD8_SIN + TAPS * q;
            for (int32_t v = 0; v < VECTORS; ++v) {
                V accRe = L::zero(), accIm = L::zero();
                V mirrorRe = L::zero(), mirrorIm = L::zero();
                forEachTap(std::make_integer_sequence<int32_t, TAPS>(), [&](auto tap) {
                    constexpr int32_t i = decltype(tap)::value;
                    const V a = windowedRe[i][v];
                    const V b = windowedIm[i][v];
                    if constexpr (i == 6) {
                        accRe = L::add(accRe, a);
                        accIm = L::add(accIm, b);
                        mirrorRe = L::add(mirrorRe, a);
                        mirrorIm = L::add(mirrorIm, b);
                    } else if constexpr (i == 2 || i == 10) {
                        const V si = L::broadcast(s[i]);
                        const V bs = L::mul(b, si), as = L::mul(a, si);
                        accRe = L::add(accRe, bs);
                        accIm = L::sub(accIm, as);
                        mirrorRe = L::sub(mirrorRe, bs);
                        mirrorIm = L::add(mirrorIm, as);
                    } else {
                        const V ci = L::broadcast(c[i]);
                        const V si = L::broadcast(s[i]);
                        const V ac = L::mul(a, ci), bs = L::mul(b, si);
                        const V bc = L::mul(b, ci), as = L::mul(a, si);
                        accRe = L::add(accRe, L::add(ac, bs));
                        accIm = L::add(accIm, L::sub(bc, as));
                        mirrorRe = L::add(mirrorRe, L::sub(ac, bs));
                        mirrorIm = L::add(mirrorIm, L::add(bc, as));
                    }
                });
                L::store(outReal[q] + L::WIDTH * v, accRe);
                L::store(outImag[q] + L::WIDTH * v, accIm);
                L::store(outReal[7 - q] + L::WIDTH * v, mirrorRe);
                L::store(outImag[7 - q] + L::WIDTH * v, mirrorIm);
            }
        }
        return;
    }
    for (int32_t v = 0; v < VECTORS; ++v) {
        V re0 = L::zero(), im0 = L::zero(), re1 = L::zero(), im1 = L::zero();
        forEachTap(std::make_integer_sequence<int32_t, TAPS>(), [&](auto tap) {
            constexpr int32_t i = decltype(tap)::value;
            if (twoBandPrototype && (i & 1) == 0 && i != 6) return;
            // cos(pi q (i - 6)): +1 for q = 0; for q = 1, +1 at even i, -1 at odd i.
            const V wr = windowedRe[i][v];
            const V wi = windowedIm[i][v];
            re0 = L::add(re0, wr);
            im0 = L::add(im0, wi);
            if constexpr ((i & 1) == 0) {
                re1 = L::add(re1, wr);
                im1 = L::add(im1, wi);
            } else {
                re1 = L::sub(re1, wr);
                im1 = L::sub(im1, wi);
            }
        });
        L::store(outReal[0] + L::WIDTH * v, re0);
        L::store(outImag[0] + L::WIDTH * v, im0);
        if (splitCount > 1) {
            L::store(outReal[1] + L::WIDTH * v, re1);
            L::store(outImag[1] + L::WIDTH * v, im1);
        }
    }
}

// PsKernels::downmixRow with WIDTH pairs per vector; the gain's branch becomes
// a lane selection, and the four products of the pairs are stored as groups.
template <class L>
void downmixRowVector(const float* lr, const float* li, const float* rr, const float* ri, float* outRe, float* outIm,
                      float* sums, int32_t count) {
    using V = typename L::Vector;
    const V half = L::broadcast(0.5f);
    const V bias = L::broadcast(0.0001f);
    const V eight = L::broadcast(8.0f);
    const V two = L::broadcast(2.0f);
    int32_t k = 0;
    for (; k + L::WIDTH <= count; k += L::WIDTH) {
        const V a = L::load(lr + k), b = L::load(li + k);
        const V c = L::load(rr + k), d = L::load(ri + k);
        const V left = L::add(L::mul(a, a), L::mul(b, b));
        const V right = L::add(L::mul(c, c), L::mul(d, d));
        const V cross = L::add(L::mul(a, c), L::mul(b, d));
        const V quadrature = L::sub(L::mul(a, d), L::mul(b, c));
        const V p = L::add(L::mul(L::add(left, right), half), bias);
        const V x = L::add(cross, p);
        const V root = L::sqrt(L::div(L::mul(half, p), x));
        const V g = L::selectLessEqual(p, L::mul(eight, x), root, two);
        L::store(outRe + k, L::mul(L::add(a, c), g));
        L::store(outIm + k, L::mul(L::add(b, d), g));
        L::storeGroups(sums + 4 * k, left, right, cross, quadrature);
    }
    psDownmixRowScalar(lr + k, li + k, rr + k, ri + k, outRe + k, outIm + k, sums + 4 * k, count - k);
}

}  // namespace
}  // namespace aacout
