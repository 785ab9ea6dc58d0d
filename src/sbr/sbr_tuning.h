// SBR tuning table (per channel element: bit-rate range and core rate to the
// SBR header values), its lookup, the settings-time tuning check and the
// per-channel SBR header values set at creation.
#pragma once
#include <cstdint>

namespace aacout {

// The SBR header of one channel; every field is a 32-bit integer.
struct SbrHeaderConfig {
    int32_t ampRes;         // bs_amp_res: 0 (1.5 dB steps)
    int32_t startFreq;      // bs_start_freq (tuning row)
    int32_t stopFreq;       // bs_stop_freq (tuning row)
    int32_t xoverBand;      // bs_xover_band: 0, set by the frequency tables
    int32_t headerExtra1;   // bs_header_extra_1: derived from the fields below by writeSbrHeader
    int32_t headerExtra2;   // bs_header_extra_2: derived from the fields below by writeSbrHeader
    int32_t freqScale;      // bs_freq_scale (tuning row)
    int32_t alterScale;     // bs_alter_scale: 1
    int32_t noiseBands;     // bs_noise_bands (tuning row)
    int32_t limiterBands;   // bs_limiter_bands: 2
    int32_t limiterGains;   // bs_limiter_gains: 2
    int32_t interpolFreq;   // bs_interpol_freq: 1
    int32_t smoothingMode;  // bs_smoothing_mode: 1
    int32_t noiseMaxLevel;  // noise-floor limit in 1/3 octaves of power (not in the stream)
};

// One tuning row: element channel count (1 = SCE, 2 = CPE), core sample rate,
// bit-rate range of the whole element [bitRateFrom, bitRateTo) in bps, and
// the header values it selects.
struct SbrTuningRow {
    int32_t channels;
    int32_t coreRate;
    int32_t bitRateFrom;
    int32_t bitRateTo;
    int32_t startFreq;
    int32_t stopFreq;
    int32_t noiseBands;
    int32_t noiseMaxLevel;
    int32_t freqScale;
};

constexpr int32_t SBR_TUNING_ROWS = 66;

extern const SbrTuningRow SbrTuningTable[SBR_TUNING_ROWS];

// Index of the first row with these channels and core rate whose range holds
// bitRate (from <= bitRate < to), or -1.
int32_t findSbrTuningRow(int32_t bitRate, int32_t channels, int32_t coreRate) noexcept;

// 0 when every channel element of a layout of `channels` core channels (1..6)
// finds a tuning row at its share of totalBitRate, else -1.
int32_t checkSbrTuning(int32_t channels, int32_t coreRate, int32_t totalBitRate) noexcept;

// Fills `header` with the fixed creation values and, when `row` is a valid
// index of SbrTuningTable, the row's startFreq, stopFreq, noiseBands,
// noiseMaxLevel and freqScale. Returns 0, or 1 for an invalid row (the tuned
// fields are then 0).
int32_t initSbrHeader(SbrHeaderConfig& header, int32_t row) noexcept;

}  // namespace aacout
