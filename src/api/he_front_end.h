// HE-AAC front end of a frame: QMF analysis, parametric stereo and the SBR
// encoding of the previous QMF frame with the size of its payload.
#pragma once
#include "api/encoder.h"

namespace aacout {

void runHeFrontEnd(AacEncoder& encoder);

}  // namespace aacout
