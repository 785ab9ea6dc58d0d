// Kernel table of the SBR frame grid: the FIXFIX decision's quarter energies
// and ratios and the transient detector's high band sums. Each entry has a
// scalar reference and, where built (simd/simd.h), SSE2 or AVX2 forms that
// give the same bits. Filled once per instance from the processor's level
// (simd/cpu.h), as part of the envelope's table (envelope.h).
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

// The entries:
// - quarterEnergies, the quarter energies of the FIXFIX decision: L[b][q] = 1
//   + 2 * the sum of E over rows 4q..4q+3 (outer) and subbands
//   high[b]..high[b+1]-1 (inner), for the `bands` bands of `high`; SSE2 and
//   AVX2 forms with one quarter per lane;
// - quarterRatios, the FIXFIX decision's ratio sums over the `bands` bands of
//   L in band order: r[c] = the sum of L[b][c+1] / L[b][c] for c = 0..2 and
//   r[3] = the sum of (L[b][2] + L[b][3]) / (L[b][0] + L[b][1]); an SSE2 form
//   with one sum per lane;
// - highBandSums, the transient detector's sums: sums[j] = the sum of
//   rows[j][SBR_TRANSIENT_START_BAND..63] in subband order for the 16 rows;
//   an AVX2 form with one row per lane.
struct SbrGridKernels {
    void (*quarterEnergies)(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]);
    void (*quarterRatios)(const float (*L)[4], int32_t bands, float* r);
    void (*highBandSums)(const float (*rows)[64], float* sums);
};

// The scalar references from Scalar on, SSE2 from Sse2, AVX2 from Avx2.
void initSbrGridKernels(SbrGridKernels& kernels, CpuLevel level);

// The scalar references, and a table of them.
void quarterEnergies(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]);
void quarterRatios(const float (*L)[4], int32_t bands, float* r);
void highBandSums(const float (*rows)[64], float* sums);
extern const SbrGridKernels SBR_GRID_SCALAR_KERNELS;

// The AVX2 forms (grid_kernels_avx2.cpp).
void quarterEnergiesAvx2(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]);
void highBandSumsAvx2(const float (*rows)[64], float* sums);

}  // namespace aacout
