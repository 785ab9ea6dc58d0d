// TPDF dither to 16 bits.
#include "aacout/dither.h"

#include <cmath>

namespace aacout::cli {
namespace {

// Xorshift step that advances the caller's seed; a seed of 0 would stay 0. The top 24 bits fit a
// float exactly, so the result stays below 1.
float uniform(uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

void toSixteenBits(Dither16& d, const float* in, size_t count, int16_t* out) {
    for (size_t i = 0; i < count; ++i) {
        float v = in[i] * 32768.0f;
        // Must precede the cast, which is undefined for NaN.
        if (std::isnan(v)) {
            v = 0.0f;
            ++d.notNumbers;
        }
        // The difference of two uniform values in [0, 1): triangular on (-1, 1).
        if (d.enabled) v += uniform(d.seed) - uniform(d.seed);
        float r = std::floor(v + 0.5f);
        // Tested after rounding: an undithered 1.0 becomes 32768 and counts as clipped.
        if (r > 32767.0f) {
            r = 32767.0f;
            ++d.clipped;
        } else if (r < -32768.0f) {
            r = -32768.0f;
            ++d.clipped;
        }
        out[i] = static_cast<int16_t>(r);
    }
}

}  // namespace aacout::cli
