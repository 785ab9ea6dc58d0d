// Psychoacoustic model: band table selection and set-up, per-channel band
// energies and masking thresholds with Bark spreading, threshold in quiet and
// pre-echo control, and the grouping of short windows.
#pragma once
#include <cstdint>

#include "analysis/band_tables.h"
#include "analysis/psy_kernels.h"
#include "analysis/psy_model.h"

namespace aacout {

// The band table whose sample rate equals `sampleRate`, or null.
const ScalefactorBandTable* findBandTable(int32_t sampleRate);

// start[0] = 0, start[b + 1] = start[b] + width[b] for b < bandCount; returns
// start[bandCount].
int32_t bandStartsFromWidths(const int32_t* width, int32_t bandCount, int32_t* start);

// Selects the band table of `coreRate` and fills the band starts, Bark values,
// thresholds in quiet and spreading factors; returns the table (copied into
// psy.table), or null when no table has that rate (psy is then unchanged).
const ScalefactorBandTable* psyInit(PsyModel& psy, int32_t coreRate);

// Bark value z(f) of a frequency in Hz, with the rational arctangent.
float barkOfFrequency(float frequency);

// Spreading factors of one window length: upFactor[i] = 10^(-1.5 dz),
// downFactor[i-1] = 10^(-3 dz) with dz = bark[i] - bark[i-1];
// upFactor[0] = downFactor[bandCount-1] = 0.
void initSpreading(int32_t bandCount, const float* bark, float* downFactor, float* upFactor);

// Band energies and thresholds of one channel: the long arrays when isLong,
// the per-window short arrays when isShort. `sequence` drives the pre-echo
// resets of LONG_START_SEQUENCE and LONG_STOP_SEQUENCE.
void psyAnalyzeChannel(PsyModel& psy, const float* spectrum, int32_t isLong, int32_t isShort, int32_t sequence,
                       int32_t channel, const PsyKernels& kernels);

// Reorders an EIGHT_SHORT_SEQUENCE spectrum by group, band and window, rewrites
// bandStart (groupCount x maxSfb + 1 entries) and sums the per-window energies,
// thresholds and mid/side energies of each group into the flat arrays.
void groupShortWindows(PsyModel& psy, int32_t* bandStart, const int32_t* shortBandStart, int32_t maxSfb,
                       const int32_t* groupLength, int32_t groupCount, float* spectrum, int32_t channel);

}  // namespace aacout
