// HE-AAC front end of a frame: QMF analysis, parametric stereo and the SBR
// encoding of the previous QMF frame with the size of its payload.
#pragma once
#include "api/encoder.h"

namespace aacout {

// stereoInput: in HE-AAC v2, the frame's 2048 samples of each input channel
// (left, then right); unused otherwise.
void runHeFrontEnd(AacEncoder& encoder, const float* stereoInput);

}  // namespace aacout
