// Encoder creation and release.
#pragma once
#include "api/encoder.h"
#include "common/rates.h"

namespace aacout {

void setChannelLayout(AacEncoder& encoder);
void setBitBudget(AacEncoder& encoder, int32_t bitrateIndex);
int32_t automaticBandwidth(const AacEncoder& encoder);
void setBandLimits(AacEncoder& encoder);

// aacOutAudioNew: null on failure (reported through the host's err_printf).
AacEncoder* createEncoder(ResourceLookup lookup, const AacSettings* settings, int32_t sampleRate);
// aacOutAudioFree: coefficient array, delay lines, instance.
void freeEncoder(AacEncoder* encoder);

}  // namespace aacout
