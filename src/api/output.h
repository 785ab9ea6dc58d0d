// Output stream protocol and end of stream.
#pragma once
#include "api/encoder.h"

namespace aacout {

// Presentation time of the k-th output frame in 27 MHz ticks, exact:
// round(k * 27648000000 / coreRate).
int64_t frameTimestamp(int64_t k, int32_t coreRate);

// Requests a buffer, encodes the prepared frame into it, confirms it and sends
// the frame record, after the stream record before the first frame record of
// the stream. False on an output failure.
bool emitFrame(AacEncoder& encoder);

// The text of a stream call after aacOutAudioDone, which is refused.
inline constexpr const char* FINISHED_MESSAGE = "The stream is finished: aacOutAudioDone was called.";

// aacOutAudioDone.
int32_t finishStream(AacEncoder& encoder, int32_t discardPending);

}  // namespace aacout
