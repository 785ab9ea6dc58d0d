// Encoder creation and release.
#pragma once
#include "api/encoder.h"

namespace aacout {

// The encoder's ascending index of a core sample rate (8000 -> 0 ... 96000 -> 11), or -1.
int32_t sampleRateIndexOf(int32_t rate);

void setChannelLayout(AacEncoder& encoder);
void setBitBudget(AacEncoder& encoder, int32_t bitrateIndex);
int32_t automaticBandwidth(const AacEncoder& encoder);
void setBandLimits(AacEncoder& encoder);

// aacOutAudioNew: null on failure (reported through the host's err_printf).
AacEncoder* createEncoder(ResourceLookup lookup, const AacSettings* settings, int32_t sampleRate);
// aacOutAudioFree: coefficient array, delay lines, instance.
void freeEncoder(AacEncoder* encoder);

}  // namespace aacout
