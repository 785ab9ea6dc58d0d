// SBR frequency band tables: start/stop subbands, master table, high- and
// low-resolution envelope tables, noise-floor bands and the patch table.
#pragma once
#include <cstdint>

#include "sbr/sbr_tuning.h"

namespace aacout {

constexpr int32_t SBR_MAX_BORDERS = 65;     // band borders are QMF subbands 0..64
constexpr int32_t SBR_MAX_NOISE_BANDS = 5;  // NQ limit of the bitstream
constexpr int32_t SBR_MAX_PATCHES = 6;

struct SbrPatch {
    int32_t sourceStartBand;
    int32_t sourceStopBand;
    int32_t guardStartBand;
    int32_t targetStartBand;
    int32_t targetBandOffset;
    int32_t numBandsInPatch;
};

// High band reconstruction map used by the tonality analysis.
struct SbrPatchTable {
    SbrPatch patch[SBR_MAX_PATCHES];
    int32_t numPatches;
    int32_t shiftStartSb;  // 1
    int32_t guard;         // 0
    uint8_t index[64];     // source subband of each subband below k2; 255 = guard
};

struct SbrFreqTables {
    uint32_t fs;               // SBR (full) sample rate
    uint32_t xoverHz;          // round(kx * fs / 128)
    uint32_t coreBandwidthHz;  // round((kx + 2) * fs / 128)
    int32_t numMaster;         // N_M
    int32_t numHigh;           // N_high
    int32_t numLow;            // N_low
    uint8_t master[SBR_MAX_BORDERS];
    uint8_t high[SBR_MAX_BORDERS];
    uint8_t low[SBR_MAX_BORDERS];
    int32_t k0;  // start subband (master[0])
    int32_t k2;  // stop subband (master[numMaster])
    int32_t kx;  // first SBR subband (low[0])
    int32_t NQ;  // number of noise-floor bands
    uint32_t noise[SBR_MAX_NOISE_BANDS + 1];
    SbrPatchTable patches;
};

// round(v * fs / 128) in integers: ((v * fs >> 6) + 1) >> 1.
uint32_t subbandEdgeHz(int32_t v, uint32_t fs);

// round((kx + 2) * fs / 128): two subbands above the crossover.
uint32_t coreBandwidthHz(int32_t kx, uint32_t fs);

// k0 and k2 from bs_start_freq / bs_stop_freq. 0, or 1 when the limits are broken.
int32_t computeStartStopChannels(uint32_t fs, int32_t startFreq, int32_t stopFreq, int32_t& k0, int32_t& k2);

// Master table borders master[0..numMaster] (bs_freq_scale 1..3). 0, or 1.
int32_t computeMasterTable(int32_t k0, int32_t k2, int32_t freqScale, int32_t alterScale, uint8_t* master,
                           int32_t& numMaster);

// High- and low-resolution tables, kx, xoverHz and coreBandwidthHz from the
// master table already in `tables`.
void computeHighLowTables(SbrFreqTables& tables, int32_t xoverBand);

// Per-channel set-up from the header values: start/stop subbands, master,
// high and low tables (sets header.xoverBand = 0). 0, or 1 on failure.
int32_t initFreqTables(SbrFreqTables& tables, SbrHeaderConfig& header, uint32_t fs);

// Noise-floor band table (NQ, noise[]) from the low table. 0, or 1.
int32_t computeNoiseBandTable(SbrFreqTables& tables, int32_t noiseBands);

// Patch table and index vector. 0, or 1 when more than six patches are needed.
int32_t computePatches(SbrPatchTable& patches, int32_t kx, const uint8_t* master, int32_t numMaster, uint32_t fs);

// Cut-off reported for a channel: (targetStartBand + numBandsInPatch - 1) *
// coreRate / 64 of the last patch, truncated.
int32_t patchCutoffHz(const SbrPatchTable& patches, int32_t coreRate);

}  // namespace aacout
