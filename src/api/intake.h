// PCM intake and frame scheduling.
#pragma once
#include "api/encoder.h"

namespace aacout {

// aacOutAudioPutBytes: 0, or 2 when emitting a frame failed or no stream is attached.
int32_t putBytes(AacEncoder& encoder, const uint8_t* data, uint32_t byteCount);

// For each input channel k, block k (blockLength floats at blocks + k * blockLength)
// takes firstBytes / (2 * inputChannels) samples from the interleaved bytes `first`,
// then samples from `second`, or zeros when second is null.
void fillIntake(AacEncoder& encoder, const uint8_t* first, int32_t firstBytes, const uint8_t* second, float* blocks,
                int32_t blockLength);

// HE-AAC: delays the full-rate blocks for SBR and down-samples them for the core.
void prepareCoreInput(AacEncoder& encoder);

}  // namespace aacout
