// Ring-addressed output bit buffer shared by every bitstream writer (AAC raw
// data block, ADTS header, SBR payload, PS data).
#pragma once
#include <cstdint>

namespace aacout {

struct BitBuffer {
    uint8_t* data;        // output area of the current frame (not owned)
    int32_t size;         // capacity in bytes; byte of bit p is data[(p / 8) % size]
    int32_t bitPosition;  // bits written since the last reset
};

// Appends the low `count` bits of value, most significant first (count 0..32).
void writeBits(BitBuffer* buffer, uint32_t value, int32_t count);

// Appends count fields (the low lengths[i] bits of values[i], lengths 0..32)
// in order; the same bits as one writeBits call per field. Returns the bits.
int32_t writeBitFields(BitBuffer* buffer, const uint32_t* values, const int32_t* lengths, int32_t count);

}  // namespace aacout
