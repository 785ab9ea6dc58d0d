// Psychoacoustic model state: band tables and per-channel energies/thresholds.
#pragma once
#include <cstdint>

namespace aacout {

struct PsyChannel {
    // Flat index group x band count + band (long: band; short: grouped).
    float bandEnergy[120];
    float bandThreshold[120];
    float msEnergy[120];
};

struct PsyModel {
    PsyChannel channel[6];
};

}  // namespace aacout
