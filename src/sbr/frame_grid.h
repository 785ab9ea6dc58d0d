#pragma once
#include <cstdint>

namespace aacout {

struct SbrGridState {
    int32_t placeholder;
};

}  // namespace aacout
