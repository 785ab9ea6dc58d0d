// Kernels of the band energies that the psychoacoustic model and the
// mid/side decision sum: a scalar reference and SSE2 and AVX forms that run
// four bands side by side, one band per lane (four or eight lines of each per
// step), each band's sum taken line by line in ascending order as the
// reference does, so all give the same bits.
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

struct PsyKernels {
    // energy[b] = the sum of lines[k]^2 over start[b] <= k < start[b + 1],
    // b < count (band widths multiples of four, as every scalefactor band).
    void (*bandEnergies)(const float* lines, const int32_t* start, int32_t count, float* energy);
    // The same sums of the mid lines (left[k] + right[k]) x 0.5 into
    // midEnergy and of the side lines (left[k] - right[k]) x 0.5 into sideEnergy.
    void (*midSideEnergies)(const float* left, const float* right, const int32_t* start, int32_t count,
                            float* midEnergy, float* sideEnergy);
};

// SSE2 where cpu.sse2, AVX where cpu.avx, else the scalar references.
void initPsyKernels(PsyKernels& kernels, const CpuFeatures& cpu);

}  // namespace aacout
