// Psychoacoustic model state: the selected scalefactor band table with its
// Bark values, thresholds in quiet and spreading factors, and per channel the
// band energies, masking thresholds and mid/side energies of the frame.
#pragma once
#include <cstdint>

#include "analysis/band_tables.h"
#include "common/channel_layout.h"
#include "common/ms_info.h"

namespace aacout {

constexpr int PSY_BANDS = MAX_CODED_BANDS;  // flat group x band count + band
constexpr int SHORT_WINDOWS = 8;

struct PsyChannel {
    // Long frame: entry b is band b. After groupShortWindows: entry g * n + b
    // is band b summed over the windows of group g (n = max_sfb).
    float bandEnergy[PSY_BANDS];
    float bandThreshold[PSY_BANDS];
    float msEnergy[PSY_BANDS];  // mid energy (pair's first channel) or side energy (second)
    // Short frame, per window (window-major), over the full short band table.
    float shortEnergy[SHORT_WINDOWS][MAX_SHORT_BANDS];
    float shortThreshold[SHORT_WINDOWS][MAX_SHORT_BANDS];
    float shortMsEnergy[SHORT_WINDOWS][MAX_SHORT_BANDS];
    // Thresholds of the previous long frame or short window before the
    // pre-echo limit; the only state carried between frames.
    float previousThreshold[MAX_LONG_BANDS];
};

struct PsyModel {
    ScalefactorBandTable table;                 // band table of the core sample rate
    int32_t longBandStart[MAX_LONG_BANDS + 1];  // running sums of the widths
    int32_t shortBandStart[MAX_SHORT_BANDS + 1];
    float barkLong[MAX_LONG_BANDS];
    float barkShort[MAX_SHORT_BANDS];
    float quietLong[MAX_LONG_BANDS];  // threshold in quiet per band
    float quietShort[MAX_SHORT_BANDS];
    float spreadDownLong[MAX_LONG_BANDS];  // from band b+1 to band b
    float spreadUpLong[MAX_LONG_BANDS];    // from band b-1 to band b
    float spreadDownShort[MAX_SHORT_BANDS];
    float spreadUpShort[MAX_SHORT_BANDS];
    PsyChannel channel[MAX_CHANNELS];
};

// Energy of each band [start[b], start[b + 1]) of `lines`, b < count: four
// lines per step (scalefactor bands are multiples of four wide), the sum
// still taken line by line in order.
inline void bandEnergies(const float* lines, const int32_t* start, int32_t count, float* energy) {
    for (int32_t b = 0; b < count; ++b) {
        float sum = 0.0f;
        const int32_t end = start[b + 1];
        int32_t k = start[b];
        for (; k + 4 <= end; k += 4) {
            sum += lines[k] * lines[k];
            sum += lines[k + 1] * lines[k + 1];
            sum += lines[k + 2] * lines[k + 2];
            sum += lines[k + 3] * lines[k + 3];
        }
        for (; k < end; ++k) sum += lines[k] * lines[k];
        energy[b] = sum;
    }
}

}  // namespace aacout
