// Padding of the library's constant-bit-rate frames: the fill elements of
// EXT_FILL that the library puts right before the END of a raw data block
// when the bit reservoir is full (a rate higher than the input needs).
#pragma once
#include <cstddef>
#include <cstdint>

namespace aacout::cli {

// Bits of the fill elements (ID_FIL, count, EXT_FILL payload of fill_nibble
// and fill bytes 0xA5) that end the raw data block of one frame, read back
// from its END; `adts`: the frame starts with an ADTS header. 0 for a frame
// without them.
int64_t framePaddingBits(const uint8_t* frame, size_t bytes, bool adts);

}  // namespace aacout::cli
