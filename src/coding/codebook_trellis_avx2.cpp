// The AVX2 codebook trellis and band pricing of the noiseless coder. This file alone is
// compiled with -mavx2 (see CMakeLists.txt) and runs only where the
// processor and the system support AVX2 (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "coding/codebook_prices.h"
#  include "coding/codebook_trellis.h"
#  include "coding/trellis_vector.h"
#  include "simd/avx_lanes.h"

namespace aacout {

// The trellis of trellis_vector.h with codebooks 0..7 in one vector and
// 8..11 in a four-lane one, with the native minimum and blend.
void runTrellisAvx2(CodebookTrellis& t, int32_t n, int32_t penalty) {
    runTrellisVector<AvxLanes>(t, n, penalty);
}

namespace {

using namespace band_prices;

// A unit band's quad on one row of sixteen lanes, lane c = book c (0..11):
// the quad's own books 1..4 and its two pairs' books 5..11.
struct UnitRows {
    uint16_t row[81][16];
};

constexpr UnitRows buildUnitRows() {
    UnitRows r{};
    for (int32_t i = 0; i < 81; ++i) {
        for (int32_t c = 0; c < 8; ++c) r.row[i][c] = PRICE_ROWS.unitQuad[i][c];
        for (int32_t c = 5; c < 12; ++c) r.row[i][c] = PRICE_ROWS.unitPairs[i][c - 4];
    }
    return r;
}

alignas(32) constexpr UnitRows UNIT_ROWS = buildUnitRows();

template <class Row>
inline const Row* at(const void* table, int32_t byteOffset) {
    return reinterpret_cast<const Row*>(static_cast<const char*>(table) + byteOffset);
}

inline __m128i row8(const void* table, int32_t byteOffset) {
    return _mm_load_si128(at<__m128i>(table, byteOffset));
}
inline __m256i row16(const void* table, int32_t byteOffset) {
    return _mm256_load_si256(at<__m256i>(table, byteOffset));
}

// Lines k .. k + 15 as sixteen 16-bit values: lines 0-3, 8-11 in the low
// half, 4-7, 12-15 in the high one.
inline __m256i sixteenLines(const int32_t* q) {
    return _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 8)));
}
inline __m128i eightLines(const int32_t* q) {
    return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4)));
}
inline __m128i fourLines(const int32_t* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return _mm_packs_epi32(v, v);
}

// Byte offsets of row `scale` bytes per entry: scale (w0 q0 + q1) + base per
// pair, in the even 16-bit lanes.
template <int32_t SCALE>
inline __m256i pairOffsets16(__m256i p, int16_t w0, int32_t base) {
    return _mm256_add_epi32(_mm256_madd_epi16(p, _mm256_set1_epi32((SCALE << 16) | static_cast<uint16_t>(SCALE * w0))),
                            _mm256_set1_epi32(base));
}
inline __m128i pairOffsets8(__m128i p, int16_t w0, int32_t base) {
    return _mm_add_epi32(_mm_madd_epi16(p, _mm_set1_epi32((16 << 16) | static_cast<uint16_t>(16 * w0))),
                         _mm_set1_epi32(base));
}

// Byte offsets SCALE (27 t0 + 9 t1 + 3 t2 + t3) + base of the quads of p, in
// 16-bit lanes 0 and 2 of each 128-bit half.
template <int32_t SCALE>
inline __m256i quadOffsets16(__m256i p, int32_t base) {
    const __m256i halves = _mm256_madd_epi16(
        p, _mm256_setr_epi16(27 * SCALE, 9 * SCALE, 3 * SCALE, SCALE, 27 * SCALE, 9 * SCALE, 3 * SCALE, SCALE,
                             27 * SCALE, 9 * SCALE, 3 * SCALE, SCALE, 27 * SCALE, 9 * SCALE, 3 * SCALE, SCALE));
    return _mm256_add_epi32(_mm256_hadd_epi32(halves, halves), _mm256_set1_epi32(base));
}
template <int32_t SCALE>
inline __m128i quadOffsets8(__m128i p, int32_t base) {
    const __m128i halves = _mm_madd_epi16(
        p, _mm_setr_epi16(27 * SCALE, 9 * SCALE, 3 * SCALE, SCALE, 27 * SCALE, 9 * SCALE, 3 * SCALE, SCALE));
    return _mm_add_epi32(_mm_hadd_epi32(halves, halves), _mm_set1_epi32(base));
}

inline __m256i magnitudes16(__m256i p) {
    return _mm256_abs_epi16(p);
}
inline __m128i magnitudes8(__m128i p) {
    return _mm_abs_epi16(p);
}

// The rows of the pairs whose offsets are the even 16-bit lanes of o (count 2 or 4).
inline void addPairRows(const void* table, __m128i o, int32_t count, __m128i& sum) {
    sum = _mm_add_epi16(sum, row8(table, _mm_extract_epi16(o, 0)));
    sum = _mm_add_epi16(sum, row8(table, _mm_extract_epi16(o, 2)));
    if (count == 4) {
        sum = _mm_add_epi16(sum, row8(table, _mm_extract_epi16(o, 4)));
        sum = _mm_add_epi16(sum, row8(table, _mm_extract_epi16(o, 6)));
    }
}

// The pair rows of one class: the table, the pair weight, the row of the
// zero pair (base) and whether the values enter by magnitude.
template <PriceClass C>
struct PairRows;
template <>
struct PairRows<TWO_BAND> {
    static constexpr const void* table() { return PRICE_ROWS.smallPair; }
    static constexpr int16_t W0 = 9;
    static constexpr int32_t BASE = 16 * 40;
    static constexpr bool MAGNITUDE = false;
};
template <>
struct PairRows<SMALL_BAND> : PairRows<TWO_BAND> {};
template <>
struct PairRows<MID_BAND> {
    static constexpr const void* table() { return PRICE_ROWS.midPair; }
    static constexpr int16_t W0 = 8;
    static constexpr int32_t BASE = 0;
    static constexpr bool MAGNITUDE = true;
};
template <>
struct PairRows<LARGE_BAND> {
    static constexpr const void* table() { return PRICE_ROWS.largePair; }
    static constexpr int16_t W0 = 13;
    static constexpr int32_t BASE = 0;
    static constexpr bool MAGNITUDE = true;
};

// cost[0..11] from the sixteen lanes of a row of all books.
inline void storeAllBooks(__m256i sum, int32_t* cost) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cost), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cost + 8), _mm_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1)));
}

// A unit band: sixteen lines (four quads) a step on the rows of all books.
void priceUnitBand(const int32_t* q, int32_t width, int32_t* cost) {
    __m256i sum = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 16 <= width; k += 16) {
        const __m256i o = quadOffsets16<32>(sixteenLines(q + k), 32 * 40);
        const __m128i low = _mm256_castsi256_si128(o), high = _mm256_extracti128_si256(o, 1);
        sum = _mm256_add_epi16(sum, row16(UNIT_ROWS.row, _mm_extract_epi16(low, 0)));
        sum = _mm256_add_epi16(sum, row16(UNIT_ROWS.row, _mm_extract_epi16(low, 2)));
        sum = _mm256_add_epi16(sum, row16(UNIT_ROWS.row, _mm_extract_epi16(high, 0)));
        sum = _mm256_add_epi16(sum, row16(UNIT_ROWS.row, _mm_extract_epi16(high, 2)));
    }
    for (; k < width; k += 8) {
        const bool four = k + 8 > width;
        const __m128i o = quadOffsets8<32>(four ? fourLines(q + k) : eightLines(q + k), 32 * 40);
        sum = _mm256_add_epi16(sum, row16(UNIT_ROWS.row, _mm_extract_epi16(o, 0)));
        if (!four) sum = _mm256_add_epi16(sum, row16(UNIT_ROWS.row, _mm_extract_epi16(o, 2)));
    }
    storeAllBooks(sum, cost);
}

// A band of zero lines: the zero quad's row of all books times the quad count
// (exact: no lane exceeds 2^16).
void priceZeroBandRows(int32_t width, int32_t* cost) {
    const __m256i sum =
        _mm256_mullo_epi16(row16(UNIT_ROWS.row, 32 * 40), _mm256_set1_epi16(static_cast<int16_t>(width / 4)));
    storeAllBooks(sum, cost);
}

// A band priced by pairs (and, largest magnitude 2, by quads of magnitudes
// for books 3 and 4): sixteen lines a step, then eight or four.
template <PriceClass C>
void pricePairBand(const int32_t* q, int32_t width, int32_t* cost) {
    using Rows = PairRows<C>;
    __m128i pairs = _mm_setzero_si128(), quads = pairs;
    int32_t k = 0;
    for (; k + 16 <= width; k += 16) {
        const __m256i p = sixteenLines(q + k);
        const __m256i o = pairOffsets16<16>(Rows::MAGNITUDE ? magnitudes16(p) : p, Rows::W0, Rows::BASE);
        addPairRows(Rows::table(), _mm256_castsi256_si128(o), 4, pairs);
        addPairRows(Rows::table(), _mm256_extracti128_si256(o, 1), 4, pairs);
        if constexpr (C == TWO_BAND) {
            const __m256i m = quadOffsets16<16>(magnitudes16(p), 0);
            const __m128i low = _mm256_castsi256_si128(m), high = _mm256_extracti128_si256(m, 1);
            quads = _mm_add_epi16(quads, row8(PRICE_ROWS.twoQuad, _mm_extract_epi16(low, 0)));
            quads = _mm_add_epi16(quads, row8(PRICE_ROWS.twoQuad, _mm_extract_epi16(low, 2)));
            quads = _mm_add_epi16(quads, row8(PRICE_ROWS.twoQuad, _mm_extract_epi16(high, 0)));
            quads = _mm_add_epi16(quads, row8(PRICE_ROWS.twoQuad, _mm_extract_epi16(high, 2)));
        }
    }
    for (; k < width; k += 8) {
        const bool four = k + 8 > width;
        const __m128i p = four ? fourLines(q + k) : eightLines(q + k);
        addPairRows(Rows::table(), pairOffsets8(Rows::MAGNITUDE ? magnitudes8(p) : p, Rows::W0, Rows::BASE),
                    four ? 2 : 4, pairs);
        if constexpr (C == TWO_BAND) {
            const __m128i m = quadOffsets8<16>(magnitudes8(p), 0);
            quads = _mm_add_epi16(quads, row8(PRICE_ROWS.twoQuad, _mm_extract_epi16(m, 0)));
            if (!four) quads = _mm_add_epi16(quads, row8(PRICE_ROWS.twoQuad, _mm_extract_epi16(m, 2)));
        }
    }
    // Books 4..11 from the pair sums (below a band's smallest codebook the
    // lanes are don't-cares), then books 3 and 4 of the quads.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cost + 4), _mm256_cvtepu16_epi32(pairs));
    if constexpr (C == TWO_BAND) {
        cost[3] = _mm_extract_epi16(quads, 3);
        cost[4] = _mm_extract_epi16(quads, 4);
    }
}

// The AVX2 band pricer: unit bands on the rows of all books, the others by pairs.
struct Avx2Pricer {
    static void zeroBand(int32_t width, int32_t* cost) { priceZeroBandRows(width, cost); }
    template <PriceClass C>
    static void band(const int32_t* q, int32_t width, int32_t* cost) {
        if constexpr (C == UNIT_BAND)
            priceUnitBand(q, width, cost);
        else
            pricePairBand<C>(q, width, cost);
    }
};

}  // namespace

void priceBandsAvx2(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized, const int32_t* bandMax,
                    int32_t n) {
    priceBandsWith<Avx2Pricer>(t, bandStart, quantized, bandMax, n);
}

}  // namespace aacout

#endif
