#pragma once
#include <cstdint>

namespace aacout {

struct QmfStore {
    int32_t placeholder;
};

}  // namespace aacout
