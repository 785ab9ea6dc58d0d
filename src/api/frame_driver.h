// Frame encoding driver.
#pragma once
#include "api/encoder.h"

namespace aacout {

// Codes one frame into outputBuffer (outputBufferSize bytes); returns its bytes
// (0 for the first call, which only fills the look-ahead).
int32_t encodeFrame(AacEncoder& encoder, const float* intake1024, const float* intake2048, const float* intakeStereo,
                    uint8_t* outputBuffer);

}  // namespace aacout
