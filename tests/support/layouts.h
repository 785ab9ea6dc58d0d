// Channel layouts for stage tests, from per-channel pair and LFE flags.
#pragma once
#include <cstdint>

#include "common/channel_layout.h"

namespace aacout::test {

// Channels in coding order: an LFE flag makes an LFE element, two pair flags
// in a row a channel pair element, anything else a single channel element.
inline ChannelLayout layoutFromFlags(const int32_t* pair, const int32_t* lfe, int32_t channels) {
    ChannelLayout layout{};
    for (int32_t c = 0; c < channels; ++c) {
        if (lfe[c] != 0) {
            appendElement(layout, ID_LFE, c);
        } else if (pair[c] != 0 && c + 1 < channels && pair[c + 1] != 0) {
            appendElement(layout, ID_CPE, c, c + 1);
            ++c;
        } else {
            appendElement(layout, ID_SCE, c);
        }
    }
    return layout;
}

}  // namespace aacout::test
