// Mid/side result of one channel pair, kept in the slot of the pair's first
// channel: ms_mask_present and one ms_used flag per coded band (group-major).
#pragma once
#include <cstdint>

namespace aacout {

constexpr int MAX_CODED_BANDS = 120;

struct MsInfo {
    int32_t msMaskPresent;            // 0 none, 1 per-band flags, 2 all bands
    int32_t msUsed[MAX_CODED_BANDS];  // 1 = band coded as mid/side
};

}  // namespace aacout
