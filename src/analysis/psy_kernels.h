// Kernels of the band energies that the psychoacoustic model and the
// mid/side decision sum, and of the mid/side decision itself: a scalar
// reference and SSE2 and AVX forms. The energy forms run four bands side by
// side, one band per lane (four or eight lines of each per step), each band's
// sum taken line by line in ascending order as the reference does; the others
// run one line or band per lane. All give the same bits.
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
    // left[k] = (left[k] + right[k]) x 0.5, right[k] = (left[k] - right[k]) x 0.5
    // on the old values, k < count (a multiple of four): the mid/side lines
    // replace a run of left/right bands.
    void (*rotateMidSide)(float* left, float* right, int32_t count);
    // The mid/side choice of bands k < count from the thresholds (thrL,
    // thrR), energies (nrgL, nrgR) and mid and side energies (nrgM, nrgS):
    // with cost(t, e) = t / max(e, t) and m = min(thrL, thrR), mid/side when
    // cost(m, nrgS) cost(m, nrgM) >= cost(thrL, nrgL) cost(thrR, nrgR).
    // msUsed[k] = 1 and thrL = thrR = m, nrgL = nrgM, nrgR = nrgS for such a
    // band, else msUsed[k] = 0 and the band as it was.
    void (*decideMidSide)(float* thrL, float* thrR, float* nrgL, float* nrgR, const float* nrgM, const float* nrgS,
                          int32_t count, int32_t* msUsed);
};

// The scalar references from Scalar on, SSE2 from Sse2, AVX from Avx (the
// decision: SSE2).
void initPsyKernels(PsyKernels& kernels, CpuLevel level);

// The AVX forms (psy_kernels_avx.cpp).
void bandEnergiesAvx(const float* lines, const int32_t* start, int32_t count, float* energy);
void midSideEnergiesAvx(const float* left, const float* right, const int32_t* start, int32_t count, float* midEnergy,
                        float* sideEnergy);
void rotateMidSideAvx(float* left, float* right, int32_t count);

}  // namespace aacout
