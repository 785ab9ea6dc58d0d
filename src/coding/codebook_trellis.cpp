// The codebook trellis kernels (see coding/codebook_trellis.h).
#include "coding/codebook_trellis.h"

#include "coding/codebook_prices.h"
#include "coding/trellis_vector.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#  include <emmintrin.h>
#endif

namespace aacout {

namespace {

using namespace band_prices;

// The scalar band pricer: the bits of a band in every codebook from
// smallestCodebook(m) to 11 from the lane words of its tuples.
struct ScalarPricer {
    static void zeroBand(int32_t width, int32_t* cost) { priceZeroBand(width, cost); }
    template <PriceClass C>
    static void band(const int32_t* q, int32_t width, int32_t* cost) {
        LaneSums sums{0, 0, 0};
        addTupleLanes(C, q, 0, width, sums);
        storeLaneSums(C, sums, cost);
    }
};

void priceBandsScalar(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized, const int32_t* bandMax,
                      int32_t n) {
    priceBandsWith<ScalarPricer>(t, bandStart, quantized, bandMax, n);
}

// For every band and codebook c, the cheapest path ending in c: the previous
// band's best value in c itself or, one switch penalty dearer, in any other
// codebook; among equal values the smallest previous codebook wins. The
// switch always comes from the previous band's smallest value (p1, the
// smallest codebook on ties): for c = p1 staying is cheaper than any switch,
// as the penalty is positive. Staying or switching gives min(stay, switched)
// either way (on equal values both are the same number), so the path values
// need only the smallest previous value; p1 only names the predecessor.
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
        t.switchFrom[b] = p1;
        const int32_t switched = previous[p1] + penalty;
        int32_t c = t.first[b];
        for (; c < lowest; ++c) {
            t.best[b][c] = switched + t.cost[b][c];
        }
        for (; c < CODEBOOK_COUNT; ++c) {
            const int32_t stay = previous[c];
            t.best[b][c] = (stay < switched ? stay : switched) + t.cost[b][c];
        }
    }
}

#if AACOUT_SSE2
// The trellis on rows of three vectors of four codebooks (trellis_vector.h).
void runTrellisSse2(CodebookTrellis& t, int32_t n, int32_t penalty) {
    runTrellisVector<Sse2Lanes>(t, n, penalty);
}

inline __m128i row(const uint16_t (*table)[8], int32_t byteOffset) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(table) + byteOffset));
}

// Absolute values of 16-bit lanes (SSE2 has no pabsw).
inline __m128i magnitudes(__m128i p) {
    return _mm_max_epi16(p, _mm_sub_epi16(_mm_setzero_si128(), p));
}

// Byte offsets 16 (w0 q0 + q1) + base of the pairs of eight 16-bit values (in
// the even 16-bit lanes of the result).
inline __m128i pairOffsets(__m128i p, int16_t w0, int32_t base) {
    return _mm_add_epi32(_mm_madd_epi16(p, _mm_set1_epi32((16 << 16) | static_cast<uint16_t>(16 * w0))),
                         _mm_set1_epi32(base));
}

// Byte offsets 16 (27 t0 + 9 t1 + 3 t2 + t3) + base of the two quads of
// eight 16-bit values (in 16-bit lanes 0 and 2 of the result).
inline __m128i quadOffsets(__m128i p, int32_t base) {
    const __m128i halves = _mm_madd_epi16(p, _mm_setr_epi16(432, 144, 48, 16, 432, 144, 48, 16));
    const __m128i quads = _mm_madd_epi16(_mm_packs_epi32(halves, halves), _mm_set1_epi16(1));
    return _mm_add_epi32(quads, _mm_set1_epi32(base));
}

// Lines k .. k + 7 (or the four of a band's last step, twice) as 16-bit values.
inline __m128i eightLines(const int32_t* q) {
    return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4)));
}
inline __m128i fourLines(const int32_t* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return _mm_packs_epi32(v, v);
}

// Adds the rows of `pairs` pairs (2 or 4) from the offsets o to sum.
inline void addPairRows(const uint16_t (*table)[8], __m128i o, int32_t pairs, __m128i& sum) {
    sum = _mm_add_epi16(sum, row(table, _mm_extract_epi16(o, 0)));
    sum = _mm_add_epi16(sum, row(table, _mm_extract_epi16(o, 2)));
    if (pairs == 4) {
        sum = _mm_add_epi16(sum, row(table, _mm_extract_epi16(o, 4)));
        sum = _mm_add_epi16(sum, row(table, _mm_extract_epi16(o, 6)));
    }
}

// Books 4..11 from the pair sums, then, WITH_QUADS, 0..4 from the quad sums
// (the lanes below a band's smallest codebook are don't-cares).
template <bool WITH_QUADS>
inline void storeRowSums(__m128i quads, __m128i pairs, int32_t* cost) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cost + 4), _mm_unpacklo_epi16(pairs, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cost + 8), _mm_unpackhi_epi16(pairs, zero));
    if constexpr (WITH_QUADS) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cost), _mm_unpacklo_epi16(quads, zero));
        cost[4] = _mm_extract_epi16(quads, 4);
    }
}

// Sums of the band's rows: quads books 0..7, pairs books 4..11.
template <PriceClass C>
void priceBandRows(const int32_t* q, int32_t width, int32_t* cost) {
    __m128i quads = _mm_setzero_si128(), pairs = quads;
    for (int32_t k = 0; k < width; k += 8) {
        const bool four = k + 8 > width;  // the band's last 4 lines
        const __m128i p = four ? fourLines(q + k) : eightLines(q + k);
        const int32_t count = four ? 2 : 4;  // pairs
        if constexpr (C == UNIT_BAND) {
            const __m128i o = quadOffsets(p, 16 * 40);
            quads = _mm_add_epi16(quads, row(PRICE_ROWS.unitQuad, _mm_extract_epi16(o, 0)));
            pairs = _mm_add_epi16(pairs, row(PRICE_ROWS.unitPairs, _mm_extract_epi16(o, 0)));
            if (!four) {
                quads = _mm_add_epi16(quads, row(PRICE_ROWS.unitQuad, _mm_extract_epi16(o, 2)));
                pairs = _mm_add_epi16(pairs, row(PRICE_ROWS.unitPairs, _mm_extract_epi16(o, 2)));
            }
        } else if constexpr (C == TWO_BAND || C == SMALL_BAND) {
            if constexpr (C == TWO_BAND) {
                const __m128i o = quadOffsets(magnitudes(p), 0);
                quads = _mm_add_epi16(quads, row(PRICE_ROWS.twoQuad, _mm_extract_epi16(o, 0)));
                if (!four) quads = _mm_add_epi16(quads, row(PRICE_ROWS.twoQuad, _mm_extract_epi16(o, 2)));
            }
            addPairRows(PRICE_ROWS.smallPair, pairOffsets(p, 9, 16 * 40), count, pairs);
        } else if constexpr (C == MID_BAND) {
            addPairRows(PRICE_ROWS.midPair, pairOffsets(magnitudes(p), 8, 0), count, pairs);
        } else {
            addPairRows(PRICE_ROWS.largePair, pairOffsets(magnitudes(p), 13, 0), count, pairs);
        }
    }
    storeRowSums<C == UNIT_BAND || C == TWO_BAND>(quads, pairs, cost);
}

// A band of zero lines: the zero quad's and the zero pair's rows times their
// counts (exact: no lane exceeds 2^16).
void priceZeroBandRows(int32_t width, int32_t* cost) {
    const __m128i quads =
        _mm_mullo_epi16(row(PRICE_ROWS.unitQuad, 16 * 40), _mm_set1_epi16(static_cast<int16_t>(width / 4)));
    const __m128i pairs =
        _mm_mullo_epi16(row(PRICE_ROWS.smallPair, 16 * 40), _mm_set1_epi16(static_cast<int16_t>(width / 2)));
    storeRowSums<true>(quads, pairs, cost);
}

// The SSE2 band pricer: sums of the bands' rows.
struct Sse2Pricer {
    static void zeroBand(int32_t width, int32_t* cost) { priceZeroBandRows(width, cost); }
    template <PriceClass C>
    static void band(const int32_t* q, int32_t width, int32_t* cost) {
        priceBandRows<C>(q, width, cost);
    }
};

void priceBandsSse2(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized, const int32_t* bandMax,
                    int32_t n) {
    priceBandsWith<Sse2Pricer>(t, bandStart, quantized, bandMax, n);
}

#endif

}  // namespace

void initNoiselessKernels(NoiselessKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.runTrellis = runTrellisScalar;
    kernels.priceBands = priceBandsScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.runTrellis = runTrellisSse2;
        kernels.priceBands = priceBandsSse2;
    }
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx2) {
        kernels.runTrellis = runTrellisAvx2;
        kernels.priceBands = priceBandsAvx2;
    }
#endif
}

}  // namespace aacout
