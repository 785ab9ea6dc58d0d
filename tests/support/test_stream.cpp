// Test bufstream implementation.
#include "support/test_stream.h"

#include <cstring>

namespace aacout::test {

// Connects a bufstream to recording callbacks, which cast the stream pointer back to the
// TestStream around it. A request hands out the pending buffer, a confirm copies its leading bytes
// into the frame list, and auxinfo keeps a copy of each record, from which the time stamps are
// later read.
TestStream::TestStream() {
    std::memset(&base, 0, sizeof base);
    base.request = &TestStream::request;
    base.confirm = &TestStream::confirm;
    base.auxinfo = &TestStream::auxinfo;
}

uint8_t* AACOUT_CALL TestStream::request(bufstream* s, uint32_t size) {
    auto* t = reinterpret_cast<TestStream*>(s);
    const int n = t->requests++;
    t->lastRequestSize = size;
    if (n == t->failRequestAt) return nullptr;
    // Filled with a pattern so that bytes the library fails to write show up.
    t->pending.assign(size, 0xA5);
    return t->pending.data();
}

uint32_t AACOUT_CALL TestStream::confirm(bufstream* s, uint32_t bytes) {
    auto* t = reinterpret_cast<TestStream*>(s);
    const int n = t->confirmCalls_++;
    t->confirms.push_back(bytes);
    // A forced failure must differ from the count: 100 returns 99, and 0 returns 1. The count is
    // already logged, but no frame is stored.
    if (n == t->failConfirmAt) return bytes == 0 ? 1 : bytes - 1;
    if (bytes == 0 && t->rejectZeroConfirm) return 1;
    if (bytes > 0) t->frames.emplace_back(t->pending.begin(), t->pending.begin() + bytes);
    return bytes;
}

int32_t AACOUT_CALL TestStream::auxinfo(bufstream* s, uint32_t, uint32_t id, void* record, uint32_t size) {
    auto* t = reinterpret_cast<TestStream*>(s);
    const auto* p = static_cast<const uint8_t*>(record);
    t->aux.push_back({id, std::vector<uint8_t>(p, p + size)});
    // The id is tested first, so other records do not advance the frame counter.
    if (id == FRAME_INFO_ID && t->frameAuxCalls_++ == t->failFrameAuxinfoAt) return 1;
    return 0;
}

std::vector<uint8_t> TestStream::bytes() const {
    std::vector<uint8_t> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

std::vector<int64_t> TestStream::timestamps() const {
    std::vector<int64_t> out;
    for (const auto& r : aux) {
        // The stamp is two 32-bit halves, low at byte 8 and high at byte 12, so a record needs 16
        // bytes.
        if (r.id != FRAME_INFO_ID || r.bytes.size() < 16) continue;
        uint32_t lo, hi;
        std::memcpy(&lo, r.bytes.data() + 8, 4);
        std::memcpy(&hi, r.bytes.data() + 12, 4);
        // Widening before the shift keeps the high half: hi = 1 and lo = 5 give 4294967301.
        out.push_back(static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo));
    }
    return out;
}

}  // namespace aacout::test
