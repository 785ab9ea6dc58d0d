// The codebook trellis kernels (see coding/codebook_trellis.h).
#include "coding/codebook_trellis.h"

#include "coding/codebook_prices.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#include <emmintrin.h>
#endif

namespace aacout {

namespace {

using namespace band_prices;

// Bits of the band in every codebook from smallestCodebook(m) to 11 into
// cost[first .. 11]; m is the band's largest magnitude.
void priceBandScalar(const int32_t* q, int32_t width, int32_t m, int32_t* cost) {
    const PriceClass c = priceClass(m);
    if (c == ZERO_BAND) {
        priceZeroBand(width, cost);
    } else if (c == ESCAPE_BAND) {
        cost[11] = escapeBandBits(q, width);
    } else {
        LaneSums sums{0, 0, 0};
        addTupleLanes(c, q, 0, width, sums);
        storeLaneSums(c, sums, cost);
    }
}

void priceBandsScalar(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized,
                      const int32_t* bandMax, int32_t n) {
    for (int32_t b = 0; b < n; ++b) {
        const int32_t start = bandStart[b];
        t.first[b] = smallestCodebook(bandMax[b]);
        priceBandScalar(quantized + start, bandStart[b + 1] - start, bandMax[b], t.cost[b]);
    }
}

// For every band and codebook c, the cheapest path ending in c: the previous
// band's best value in c itself or, one switch penalty dearer, in any other
// codebook; among equal values the smallest previous codebook wins. The
// switch always comes from the previous band's smallest value (p1, the
// smallest codebook on ties): for c = p1 staying is cheaper than any switch,
// as the penalty is positive.
void runTrellisScalar(CodebookTrellis& t, int32_t n, int32_t penalty) {
    for (int32_t c = t.first[0]; c < CODEBOOK_COUNT; ++c) {
        t.best[0][c] = t.cost[0][c];
    }
    for (int32_t b = 1; b < n; ++b) {
        const int32_t* previous = t.best[b - 1];
        const int32_t lowest = t.first[b - 1];
        int32_t p1 = lowest;
        for (int32_t p = lowest + 1; p < CODEBOOK_COUNT; ++p) {
            p1 = previous[p] < previous[p1] ? p : p1;
        }
        const int32_t switched = previous[p1] + penalty;
        int32_t c = t.first[b];
        for (; c < lowest; ++c) {
            t.best[b][c] = switched + t.cost[b][c];
            t.from[b][c] = p1;
        }
        for (; c < CODEBOOK_COUNT; ++c) {
            const int32_t stay = previous[c];
            const bool keep = stay < switched || (stay == switched && c < p1);
            t.best[b][c] = (keep ? stay : switched) + t.cost[b][c];
            t.from[b][c] = keep ? c : p1;
        }
    }
}

#if AACOUT_SSE2
// The same trellis on whole rows of twelve codebooks, three SSE2 vectors per
// row: entries below a band's smallest codebook hold UNREACHABLE, which is
// above every path value, so that neither the choice of p1 (the first
// smallest value) nor the stay-or-switch test can pick them, exactly as the
// scalar loops that never look at them.
//
// The path values need only the smallest previous value: staying or switching
// gives min(stay, switched) either way (on equal values both are the same
// number), so the chain from row to row runs through vector minima alone and
// p1, which only picks the predecessor, stays off it. The row is carried in
// registers.
constexpr int32_t UNREACHABLE = 0x3FFFFFFF;

inline __m128i minimum(__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

void runTrellisSse2(CodebookTrellis& t, int32_t n, int32_t penalty) {
    const __m128i unreachable = _mm_set1_epi32(UNREACHABLE);
    const __m128i lanes[3] = {_mm_setr_epi32(0, 1, 2, 3), _mm_setr_epi32(4, 5, 6, 7),
                              _mm_setr_epi32(8, 9, 10, 11)};
    const __m128i step = _mm_set1_epi32(penalty);
    auto below = [&](int32_t first, int32_t v) { return _mm_cmpgt_epi32(_mm_set1_epi32(first), lanes[v]); };
    __m128i row[3];
    for (int32_t v = 0; v < 3; ++v) {
        const __m128i cost = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cost[0] + 4 * v));
        row[v] = select(below(t.first[0], v), unreachable, cost);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.best[0] + 4 * v), row[v]);
    }
    for (int32_t b = 1; b < n; ++b) {
        // The smallest value of the previous row, in every lane.
        __m128i low = minimum(minimum(row[0], row[1]), row[2]);
        low = minimum(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
        low = minimum(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i switched = _mm_add_epi32(low, step);
        // p1: the first codebook holding it.
        int32_t equal = 0;
        for (int32_t v = 0; v < 3; ++v)
            equal |= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(row[v], low))) << (4 * v);
        const __m128i from1 = _mm_set1_epi32(__builtin_ctz(static_cast<uint32_t>(equal)));
        for (int32_t v = 0; v < 3; ++v) {
            const __m128i keep = _mm_or_si128(
                _mm_cmplt_epi32(row[v], switched),
                _mm_and_si128(_mm_cmpeq_epi32(row[v], switched), _mm_cmplt_epi32(lanes[v], from1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t.from[b] + 4 * v), select(keep, lanes[v], from1));
            const __m128i cost = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cost[b] + 4 * v));
            row[v] = select(below(t.first[b], v), unreachable,
                            _mm_add_epi32(minimum(row[v], switched), cost));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t.best[b] + 4 * v), row[v]);
        }
    }
}
#endif

}  // namespace

void initNoiselessKernels(NoiselessKernels& kernels, const CpuFeatures& cpu) {
    kernels.runTrellis = runTrellisScalar;
    kernels.priceBands = priceBandsScalar;
#if AACOUT_SSE2
    if (cpu.sse2 != 0) kernels.runTrellis = runTrellisSse2;
#endif
#if AACOUT_AVX
    if (cpu.avx2 != 0) kernels.priceBands = priceBandsAvx2;
#endif
#if !AACOUT_SSE2
    (void)cpu;
#endif
}

}  // namespace aacout
