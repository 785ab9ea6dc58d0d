#pragma once
#include <cstdint>

namespace aacout {

struct PsEncoder {
    int32_t enabled;
};

}  // namespace aacout
