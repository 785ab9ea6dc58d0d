// A test bufstream: collects the frames and auxiliary records the library
// sends, and can refuse request/confirm/auxinfo at chosen frames.
#pragma once
#include <cstdint>
#include <vector>

#include "aacout.h"

namespace aacout::test {

struct AuxRecord {
    uint32_t id;
    std::vector<uint8_t> bytes;
};

struct TestStream {
    bufstream base;  // first member: the library hands &base back to the callbacks

    std::vector<std::vector<uint8_t>> frames;  // confirmed non-empty frames, in order
    std::vector<uint32_t> confirms;            // every confirm count, including zeros
    std::vector<AuxRecord> aux;                // every auxinfo call, in order
    std::vector<uint8_t> pending;              // buffer handed out by the last request
    uint32_t lastRequestSize = 0;
    int requests = 0;

    // Failure injection: the n-th call (0-based) of each member fails; -1 = never.
    int failRequestAt = -1;
    int failConfirmAt = -1;          // confirm returns count - 1 (or 1 for a count of 0)
    int failFrameAuxinfoAt = -1;     // the n-th FRAME_INFO_ID auxinfo returns 1
    bool rejectZeroConfirm = false;  // confirm(0) returns 1

    TestStream();
    TestStream(const TestStream&) = delete;
    TestStream& operator=(const TestStream&) = delete;

    bufstream* stream() { return &base; }
    // All frames concatenated (an ADTS stream when headers are on).
    std::vector<uint8_t> bytes() const;
    // 64-bit time stamps of the frame records, in order.
    std::vector<int64_t> timestamps() const;

  private:
    int confirmCalls_ = 0;
    int frameAuxCalls_ = 0;
    static uint8_t* AACOUT_CALL request(bufstream* s, uint32_t size);
    static uint32_t AACOUT_CALL confirm(bufstream* s, uint32_t bytes);
    static int32_t AACOUT_CALL auxinfo(bufstream* s, uint32_t, uint32_t id, void* record, uint32_t size);
};

}  // namespace aacout::test
