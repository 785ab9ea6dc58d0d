// The vector body of the codebook trellis (NoiselessKernels::runTrellis),
// written once for any lane type: a row of the twelve codebooks is WIDE
// vectors of L and then NARROW of the four-lane Sse2Lanes (SSE2: three of
// four lanes; AVX2: eight lanes, then four). Included by codebook_trellis.cpp
// and codebook_trellis_avx2.cpp only, with internal linkage, so that no AVX2
// code reaches the rest of the library.
#pragma once
#include <cstdint>

#include "coding/codebook_trellis.h"
#include "simd/simd.h"

#if AACOUT_SSE2
namespace aacout {
namespace {

// The scalar trellis (codebook_trellis.cpp) on whole rows carried in
// registers: entries below a band's smallest codebook hold UNREACHABLE,
// which is above every path value, so that neither the choice of p1 (the
// first smallest value) nor the minimum can pick them, exactly as the scalar
// loops that never look at them.
template <class L>
void runTrellisVector(CodebookTrellis& t, int32_t n, int32_t penalty) {
    using N = Sse2Lanes;
    constexpr int32_t WIDE = CODEBOOK_COUNT / L::WIDTH;
    constexpr int32_t NARROW = CODEBOOK_COUNT % L::WIDTH / N::WIDTH;
    static_assert(WIDE * L::WIDTH + NARROW * N::WIDTH == CODEBOOK_COUNT, "whole vectors per row");
    constexpr int32_t UNREACHABLE = 0x3FFFFFFF;
    typename L::Int wide[WIDE];
    typename N::Int narrow[NARROW > 0 ? NARROW : 1];
    // f(lanes, vector, first codebook) for every vector of the row.
    auto each = [&](auto&& f) {
        for (int32_t i = 0; i < WIDE; ++i) f(L{}, wide[i], L::WIDTH * i);
        if constexpr (NARROW > 0) {
            for (int32_t i = 0; i < NARROW; ++i) f(N{}, narrow[i], L::WIDTH * WIDE + N::WIDTH * i);
        }
    };
    each([&t](auto lanes, auto& row, int32_t c) {
        using V = decltype(lanes);
        const auto below = V::greaterInt(V::broadcastInt(t.first[0]), V::countingInt(c));
        row = V::selectInt(below, V::broadcastInt(UNREACHABLE), V::loadInt(t.cost[0] + c));
        V::storeInt(t.best[0] + c, row);
    });
    for (int32_t b = 1; b < n; ++b) {
        // The smallest value of the previous row, in every lane.
        __m128i low = N::broadcastInt(INT32_MAX);
        each([&low](auto lanes, auto& row, int32_t) { low = N::minInt(low, decltype(lanes)::foldMin(row)); });
        low = N::smallestEverywhere(low);
        // p1: the first codebook holding it.
        int32_t equal = 0;
        each([&](auto lanes, auto& row, int32_t c) {
            using V = decltype(lanes);
            equal |= V::equalBits(row, V::spread(low)) << c;
        });
        t.switchFrom[b] = __builtin_ctz(static_cast<uint32_t>(equal));
        const __m128i switched = N::addInt(low, N::broadcastInt(penalty));
        each([&t, b, switched](auto lanes, auto& row, int32_t c) {
            using V = decltype(lanes);
            const auto below = V::greaterInt(V::broadcastInt(t.first[b]), V::countingInt(c));
            const auto path = V::addInt(V::minInt(row, V::spread(switched)), V::loadInt(t.cost[b] + c));
            row = V::selectInt(below, V::broadcastInt(UNREACHABLE), path);
            V::storeInt(t.best[b] + c, row);
        });
    }
}

}  // namespace
}  // namespace aacout
#endif
