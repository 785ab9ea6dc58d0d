// The codebook trellis of the noiseless coder: per coded band the price of
// every codebook, and the cheapest codebook path with its switch penalties.
// Its kernel has a scalar reference and, where built (simd/simd.h), an SSE2
// form that gives the same path values and choices.
#pragma once
#include <cstdint>

#include "analysis/ms_info.h"
#include "simd/cpu.h"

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
};

void initNoiselessKernels(NoiselessKernels& kernels, const CpuFeatures& cpu);

}  // namespace aacout
