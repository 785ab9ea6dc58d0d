// HE-AAC front end of a frame: QMF analysis, parametric stereo and the SBR
// encoding of the previous QMF frame with the size of its payload. In
// HE-AAC v2, stereoInput holds the frame's 2048 left then 2048 right input
// samples (read in place, not copied); otherwise it is not read.
#pragma once
#include "api/encoder.h"

namespace aacout {

void runHeFrontEnd(AacEncoder& encoder, const float* stereoInput);

// The parametric stereo of one HE-AAC v2 frame on the newest frame (history
// slots 16..47) of the 48-slot QMF stores of sbrState[0] (left) and
// sbrState[1] (right): the left ones are replaced with the downmix, the
// 1024-sample core input and the quantized parameters (ps.live) written.
void psEncodeFrame(const PsKernels& kernels, SbrChannelState* sbrState, PsEncoder& ps, float* coreInput);

}  // namespace aacout
