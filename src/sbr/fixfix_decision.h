// The FIXFIX decision of the SBR frame grid: the envelope count of a frame
// without a transient.
#pragma once
#include <cstdint>

#include "sbr/freq_tables.h"
#include "sbr/grid_kernels.h"
#include "sbr/transient_detector.h"

namespace aacout {

// FIXFIX: one or two envelopes from the energy rows 0..15 (energies, none
// negative) over the high resolution bands; stores and returns the count.
int32_t decideFixfixEnvelopes(const SbrFreqTables& freq, SbrTransientState& ts, const float (*E)[64],
                              const SbrGridKernels& kernels);

}  // namespace aacout
