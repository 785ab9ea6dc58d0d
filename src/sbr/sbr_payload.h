// SBR extension payload in a fill element after each SBR element.
#pragma once
#include <cstdint>

#include "api/encoder.h"

namespace aacout {

// Writes (write = 1) or counts (write = 0) the complete fill element carrying
// the SBR payload of the element whose first channel is `channel`; returns its bits.
int32_t writeSbrExtensionElement(AacEncoder& encoder, BitBuffer* buffer, int32_t channel,
                                 int32_t write);

}  // namespace aacout
