#pragma once
#include <cstdint>

namespace aacout {

struct DownsamplerFilter {
    int32_t placeholder;
};

}  // namespace aacout
