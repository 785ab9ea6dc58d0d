// SBR extension payload (placeholder until the SBR writer lands).
#include "sbr/sbr_payload.h"

namespace aacout {

int32_t writeSbrExtensionElement(AacEncoder&, BitBuffer*, int32_t, int32_t) { return 0; }

}  // namespace aacout
