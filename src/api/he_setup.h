// HE-AAC set-up at creation: down-sampler, SBR channels, HE delay lines, and
// the core bandwidth that the SBR crossover implies.
#pragma once
#include "api/encoder.h"

namespace aacout {

enum class HeSetupResult { Ok, SbrFailed, NoMemory };

// Designs the down-sampler (its coefficients through hostMalloc), sets up the
// SBR channels and allocates one cleared delay line per core channel. On
// failure what was allocated stays recorded in the instance for release.
HeSetupResult setUpHeAac(AacEncoder& encoder);

// bandwidth = the largest core bandwidth over the SBR channels; reportedCutoff
// receives each channel's cut-off for the creation message.
void sbrCoreBandwidth(AacEncoder& encoder, int32_t* reportedCutoff);

}  // namespace aacout
