// The one bit-writing primitive of every bitstream writer: most significant
// bit first into a ring-addressed byte area that needs no clearing beforehand.
#include "coding/bitbuffer.h"

namespace aacout {

void writeBits(BitBuffer* buffer, uint32_t value, int32_t count) {
    if (count <= 0) {
        return;
    }
    // Positions are never negative: the byte and bit of position p by shifts,
    // the ring's wrap by a division only once p has passed the area's end.
    const uint32_t position = static_cast<uint32_t>(buffer->bitPosition);
    const uint32_t size = static_cast<uint32_t>(buffer->size);
    int32_t offset = static_cast<int32_t>(position & 7u);
    uint32_t byte = position >> 3;
    if (byte >= size) byte %= size;
    int32_t index = static_cast<int32_t>(byte);
    buffer->bitPosition += count;
    if (byte + 5 <= size) {
        // Away from the area's end (every field but a few): the partly
        // written first byte (kept whole, as below) and the field of up to
        // 32 bits placed in one 64-bit word, whose bytes (five at most) then
        // go out in order; the bytes after the first are fresh. The same
        // bytes as the loop.
        uint8_t* target = buffer->data + byte;
        const uint64_t field = count >= 32 ? value : (value & ((1u << count) - 1u));
        const uint64_t kept = offset == 0 ? 0u : static_cast<uint64_t>(target[0]) << 56;
        const uint64_t word = kept | (field << (64 - offset - count));
        const int32_t end = offset + count;  // bits from the start of target[0]
        target[0] = static_cast<uint8_t>(word >> 56);
        if (end > 8) target[1] = static_cast<uint8_t>(word >> 48);
        if (end > 16) target[2] = static_cast<uint8_t>(word >> 40);
        if (end > 24) target[3] = static_cast<uint8_t>(word >> 32);
        if (end > 32) target[4] = static_cast<uint8_t>(word >> 24);
        return;
    }
    int32_t remaining = count;
    while (remaining > 0) {
        const int32_t room = 8 - offset;
        const int32_t k = remaining < room ? remaining : room;
        const uint32_t bits = (value >> (remaining - k)) & ((1u << k) - 1u);
        uint8_t& target = buffer->data[index];
        // A fresh byte (offset 0) drops whatever the area held before.
        const uint32_t kept = offset == 0 ? 0u : target;
        target = static_cast<uint8_t>(kept | (bits << (room - k)));
        remaining -= k;
        offset = 0;
        if (++index == buffer->size) {
            index = 0;
        }
    }
}

int32_t writeBitFields(BitBuffer* buffer, const uint32_t* values, const int32_t* lengths, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    uint8_t* data = buffer->data;
    const int32_t size = buffer->size;
    int32_t index = (buffer->bitPosition / 8) % size;
    // pending holds the `held` bits not yet stored, the oldest highest. A
    // partly written first byte counts as its `offset` bits and, as writeBits
    // ORs into it, its whole old value is ORed into the first byte stored.
    int32_t held = buffer->bitPosition % 8;
    uint32_t carry = held == 0 ? 0u : data[index];
    uint64_t pending = 0;
    int64_t total = 0;
    auto store = [&](uint32_t byte) {
        data[index] = static_cast<uint8_t>(byte | carry);
        carry = 0;
        if (++index == size) {
            index = 0;
        }
    };
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = lengths[i];
        if (length <= 0) {
            continue;
        }
        const uint64_t field = length >= 32 ? values[i] : (values[i] & ((1u << length) - 1u));
        pending = (pending << length) | field;  // held < 32 before: fits in 64 bits
        held += length;
        total += length;
        if (held >= 32) {
            held -= 32;
            const uint32_t word = static_cast<uint32_t>(pending >> held);
            if (index + 4 <= size && carry == 0) {
                uint8_t* out = data + index;
                out[0] = static_cast<uint8_t>(word >> 24);
                out[1] = static_cast<uint8_t>(word >> 16);
                out[2] = static_cast<uint8_t>(word >> 8);
                out[3] = static_cast<uint8_t>(word);
                index += 4;
                if (index == size) {
                    index = 0;
                }
            } else {
                for (int32_t shift = 24; shift >= 0; shift -= 8) {
                    store((word >> shift) & 0xFFu);
                }
            }
        }
    }
    while (held >= 8) {
        held -= 8;
        store(static_cast<uint32_t>(pending >> held) & 0xFFu);
    }
    if (held > 0) {
        // The last, partial byte: fresh unless it is the first one.
        data[index] = static_cast<uint8_t>(((pending << (8 - held)) & 0xFFu) | carry);
    }
    buffer->bitPosition += static_cast<int32_t>(total);
    return static_cast<int32_t>(total);
}

}  // namespace aacout
