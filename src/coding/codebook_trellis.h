// The codebook trellis of the noiseless coder: per coded band the price of
// every codebook, and the cheapest codebook path with its switch penalties.
// Its kernel has a scalar reference and, where built (simd/simd.h), an SSE2
// form that gives the same path values and choices.
#pragma once
#include <cstdint>

#include "analysis/ms_info.h"
#include "simd/cpu.h"
#include "simd/simd.h"

namespace aacout {

constexpr int32_t CODEBOOK_COUNT = 12;   // codebooks 0 .. 11

struct CodebookTrellis {
    int32_t first[MAX_CODED_BANDS];              // smallest admissible codebook per band
    int32_t cost[MAX_CODED_BANDS][CODEBOOK_COUNT];
    int32_t best[MAX_CODED_BANDS][CODEBOOK_COUNT];
    int32_t from[MAX_CODED_BANDS][CODEBOOK_COUNT];
};

struct NoiselessKernels {
    // best and from of bands 0 .. n - 1 from first and cost (see codebook_trellis.cpp).
    void (*runTrellis)(CodebookTrellis& t, int32_t n, int32_t penalty);
    // first and cost of bands 0 .. n - 1: band b holds lines bandStart[b] ..
    // bandStart[b + 1] - 1 of quantized (a multiple of 4 of them), bandMax[b]
    // their largest magnitude; cost[b][c] for c from first[b] on is the
    // band's bits in codebook c (codewords, sign bits, escapes).
    void (*priceBands)(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized,
                       const int32_t* bandMax, int32_t n);
};

#if AACOUT_AVX
// The AVX2 band pricing (codebook_trellis_avx2.cpp): the scalar sums of the
// same table lanes, gathered eight tuples at a time.
void priceBandsAvx2(CodebookTrellis& t, const int32_t* bandStart, const int32_t* quantized,
                    const int32_t* bandMax, int32_t n);
#endif

void initNoiselessKernels(NoiselessKernels& kernels, const CpuFeatures& cpu);

}  // namespace aacout
