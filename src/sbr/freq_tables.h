#pragma once
#include <cstdint>

namespace aacout {

struct SbrFreqTables {
    int32_t placeholder;
};

}  // namespace aacout
