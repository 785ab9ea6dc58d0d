// Reads the padding fill elements of a frame backwards from its END: the
// library writes them last, each ID_FIL (3 bits), count (4 bits, with an
// 8-bit esc_count from 15 bytes on) and `count` payload bytes, the first
// EXT_FILL with its fill_nibble (0x00), the rest 0xA5.
#include "aacout/padding_meter.h"

namespace aacout::cli {
namespace {

constexpr uint32_t ID_FIL = 6;
constexpr uint32_t FILL_BYTE = 0xA5;

struct Bits {
    const uint8_t* data;
    int64_t begin;  // first bit of the raw data block
    uint32_t read(int64_t at, int count) const {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const int64_t p = at + i;
            v = (v << 1) | ((data[p >> 3] >> (7 - (p & 7))) & 1u);
        }
        return v;
    }
};

// Bits of the fill element that ends at bit `end`, or 0 when none does.
int64_t fillElementEndingAt(const Bits& b, int64_t end) {
    int64_t run = 0;  // 0xA5 bytes just before `end`
    while (end - 8 * (run + 1) >= b.begin && b.read(end - 8 * (run + 1), 8) == FILL_BYTE) ++run;
    for (int64_t k = run; k >= 0; --k) {
        const int64_t bytes = k + 1;  // the EXT_FILL byte and k fill bytes
        const int64_t payload = end - 8 * bytes;
        if (payload < b.begin || b.read(payload, 8) != 0) continue;
        const int64_t header = bytes >= 15 ? 15 : 7;
        const int64_t start = payload - header;
        if (start < b.begin || b.read(start, 3) != ID_FIL) continue;
        const uint32_t count = b.read(start + 3, 4);
        if (bytes < 15 ? count == bytes : count == 15 && b.read(start + 7, 8) == bytes - 14) return end - start;
    }
    if (end - 7 >= b.begin && b.read(end - 7, 7) == (ID_FIL << 4)) return 7;  // no payload
    return 0;
}

}  // namespace

int64_t framePaddingBits(const uint8_t* frame, size_t bytes, bool adts) {
    const int64_t header = adts && bytes >= 7 ? ((frame[1] & 1) != 0 ? 7 : 9) : 0;
    const Bits b{frame, 8 * header};
    // END ('111') ends with the last set bit; the byte alignment after it is zero.
    int64_t last = 8 * static_cast<int64_t>(bytes) - 1;
    while (last >= b.begin && b.read(last, 1) == 0) --last;
    int64_t end = last - 2;  // first bit of END
    if (end < b.begin || b.read(end, 3) != 7) return 0;
    int64_t padding = 0;
    for (int64_t n; (n = fillElementEndingAt(b, end)) > 0; end -= n) padding += n;
    return padding;
}

}  // namespace aacout::cli
