// The one bit-writing primitive of every bitstream writer: most significant
// bit first into a ring-addressed byte area that needs no clearing beforehand.
#include "coding/bitbuffer.h"

namespace aacout {

void writeBits(BitBuffer* buffer, uint32_t value, int32_t count) {
    int32_t done = 0;
    int32_t room = 8 - (buffer->bitPosition % 8);
    while (done < count) {
        const int32_t remaining = count - done;
        const int32_t k = remaining < room ? remaining : room;
        const uint32_t bits = (value >> (remaining - k)) & ((1u << k) - 1u);
        const int32_t offset = buffer->bitPosition % 8;
        uint8_t& target = buffer->data[(buffer->bitPosition / 8) % buffer->size];
        if (offset == 0) {
            target = 0;  // a fresh byte: clear whatever the area held before
        }
        target = static_cast<uint8_t>(target | (bits << (8 - offset - k)));
        buffer->bitPosition += k;
        done += k;
        room = 8;
    }
}

}  // namespace aacout
