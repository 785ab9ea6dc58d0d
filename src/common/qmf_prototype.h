// Prototype window of the 64-band SBR QMF filterbanks (ISO/IEC 14496-3).
#pragma once

namespace aacout {

// c[0..639] as tabulated: entries 128..255 and 384..511 carry the sign of the
// filterbank modulation, so c[640-i] = c[i] except c[512] = -c[128] and
// c[384] = -c[256].
extern const float QmfPrototype[640];

}  // namespace aacout
