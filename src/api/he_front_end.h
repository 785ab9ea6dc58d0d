// HE-AAC front end of a frame: QMF analysis, parametric stereo and the SBR
// encoding of the previous QMF frame with the size of its payload. In
// HE-AAC v2, stereoInput holds the frame's 2048 left then 2048 right input
// samples (read in place, not copied); otherwise it is not read.
#pragma once
#include "api/encoder.h"

namespace aacout {

void runHeFrontEnd(AacEncoder& encoder, const float* stereoInput);

}  // namespace aacout
