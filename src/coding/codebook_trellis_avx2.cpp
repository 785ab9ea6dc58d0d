// The AVX2 band pricing of the noiseless coder: the lane sums of the scalar
// kernel (codebook_trellis.cpp), sixteen lines at a time. The tuple indices
// come from 16-bit multiply-adds and the packed table words from 64-bit
// gathers; integer sums are exact in any order, so the costs are the scalar
// ones. This file alone is compiled with -mavx2 (see CMakeLists.txt) and runs
// only where the processor and the system support AVX2 (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "coding/codebook_prices.h"
#include "coding/codebook_trellis.h"

namespace aacout {

namespace {

using namespace band_prices;

// Table words are gathered with doubled tuple indices: scale 8 steps over the
// two-word rows, scale 4 over the one-word tables.
inline const long long* words(const uint64_t* row) { return reinterpret_cast<const long long*>(row); }

inline uint64_t horizontalSum(__m256i v) {
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s));
}

// Lines k .. k + 15 as sixteen 16-bit values (every priced magnitude is below
// 2^15): lines 0-3, 8-11 in the low half, 4-7, 12-15 in the high one, each
// tuple's values side by side.
inline __m256i packLines(__m256i first, __m256i second) { return _mm256_packs_epi32(first, second); }

inline __m256i loadLines(const int32_t* q) {
    return packLines(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 8)));
}

// The first `lines` lines (4, 8 or 12) of the sixteen from q, the others read
// as zero lines (masked loads: nothing past them is touched).
inline __m256i loadLeadingLines(const int32_t* q, int32_t lines) {
    const __m256i slot = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i first = _mm256_cmpgt_epi32(_mm256_set1_epi32(lines), slot);
    const __m256i second = _mm256_cmpgt_epi32(_mm256_set1_epi32(lines - 8), slot);
    return packLines(_mm256_maskload_epi32(q, first), _mm256_maskload_epi32(q + 8, second));
}

// The two words at doubled pair indices idx (eight of them) added to sum.
template <int32_t SCALE>
inline void gatherPairs(const uint64_t* table, __m256i idx, __m256i& sum) {
    sum = _mm256_add_epi64(sum, _mm256_i32gather_epi64(words(table), _mm256_castsi256_si128(idx), SCALE));
    sum = _mm256_add_epi64(sum, _mm256_i32gather_epi64(words(table), _mm256_extracti128_si256(idx, 1), SCALE));
}

// Doubled quad indices 2 (27 t0 + 9 t1 + 3 t2 + t3) of the four quads of p.
inline __m128i quadIndices(__m256i p) {
    const __m256i halves = _mm256_madd_epi16(p, _mm256_setr_epi16(54, 18, 6, 2, 54, 18, 6, 2, 54, 18, 6, 2,
                                                                   54, 18, 6, 2));
    const __m256i quads = _mm256_hadd_epi32(halves, halves);   // per half: quad 0, quad 1, quad 0, quad 1
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(quads, _MM_SHUFFLE(3, 1, 2, 0)));
}

// Doubled pair indices 2 (w0 q0 + q1) of the eight pairs of p.
inline __m256i pairIndices(__m256i p, int16_t w0) {
    return _mm256_madd_epi16(p, _mm256_set1_epi32((2 << 16) | static_cast<uint16_t>(2 * w0)));
}

struct VectorSums {
    __m256i quads, low, high;
};

// Adds the lanes of the sixteen lines p of a band of class C.
template <PriceClass C>
inline void addStep(__m256i p, VectorSums& v) {
    if constexpr (C == UNIT_BAND) {
        const __m128i idx = quadIndices(p);
        v.quads = _mm256_add_epi64(v.quads, _mm256_i32gather_epi64(words(&PRICES.quadSmall[40]), idx, 4));
        v.low = _mm256_add_epi64(v.low, _mm256_i32gather_epi64(words(&PRICES.quadPairs[40][0]), idx, 8));
        v.high = _mm256_add_epi64(v.high, _mm256_i32gather_epi64(words(&PRICES.quadPairs[40][1]), idx, 8));
    } else if constexpr (C == TWO_BAND || C == SMALL_BAND) {
        if constexpr (C == TWO_BAND) {
            const __m128i idx = quadIndices(_mm256_abs_epi16(p));
            v.quads = _mm256_add_epi64(v.quads, _mm256_i32gather_epi64(words(&PRICES.quadLarge[0]), idx, 4));
        }
        const __m256i idx = pairIndices(p, 9);
        gatherPairs<8>(&PRICES.pairSmall[40][0], idx, v.low);
        gatherPairs<8>(&PRICES.pairSmall[40][1], idx, v.high);
    } else if constexpr (C == MID_BAND) {
        const __m256i idx = pairIndices(_mm256_abs_epi16(p), 8);
        gatherPairs<8>(&PRICES.pairMid[0][0], idx, v.low);
        gatherPairs<8>(&PRICES.pairMid[0][1], idx, v.high);
    } else {
        const __m256i idx = pairIndices(_mm256_abs_epi16(p), 13);
        gatherPairs<4>(&PRICES.pairLarge[0], idx, v.low);
    }
}

// The lanes of `count` zero quads of class C, which a masked last step adds
// on top of the band's own.
template <PriceClass C>
constexpr LaneSums zeroQuadLanes(uint64_t count) {
    if constexpr (C == UNIT_BAND) {
        return {PRICES.quadSmall[40] * count, PRICES.quadPairs[40][0] * count, PRICES.quadPairs[40][1] * count};
    } else if constexpr (C == TWO_BAND || C == SMALL_BAND) {
        return {C == TWO_BAND ? PRICES.quadLarge[0] * count : 0, PRICES.pairSmall[40][0] * 2 * count,
                PRICES.pairSmall[40][1] * 2 * count};
    } else if constexpr (C == MID_BAND) {
        return {0, PRICES.pairMid[0][0] * 2 * count, PRICES.pairMid[0][1] * 2 * count};
    } else {
        return {0, PRICES.pairLarge[0] * 2 * count, 0};
    }
}

// cost[lowest .. lowest + 3] from the four lanes of packed (the slots below
// a band's first codebook may be overwritten: nothing reads them).
inline void storeFourLanes(__m128i packed, int32_t* cost) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cost), _mm_cvtepu16_epi32(packed));
}

// The band's costs from its lane sums, as storeLaneSums gives them, in four
// stores of four costs each at most (none past cost[11]).
template <PriceClass C>
inline void storeCosts(const LaneSums& sums, int32_t* cost) {
    const __m128i words2 = _mm_set_epi64x(static_cast<long long>(sums.high), static_cast<long long>(sums.low));
    if constexpr (C == UNIT_BAND || C == TWO_BAND || C == SMALL_BAND) {
        if constexpr (C == UNIT_BAND) {
            storeFourLanes(_mm_cvtsi64_si128(static_cast<long long>(sums.quads)), cost + 1);
            cost[0] = 0;
        } else if constexpr (C == TWO_BAND) {
            // books 3, 4 in lanes 0, 1: stored at cost + 1 as lanes 2, 3
            storeFourLanes(_mm_slli_si128(_mm_cvtsi64_si128(static_cast<long long>(sums.quads)), 4), cost + 1);
        }
        storeFourLanes(words2, cost + 5);                    // low: books 5..8
        storeFourLanes(_mm_srli_si128(words2, 6), cost + 8); // low lane 3, high: books 8..11
    } else if constexpr (C == MID_BAND) {
        storeFourLanes(words2, cost + 7);                    // low: books 7..10
        storeFourLanes(_mm_srli_si128(words2, 2), cost + 8); // low lanes 1..3, high lane 0: 8..11
    } else {
        storeFourLanes(_mm_slli_si128(words2, 2), cost + 8); // low lanes 0..2: books 9..11
    }
}

template <PriceClass C>
void priceBand(const int32_t* q, int32_t width, int32_t* cost) {
    VectorSums v{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    int32_t k = 0;
    for (; k + 16 <= width; k += 16) addStep<C>(loadLines(q + k), v);
    LaneSums sums{horizontalSum(v.quads), horizontalSum(v.low), horizontalSum(v.high)};
    if (k < width) {
        // The last 4, 8 or 12 lines, padded with zero lines whose lanes are
        // then taken off again (exact: no lane carried or borrows).
        VectorSums tail{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        addStep<C>(loadLeadingLines(q + k, width - k), tail);
        const LaneSums padding = zeroQuadLanes<C>(static_cast<uint64_t>(k + 16 - width) / 4);
        sums.quads += horizontalSum(tail.quads) - padding.quads;
        sums.low += horizontalSum(tail.low) - padding.low;
        sums.high += horizontalSum(tail.high) - padding.high;
    }
    storeCosts<C>(sums, cost);
}

}  // namespace

void priceBandsAvx2(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized,
                    const int32_t* bandMax, int32_t n) {
    for (int32_t b = 0; b < n; ++b) {
        const int32_t* q = quantized + bandStart[b];
        const int32_t width = bandStart[b + 1] - bandStart[b];
        const int32_t m = bandMax[b];
        int32_t* cost = t.cost[b];
        t.first[b] = smallestCodebook(m);
        switch (priceClass(m)) {
            case ZERO_BAND: priceZeroBand(width, cost); break;
            case UNIT_BAND: priceBand<UNIT_BAND>(q, width, cost); break;
            case TWO_BAND: priceBand<TWO_BAND>(q, width, cost); break;
            case SMALL_BAND: priceBand<SMALL_BAND>(q, width, cost); break;
            case MID_BAND: priceBand<MID_BAND>(q, width, cost); break;
            case LARGE_BAND: priceBand<LARGE_BAND>(q, width, cost); break;
            case ESCAPE_BAND: cost[11] = escapeBandBits(q, width); break;
        }
    }
}

}  // namespace aacout

#endif
