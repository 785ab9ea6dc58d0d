// Conversion of float samples (full scale 1.0) to 16-bit PCM: exact for input
// that is 16-bit already, else with triangular (TPDF) dither of +-1 LSB;
// samples beyond full scale are clipped and counted.
#pragma once
#include <cstddef>
#include <cstdint>

namespace aacout::cli {

struct Dither16 {
    bool enabled = true;          // false: the input holds 16-bit values; round exactly
    uint32_t seed = 0x12345678u;  // xorshift32 state: the same input gives the same output
    int64_t clipped = 0;          // samples clipped after dither
    int64_t notNumbers = 0;       // NaN samples, coded as 0
};

// Converts `count` samples; NaN becomes 0 and is counted.
void toSixteenBits(Dither16& d, const float* in, size_t count, int16_t* out);

}  // namespace aacout::cli
