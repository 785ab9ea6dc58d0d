// Temporal noise shaping: per-instance configuration, the Levinson-Durbin
// predictor fit across frequency, 4-bit coefficient quantization and the
// all-zero filter applied to the upper part of a long-window spectrum.
#pragma once
#include <cstdint>

#include "common/tns_info.h"
#include "analysis/transform_kernels.h"

namespace aacout {

constexpr int TNS_MAX_ORDER = 12;

struct TnsConfig {
    int32_t maxOrder;     // 12
    int32_t maxBands;     // long-window TNS_MAX_BANDS of the core rate
    int32_t startBand;    // first long band at or above 2 kHz (0 if none is coded)
    float gainThreshold;  // minimum prediction gain
};

// Configuration for a core rate; sampleRateIndex is the ascending index
// 8000 Hz -> 0 .. 96000 Hz -> 11 (outside that range the config is zeroed).
void tnsInit(TnsConfig& config, int32_t coreRate, int32_t sampleRateIndex, const int32_t* longBandStart,
             int32_t codedLongBands);

// r[k] = the sum of lines[i] lines[i + k] over i = 0 .. lineCount - k - 1 in
// ascending i, k = 0 .. order (at most TNS_MAX_ORDER); finite lines.
void tnsAutocorrelation(int32_t order, int32_t lineCount, const float* lines, float* r, const TnsKernels& kernels);

// Autocorrelation of the lines and Levinson-Durbin recursion up to `order`
// (at most TNS_MAX_ORDER): writes reflection[0] = 1 and reflection[1..order];
// returns the prediction gain r[0] / E, or 0 when the lines are all zero.
float tnsLevinson(int32_t order, int32_t lineCount, const float* lines, float* reflection, const TnsKernels& kernels);

// 4-bit (coef_res 1) index of a reflection coefficient, -8..7, and its value.
int32_t tnsCoefficientIndex(float reflection);
float tnsCoefficientValue(int32_t index);

// Direct-form predictor lpc[0..order] (lpc[0] = 1) from reflection[1..order].
void tnsReflectionToLpc(int32_t order, const float* reflection, float* lpc);

// In-place all-zero filter y[i] = x[i] + sum_j lpc[j] x[i -+ j]: direction 0
// runs upward (x[i - j]), direction 1 downward (x[i + j]); the filter starts
// afresh at the first line it visits.
void tnsFilter(int32_t lineCount, float* lines, int32_t direction, int32_t order, const float* lpc);

// TNS of one long-window spectrum over bands startBand .. min(maxBands,
// bandCount) - 1 of bandStart (bandCount coded bands of a table of
// tableBandCount); filters in place and fills `info` (window 0, length counted
// from tableBandCount as decoders read it; tns_data_present 0 when TNS is not used).
void tnsEncodeLines(const TnsConfig& config, float* spectrum, const int32_t* bandStart, int32_t bandCount,
                    int32_t tableBandCount, int32_t startBand, TnsInfo& info, const TnsKernels& kernels);

}  // namespace aacout
