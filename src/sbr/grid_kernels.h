// Kernel table of the SBR frame grid: the FIXFIX decision's quarter energies
// and ratios and the transient detector's high band sums.
#pragma once
#include <cstdint>

namespace aacout {

// The vector kernels of the frame grid, each beside its scalar reference,
// chosen once in envelope.h's kernel table:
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
    void (*quarterEnergies)(const float (*E)[64], const uint8_t* high, int32_t bands,
                            float (*L)[4]);
    void (*quarterRatios)(const float (*L)[4], int32_t bands, float* r);
    void (*highBandSums)(const float (*rows)[64], float* sums);
};

void quarterEnergies(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]);
void quarterRatios(const float (*L)[4], int32_t bands, float* r);
void highBandSums(const float (*rows)[64], float* sums);

// The scalar references.
extern const SbrGridKernels SBR_GRID_SCALAR_KERNELS;

}  // namespace aacout
