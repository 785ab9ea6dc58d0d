// Encoder creation and release.
#pragma once
#include <cstddef>

#include "api/encoder.h"
#include "common/rates.h"

namespace aacout {

void setChannelLayout(AacEncoder& encoder);
void setBitBudget(AacEncoder& encoder, int32_t bitrateIndex);
int32_t automaticBandwidth(const AacEncoder& encoder);
void setBandLimits(AacEncoder& encoder);

// What sizes the arrays that follow the record: the input and core channels
// and the coding mode.
struct EncoderShape {
    int32_t inputChannels;
    int32_t coreChannels;
    CodingMode mode;
};

// Bytes of the one host allocation that holds the record and its sized arrays.
size_t encoderAllocationBytes(const EncoderShape& shape);

// Allocates the record with its sized arrays through hostMalloc, clears it to
// zero, points the arrays into it and stores the two memory functions; null
// when the allocation fails.
AacEncoder* allocateEncoder(AacMallocFunction hostMalloc, AacFreeFunction hostFree, const EncoderShape& shape);

// aacOutAudioNew: null on failure (reported through the host's err_printf).
AacEncoder* createEncoder(ResourceLookup lookup, const AacSettings* settings, int32_t sampleRate);
// aacOutAudioFree: coefficient array, delay lines, instance.
void freeEncoder(AacEncoder* encoder);

}  // namespace aacout
