// Band prices of the noiseless coder: the bits of one coded band in every
// codebook that can hold it, from tables of code lengths built by the
// compiler from the codebooks: words of four 16-bit lanes for the scalar
// kernel, rows of eight for the SSE2 and AVX2 ones (coding/codebook_trellis.h).
#pragma once
#include <cstdint>

#include "coding/huffman_tables.h"

namespace aacout {

namespace band_prices {
// The helpers and tables below are compiled into files built with -mavx/-mavx2 and into
// plain ones: an unnamed namespace gives each file its own copy, so that a
// copy with AVX instructions can never stand in for the plain one.
namespace {

constexpr int32_t magnitude(int32_t v) {
    return v < 0 ? -v : v;
}

// Band pricing tables: four 16-bit lanes per word, one codebook per lane, each
// lane the codeword length plus the sign bits of the unsigned codebooks. A
// band's price in every admissible codebook is then one lane-wise sum over its
// tuples (no lane can carry: a band has at most 512 pairs of at most 32 bits,
// so every partial sum, in any order, stays below 2^16).
struct PriceTables {
    uint64_t quadSmall[81];     // |q| <= 1, 27q0 + 9q1 + 3q2 + q3 + 40: books 1, 2, 3, 4
    uint64_t quadPairs[81][2];  // same index, its two pairs: books 5, 6, 7, 8 | 9, 10, 11
    uint64_t quadLarge[81];     // a <= 2, 27a0 + 9a1 + 3a2 + a3: books 3, 4
    uint64_t pairSmall[81][2];  // |q| <= 4, 9q0 + q1 + 40: books 5, 6, 7, 8 | 9, 10, 11
    uint64_t pairMid[64][2];    // a <= 7, 8a0 + a1: books 7, 8, 9, 10 | 11
    uint64_t pairLarge[169];    // a <= 12, 13a0 + a1: books 9, 10, 11
};

constexpr uint64_t lane(int32_t bits, int32_t slot) {
    return static_cast<uint64_t>(bits) << (16 * slot);
}

inline int32_t laneValue(uint64_t packed, int32_t slot) {
    return static_cast<int32_t>((packed >> (16 * slot)) & 0xFFFFu);
}

constexpr int32_t codeLength(int32_t codebook, int32_t index) {
    return SPECTRAL_CODEBOOK[codebook][index].length;
}

// Price of the pair (q0, q1), |q| <= 12, in codebook 5 .. 11 (without escapes).
constexpr int32_t pairPrice(int32_t codebook, int32_t q0, int32_t q1) {
    const int32_t a0 = magnitude(q0), a1 = magnitude(q1);
    const int32_t signs = (q0 != 0) + (q1 != 0);
    if (codebook <= 6) return codeLength(codebook, 9 * q0 + q1 + 40);
    if (codebook <= 8) return codeLength(codebook, 8 * a0 + a1) + signs;
    if (codebook <= 10) return codeLength(codebook, 13 * a0 + a1) + signs;
    return codeLength(11, 17 * a0 + a1) + signs;
}

// Lanes books 5..8 (word 0) and 9..11 (word 1) of a pair with |q| <= 4.
constexpr void smallPairLanes(int32_t q0, int32_t q1, uint64_t* words) {
    words[0] = 0;
    words[1] = 0;
    for (int32_t c = 5; c <= 8; ++c) words[0] += lane(pairPrice(c, q0, q1), c - 5);
    for (int32_t c = 9; c <= 11; ++c) words[1] += lane(pairPrice(c, q0, q1), c - 9);
}

constexpr PriceTables buildPriceTables() {
    PriceTables t{};
    for (int32_t i = 0; i < 81; ++i) {
        const int32_t q[4] = {i / 27 - 1, (i / 9) % 3 - 1, (i / 3) % 3 - 1, i % 3 - 1};
        int32_t signs = 0;
        for (int32_t v : q) signs += v != 0;
        const int32_t u = 27 * magnitude(q[0]) + 9 * magnitude(q[1]) + 3 * magnitude(q[2]) + magnitude(q[3]);
        t.quadSmall[i] = lane(codeLength(1, i), 0) + lane(codeLength(2, i), 1) + lane(codeLength(3, u) + signs, 2) +
                         lane(codeLength(4, u) + signs, 3);
        uint64_t first[2] = {}, second[2] = {};
        smallPairLanes(q[0], q[1], first);
        smallPairLanes(q[2], q[3], second);
        t.quadPairs[i][0] = first[0] + second[0];
        t.quadPairs[i][1] = first[1] + second[1];
        const int32_t a[4] = {i / 27, (i / 9) % 3, (i / 3) % 3, i % 3};
        int32_t nonzero = 0;
        for (int32_t v : a) nonzero += v != 0;
        t.quadLarge[i] = lane(codeLength(3, i) + nonzero, 0) + lane(codeLength(4, i) + nonzero, 1);
        smallPairLanes(i / 9 - 4, i % 9 - 4, t.pairSmall[i]);
    }
    for (int32_t i = 0; i < 64; ++i) {
        const int32_t a0 = i / 8, a1 = i % 8;
        t.pairMid[i][0] = 0;
        for (int32_t c = 7; c <= 10; ++c) t.pairMid[i][0] += lane(pairPrice(c, a0, a1), c - 7);
        t.pairMid[i][1] = lane(pairPrice(11, a0, a1), 0);
    }
    for (int32_t i = 0; i < 169; ++i) {
        const int32_t a0 = i / 13, a1 = i % 13;
        t.pairLarge[i] = 0;
        for (int32_t c = 9; c <= 11; ++c) t.pairLarge[i] += lane(pairPrice(c, a0, a1), c - 9);
    }
    return t;
}

// Built by the compiler from the constexpr codebooks: constant data, no
// initialisation at load time, one definition for every file that prices.
inline constexpr PriceTables PRICES = buildPriceTables();

// Smallest codebook that can represent a largest magnitude m.
constexpr int32_t smallestCodebook(int32_t m) {
    if (m == 0) return 0;
    if (m == 1) return 1;
    if (m == 2) return 3;
    if (m <= 4) return 5;
    if (m <= 7) return 7;
    if (m <= 12) return 9;
    return 11;
}

// The price classes of a band's largest magnitude m: which tables price it.
enum PriceClass : int32_t {
    ZERO_BAND,    // m = 0: the zero tuple's lanes times the tuple count
    UNIT_BAND,    // m = 1: quadSmall and quadPairs
    TWO_BAND,     // m = 2: quadLarge and pairSmall
    SMALL_BAND,   // m <= 4: pairSmall
    MID_BAND,     // m <= 7: pairMid
    LARGE_BAND,   // m <= 12: pairLarge
    ESCAPE_BAND,  // m > 12: codebook 11 with escapes
};

constexpr PriceClass priceClass(int32_t m) {
    if (m == 0) return ZERO_BAND;
    if (m == 1) return UNIT_BAND;
    if (m == 2) return TWO_BAND;
    if (m <= 4) return SMALL_BAND;
    if (m <= 7) return MID_BAND;
    if (m <= 12) return LARGE_BAND;
    return ESCAPE_BAND;
}

// The packed lane sums of a band's tuples: quads (books 1..4 of a unit band,
// 3 and 4 of a band of largest magnitude 2), low (books 5..8, 7..10 of a mid
// band, 9..11 of a large one) and high (books 9..11, 11 of a mid band).
struct LaneSums {
    uint64_t quads;
    uint64_t low;
    uint64_t high;
};

inline int32_t quadIndex(const int32_t* t) {
    return 27 * t[0] + 9 * t[1] + 3 * t[2] + t[3] + 40;
}

inline int32_t quadMagnitudeIndex(const int32_t* t) {
    return 27 * magnitude(t[0]) + 9 * magnitude(t[1]) + 3 * magnitude(t[2]) + magnitude(t[3]);
}

// Adds the lanes of lines from .. width - 1 of a band of class c (UNIT_BAND ..
// LARGE_BAND; from a multiple of 4) to sums.
inline void addTupleLanes(PriceClass c, const int32_t* q, int32_t from, int32_t width, LaneSums& sums) {
    switch (c) {
        case UNIT_BAND:
            for (int32_t k = from; k < width; k += 4) {
                const int32_t i = quadIndex(q + k);
                sums.quads += PRICES.quadSmall[i];
                sums.low += PRICES.quadPairs[i][0];
                sums.high += PRICES.quadPairs[i][1];
            }
            return;
        case TWO_BAND:
            for (int32_t k = from; k < width; k += 4) sums.quads += PRICES.quadLarge[quadMagnitudeIndex(q + k)];
            [[fallthrough]];
        case SMALL_BAND:
            for (int32_t k = from; k < width; k += 2) {
                const int32_t i = 9 * q[k] + q[k + 1] + 40;
                sums.low += PRICES.pairSmall[i][0];
                sums.high += PRICES.pairSmall[i][1];
            }
            return;
        case MID_BAND:
            for (int32_t k = from; k < width; k += 2) {
                const int32_t i = 8 * magnitude(q[k]) + magnitude(q[k + 1]);
                sums.low += PRICES.pairMid[i][0];
                sums.high += PRICES.pairMid[i][1];
            }
            return;
        case LARGE_BAND:
            for (int32_t k = from; k < width; k += 2) {
                sums.low += PRICES.pairLarge[13 * magnitude(q[k]) + magnitude(q[k + 1])];
            }
            return;
        default:
            return;
    }
}

// cost[c] from the lanes: books lowest .. highest from packed, lane 0 first.
inline void storeLanes(uint64_t packed, int32_t lowest, int32_t highest, int32_t* cost) {
    for (int32_t c = lowest; c <= highest; ++c) cost[c] = laneValue(packed, c - lowest);
}

// The band's cost in its admissible codebooks from its lane sums.
inline void storeLaneSums(PriceClass c, const LaneSums& sums, int32_t* cost) {
    switch (c) {
        case UNIT_BAND:
            cost[0] = 0;
            storeLanes(sums.quads, 1, 4, cost);
            storeLanes(sums.low, 5, 8, cost);
            storeLanes(sums.high, 9, 11, cost);
            return;
        case TWO_BAND:
            storeLanes(sums.quads, 3, 4, cost);
            [[fallthrough]];
        case SMALL_BAND:
            storeLanes(sums.low, 5, 8, cost);
            storeLanes(sums.high, 9, 11, cost);
            return;
        case MID_BAND:
            storeLanes(sums.low, 7, 10, cost);
            cost[11] = laneValue(sums.high, 0);
            return;
        case LARGE_BAND:
            storeLanes(sums.low, 9, 11, cost);
            return;
        default:
            return;
    }
}

// Bits of the band in codebook 11 (codeword, sign bits, escapes) for any m.
// Branch-free: the escape lengths are looked up for every magnitude (all
// below 8192, inside the table) and counted only from 16 on.
inline int32_t escapeBandBits(const int32_t* q, int32_t width) {
    int32_t bits = 0;
    for (int32_t k = 0; k < width; k += 2) {
        const int32_t a0 = magnitude(q[k]), a1 = magnitude(q[k + 1]);
        bits += codeLength(11, 17 * (a0 < 16 ? a0 : 16) + (a1 < 16 ? a1 : 16)) + (a0 != 0) + (a1 != 0);
        const int32_t e0 = ESCAPE_CODE[a0].length;
        const int32_t e1 = ESCAPE_CODE[a1].length;
        bits += (a0 >= 16 ? e0 : 0) + (a1 >= 16 ? e1 : 0);
    }
    return bits;
}

// A band of only zero lines: the zero tuple's lanes times the tuple count (no
// lane can carry).
inline void priceZeroBand(int32_t width, int32_t* cost) {
    const uint64_t quads = static_cast<uint64_t>(width / 4);
    const uint64_t pairs = static_cast<uint64_t>(width / 2);
    cost[0] = 0;
    storeLanes(PRICES.quadSmall[40] * quads, 1, 4, cost);
    storeLanes(PRICES.pairSmall[40][0] * pairs, 5, 8, cost);
    storeLanes(PRICES.pairSmall[40][1] * pairs, 9, 11, cost);
}

// first and cost of bands 0 .. n - 1 of the trellis t (NoiselessKernels::
// priceBands), band b holding lines bandStart[b] .. bandStart[b + 1] - 1 of
// quantized, with the band pricers of a kernel set: Pricer::zeroBand(width,
// cost) for a band of zero lines and Pricer::band<C>(q, width, cost) for the
// classes from UNIT_BAND to LARGE_BAND; codebook 11 alone for the others.
template <class Pricer, class Trellis>
inline void priceBandsWith(Trellis& t, const int32_t* bandStart, const int32_t* quantized, const int32_t* bandMax,
                           int32_t n) {
    for (int32_t b = 0; b < n; ++b) {
        const int32_t* q = quantized + bandStart[b];
        const int32_t width = bandStart[b + 1] - bandStart[b];
        const int32_t m = bandMax[b];
        int32_t* cost = t.cost[b];
        t.first[b] = smallestCodebook(m);
        switch (priceClass(m)) {
            case ZERO_BAND:
                Pricer::zeroBand(width, cost);
                break;
            case UNIT_BAND:
                Pricer::template band<UNIT_BAND>(q, width, cost);
                break;
            case TWO_BAND:
                Pricer::template band<TWO_BAND>(q, width, cost);
                break;
            case SMALL_BAND:
                Pricer::template band<SMALL_BAND>(q, width, cost);
                break;
            case MID_BAND:
                Pricer::template band<MID_BAND>(q, width, cost);
                break;
            case LARGE_BAND:
                Pricer::template band<LARGE_BAND>(q, width, cost);
                break;
            case ESCAPE_BAND:
                cost[11] = escapeBandBits(q, width);
                break;
        }
    }
}

// Band prices in 16-bit lanes, one codebook per lane, eight lanes per row:
// a tuple's row adds to the band's row sum in one instruction, and a band's
// costs are two or three stores of its sums (no lane carries: every band sum
// stays below 2^16, see above). Quad rows hold books 0..7 in
// lanes 0..7, pair rows books 4..11.
struct PriceRows {
    uint16_t unitQuad[81][8];    // |q| <= 1, 27q0 + 9q1 + 3q2 + q3 + 40: books 1..4
    uint16_t unitPairs[81][8];   // the same quad as two pairs: books 5..11
    uint16_t twoQuad[81][8];     // a <= 2, 27a0 + 9a1 + 3a2 + a3: books 3, 4
    uint16_t smallPair[81][8];   // |q| <= 4, 9q0 + q1 + 40: books 5..11
    uint16_t midPair[64][8];     // a <= 7, 8a0 + a1: books 7..11
    uint16_t largePair[169][8];  // a <= 12, 13a0 + a1: books 9..11
};

constexpr uint16_t laneOf(uint64_t packed, int32_t slot) {
    return static_cast<uint16_t>((packed >> (16 * slot)) & 0xFFFFu);
}

// Books lowest .. lowest + count - 1 of packed into row lanes from lane `at`.
constexpr void spread(uint16_t* row, uint64_t packed, int32_t at, int32_t count) {
    for (int32_t i = 0; i < count; ++i) row[at + i] = laneOf(packed, i);
}

constexpr PriceRows buildPriceRows() {
    PriceRows r{};
    for (int32_t i = 0; i < 81; ++i) {
        spread(r.unitQuad[i], PRICES.quadSmall[i], 1, 4);
        spread(r.unitPairs[i], PRICES.quadPairs[i][0], 1, 4);
        spread(r.unitPairs[i], PRICES.quadPairs[i][1], 5, 3);
        spread(r.twoQuad[i], PRICES.quadLarge[i], 3, 2);
        spread(r.smallPair[i], PRICES.pairSmall[i][0], 1, 4);
        spread(r.smallPair[i], PRICES.pairSmall[i][1], 5, 3);
    }
    for (int32_t i = 0; i < 64; ++i) {
        spread(r.midPair[i], PRICES.pairMid[i][0], 3, 4);
        spread(r.midPair[i], PRICES.pairMid[i][1], 7, 1);
    }
    for (int32_t i = 0; i < 169; ++i) spread(r.largePair[i], PRICES.pairLarge[i], 5, 3);
    return r;
}

alignas(32) inline constexpr PriceRows PRICE_ROWS = buildPriceRows();

}  // namespace
}  // namespace band_prices

}  // namespace aacout
