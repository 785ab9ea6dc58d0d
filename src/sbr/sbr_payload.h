// SBR extension payload in a fill element after each SBR element: sizing and
// the writers of sbr_header(), sbr_grid(), sbr_envelope(), sbr_noise() and the
// single channel / channel pair elements. Every writer counts (write = 0, the
// buffer may be null) or writes (write = 1) with the same result.
#pragma once
#include <cstdint>

#include "coding/bitbuffer.h"
#include "common/channel_layout.h"
#include "ps/ps_encoder.h"
#include "sbr/sbr_channel.h"

namespace aacout {

constexpr int32_t EXT_SBR_DATA = 13;

// Frames from one sbr_header() to the next at SBR sample rate `sbrRate`: the
// most frames of 2048 samples that span at most 0.3 s (at least 1), so that a
// decoder joining the stream anywhere finds a header within 0.3 s.
int32_t sbrHeaderPeriod(int32_t sbrRate);

// Sizes the payload of the element whose first channel is `first` (`second`
// is its pair partner, or null for a single channel element) by writing it
// into `first`'s payload bytes: stores the fill element's count and escape
// count in `first` and returns the bits of the whole fill element (payload
// bytes * 8 plus 7, or 15 with an escape count).
// Recomputes the header's extra flags when a header is due.
// `ps` is the parametric stereo encoder whose oldest record a single channel
// element carries (HE-AAC v2), or null. The header goes in when `first`'s
// header flag is set (the frame driver's HE front end decides per frame).
int32_t sizeSbrPayload(SbrChannelState& first, SbrChannelState* second, const PsEncoder* ps);

// Writes (write = 1) or counts (write = 0) the complete fill element carrying
// the SBR payload of the element of `first` (and `second` for a pair); with
// `ps`, a written single channel element then advances the PS records.
// Counting returns the fill element's bits stored by the element's last
// sizeSbrPayload, which the frame driver calls on the same state before any
// count or write of the frame; writing copies the payload bytes that sizing
// wrote (and serialises afresh a payload longer than those bytes), exactly
// those bits.
int32_t writeSbrExtensionElement(SbrChannelState& first, SbrChannelState* second, PsEncoder* ps, BitBuffer* buffer,
                                 int32_t write);

// sbr_header() from the stored extra flags; the flags are then recomputed.
int32_t writeSbrHeader(SbrHeaderConfig& config, BitBuffer* buffer, int32_t write);

// sbr_grid() of the channel's frame grid.
int32_t writeSbrGrid(const SbrChannelState& state, BitBuffer* buffer, int32_t write);

// sbr_single_channel_element(); `ps` carries the parametric stereo extension
// (its oldest record) or is null.
int32_t writeSbrSce(const SbrChannelState& state, const PsEncoder* ps, BitBuffer* buffer, int32_t write);

// sbr_channel_pair_element(), coupled when state0.coupling is set.
int32_t writeSbrCpe(const SbrChannelState& state0, const SbrChannelState& state1, BitBuffer* buffer, int32_t write);

// sbr_envelope() of `values` on the channel's grid, frequency-differential;
// balance = 1 codes the balance values of a coupled pair's second channel.
// `channel` is the channel's position in its element (0 or 1).
int32_t writeSbrEnvelope(const SbrChannelState& state, const int32_t (*values)[SBR_MAX_ENV_BANDS], BitBuffer* buffer,
                         int32_t balance, int32_t channel, int32_t write);

// sbr_noise() of `values` (envelope-major, NQ per noise envelope).
int32_t writeSbrNoise(const SbrChannelState& state, const int32_t* values, BitBuffer* buffer, int32_t balance,
                      int32_t write);

}  // namespace aacout
