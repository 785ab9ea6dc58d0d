// Temporal noise shaping.
#pragma once
#include <cstdint>

namespace aacout {

struct TnsConfig {
    int32_t maxOrder;
    int32_t maxBands;
    int32_t startBand;
    float gainThreshold;
};

}  // namespace aacout
