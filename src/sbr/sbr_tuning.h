// SBR tuning table and per-channel SBR header values.
#pragma once
#include <cstdint>

namespace aacout {

struct SbrHeaderConfig {
    int32_t ampRes, startFreq, stopFreq, xoverBand, headerExtra1, headerExtra2, freqScale,
        alterScale, noiseBands, limiterBands, limiterGains, interpolFreq, smoothingMode,
        noiseMaxLevel;
};

}  // namespace aacout
