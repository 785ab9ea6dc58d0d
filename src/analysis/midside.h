// Mid/side stereo decision of a channel pair: mid and side band energies, and
// the band-wise choice between left/right and mid/side coding.
#pragma once
#include <cstdint>

#include "common/ms_info.h"
#include "analysis/psy_kernels.h"
#include "analysis/psy_model.h"

namespace aacout {

// Mid energy into msEnergy of firstChannel, side energy into msEnergy of
// firstChannel + 1: per long band when isLong, per window and short band
// (shortMsEnergy) when isShort. The spectra are not modified.
void computeMsEnergies(PsyModel& psy, const float* left, const float* right, int32_t isLong, int32_t isShort,
                       int32_t firstChannel, const PsyKernels& kernels);

// Decides bands 0..totalBands-1 of the pair (firstChannel, firstChannel + 1),
// rewrites the mid/side bands of both spectra and their psychoacoustic values,
// and stores ms_mask_present and the ms_used flags in `result`.
void msDecide(PsyModel& psy, float* left, float* right, MsInfo& result, int32_t totalBands, const int32_t* bandStart,
              int32_t firstChannel, const PsyKernels& kernels);

}  // namespace aacout
