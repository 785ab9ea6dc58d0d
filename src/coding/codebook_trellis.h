// The codebook trellis of the noiseless coder: per coded band the price of
// every codebook, and the cheapest codebook path with its switch penalties.
// Its two kernels (band pricing, trellis) have scalar references and, where
// built (simd/simd.h), SSE2 and AVX2 forms that give the same prices, path
// values and choices.
#pragma once
#include <cstdint>

#include "common/ms_info.h"
#include "simd/cpu.h"
#include "simd/simd.h"

namespace aacout {

constexpr int32_t CODEBOOK_COUNT = 12;  // codebooks 0 .. 11

// Path values and the switch sources of the trellis: a path reaching band b
// in codebook c comes from band b - 1 in c itself or, when it switches, in
// switchFrom[b]; which of the two is recovered from best[b - 1] (see
// trellisPredecessor), so the kernels store one predecessor per band.
struct CodebookTrellis {
    int32_t first[MAX_CODED_BANDS];  // smallest admissible codebook per band
    int32_t cost[MAX_CODED_BANDS][CODEBOOK_COUNT];
    int32_t best[MAX_CODED_BANDS][CODEBOOK_COUNT];
    int32_t switchFrom[MAX_CODED_BANDS];  // from band 1 on: band b - 1's cheapest codebook
};

// In an unnamed namespace: files built with -mavx2 inline it too, and no
// copy of theirs may stand in for the plain one.
namespace {
// The codebook of band b - 1 (b >= 1) on the cheapest path into codebook c
// of band b: c itself when staying is cheaper than switching (or as cheap
// and c the smaller codebook), else switchFrom[b]; c below band b - 1's
// smallest codebook always switches.
inline int32_t trellisPredecessor(const CodebookTrellis& t, int32_t b, int32_t c, int32_t penalty) {
    const int32_t p1 = t.switchFrom[b];
    if (c < t.first[b - 1]) return p1;
    const int32_t stay = t.best[b - 1][c];
    const int32_t switched = t.best[b - 1][p1] + penalty;
    return stay < switched || (stay == switched && c < p1) ? c : p1;
}
}  // namespace

struct NoiselessKernels {
    // best of bands 0 .. n - 1 (for c from first[b] on) and switchFrom of
    // bands 1 .. n - 1 from first and cost (see codebook_trellis.cpp).
    void (*runTrellis)(CodebookTrellis& t, int32_t n, int32_t penalty);
    // first and cost of bands 0 .. n - 1: band b holds lines bandStart[b] ..
    // bandStart[b + 1] - 1 of quantized (a multiple of 4 of them), bandMax[b]
    // their largest magnitude; cost[b][c] for c from first[b] on is the
    // band's bits in codebook c (codewords, sign bits, escapes).
    void (*priceBands)(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized, const int32_t* bandMax,
                       int32_t n);
};

// The AVX2 trellis (codebook_trellis_avx2.cpp): the SSE2 one on a row of
// eight and one of four codebooks.
void runTrellisAvx2(CodebookTrellis& t, int32_t n, int32_t penalty);

// The AVX2 band pricing (codebook_trellis_avx2.cpp): the SSE2 row sums,
// sixteen lines a step, a unit band's quads on rows of all twelve codebooks.
void priceBandsAvx2(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized, const int32_t* bandMax,
                    int32_t n);

// The scalar references from Scalar on, SSE2 from Sse2, AVX2 from Avx2.
void initNoiselessKernels(NoiselessKernels& kernels, CpuLevel level);

}  // namespace aacout
