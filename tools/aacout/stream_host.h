// The command-line encoder's host side: message callbacks, the resource
// lookup and a bufstream that writes each frame to a FILE.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aacout.h"

namespace aacout::cli {

// Messages: errors and warnings always go to stderr, info lines only when verbose.
void setVerbose(bool verbose);
// The library's messages name the file of the encode on this thread (batch
// runs; empty = no name), and are dropped after a write failure of this
// thread's stream: the program's own message says what failed.
void setMessageContext(const std::string& name);
void setOutputFailed(bool failed);
AacGenericFunction AACOUT_CALL lookupResource(const char* name);
// The same for aacOutAudioChkSettings with AAC_CHECK_FIX: what it reports as
// an error is corrected, so its messages are shown as warnings.
AacGenericFunction AACOUT_CALL lookupCheckResource(const char* name);

class Mp4Muxer;

// Writes every confirmed frame to `file`, or hands it to `muxer` when set.
struct FileStream {
    bufstream base;  // must stay first: the library passes &base back
    FILE* file = nullptr;
    Mp4Muxer* muxer = nullptr;
    std::vector<uint8_t> buffer;
    bool writeFailed = false;
    int writeErrno = 0;  // errno of the failed write (EPIPE: the reader closed a pipe)
    int64_t bytes = 0;
    int64_t frames = 0;       // frames with output
    bool adts = false;        // frames start with an ADTS header
    int64_t paddingBits = 0;  // fill elements of constant-bit-rate padding
    int64_t lastTimestamp = 0;
    int watchSlot = -1;  // the interrupt watch slot told of every frame

    explicit FileStream(FILE* f);
};

}  // namespace aacout::cli
