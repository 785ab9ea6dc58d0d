// Window tables and MDCT analysis filterbank.
#pragma once
#include <cstdint>

namespace aacout {

struct WindowTables {
    float kbdShort[256];
    float kbdLong[2048];
    float sineShort[256];
    float sineLong[2048];
};

}  // namespace aacout
