// Host callbacks of the command-line encoder.
#include "aacout/stream_host.h"
#include "aacout/padding_meter.h"

#include <cstdarg>
#include <cerrno>
#include <cstring>

#include "aacout/interrupt.h"
#include "aacout/mp4_muxer.h"

namespace aacout::cli {
namespace {

// Supplies the library with message printers, through the lookup functions, and with the bufstream
// callbacks of a FileStream. For each frame, request hands out the stream's buffer and confirm
// passes that same buffer to the muxer or the file, then updates the counters. A failed write sets
// tOutputFailed, which silences these messages on the thread until setOutputFailed(false). The
// context name and that flag are per thread, while gVerbose is shared by all threads.
bool gVerbose = false;
thread_local std::string tContext;
thread_local bool tOutputFailed = false;

// One line, written with one call so that lines of parallel encodes do not mix.
int printTo(const char* prefix, const char* format, va_list args) {
    if (tOutputFailed) return 0;
    char body[1024];
    // Text beyond 1023 characters is cut, yet n is the full formatted length, without the prefix
    // or context name.
    const int n = std::vsnprintf(body, sizeof body, format, args);
    std::string line = "aacout: " + (tContext.empty() ? std::string() : tContext + ": ") + prefix + body + "\n";
    std::fputs(line.c_str(), stderr);
    return n;
}

int AACOUT_CALL errorMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = printTo("error: ", format, args);
    va_end(args);
    return n;
}

int AACOUT_CALL warningMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = printTo("warning: ", format, args);
    va_end(args);
    return n;
}

int AACOUT_CALL infoMessage(const char* format, ...) {
    if (!gVerbose) return 0;
    // The library's closing line counts input frames; the program's summary
    // counts the frames in the file, and one count is enough.
    if (std::strncmp(format, "Finished (", 10) == 0) return 0;
    va_list args;
    va_start(args, format);
    int n = printTo("", format, args);
    va_end(args);
    return n;
}

FileStream* self(bufstream* s) {
    return reinterpret_cast<FileStream*>(s);
}

uint8_t* AACOUT_CALL request(bufstream* s, uint32_t size) {
    FileStream* f = self(s);
    // The buffer never shrinks, and growing it may move it, so a pointer from an earlier request
    // must not be used after a larger one.
    if (f->buffer.size() < size) f->buffer.resize(size);
    return f->buffer.data();
}

// Returns `bytes` on success and 0 on failure. `bytes` must not exceed the size requested before,
// as the data is read from the buffer. A count of 0 changes nothing.
uint32_t AACOUT_CALL confirm(bufstream* s, uint32_t bytes) {
    FileStream* f = self(s);
    if (bytes == 0) return 0;
    if (f->muxer != nullptr) {
        if (!f->muxer->addFrame(f->buffer.data(), bytes)) {
            f->writeFailed = true;
            tOutputFailed = true;
            return 0;
        }
    } else if (std::fwrite(f->buffer.data(), 1, bytes, f->file) != bytes) {
        f->writeFailed = true;
        // Saved at once, before another call can overwrite errno. The muxer branch leaves
        // writeErrno untouched.
        f->writeErrno = errno;
        tOutputFailed = true;
        return 0;
    }
    f->bytes += bytes;
    f->paddingBits += framePaddingBits(f->buffer.data(), bytes, f->adts);
    frameDone(f->watchSlot);
    return bytes;
}

int32_t AACOUT_CALL auxinfo(bufstream* s, uint32_t, uint32_t id, void* record, uint32_t size) {
    FileStream* f = self(s);
    if (id == FRAME_INFO_ID && size >= sizeof(AacFrameInfo)) {
        AacFrameInfo info;
        // Copied rather than cast, so the record needs no particular alignment; a longer record is
        // accepted and its leading part used.
        std::memcpy(&info, record, sizeof info);
        f->frames += 1;
        f->lastTimestamp = (static_cast<int64_t>(info.timestampHigh) << 32) | info.timestampLow;
    }
    return 0;
}

}  // namespace

void setVerbose(bool verbose) {
    gVerbose = verbose;
}
void setMessageContext(const std::string& name) {
    tContext = name;
}
void setOutputFailed(bool failed) {
    tOutputFailed = failed;
}

AacGenericFunction AACOUT_CALL lookupResource(const char* name) {
    if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<AacGenericFunction>(errorMessage);
    if (std::strcmp(name, "wrn_printf") == 0) return reinterpret_cast<AacGenericFunction>(warningMessage);
    if (std::strcmp(name, "inf_printf") == 0) return reinterpret_cast<AacGenericFunction>(infoMessage);
    return nullptr;  // memory: the C library's malloc and free
}

AacGenericFunction AACOUT_CALL lookupCheckResource(const char* name) {
    if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<AacGenericFunction>(warningMessage);
    return lookupResource(name);
}

FileStream::FileStream(FILE* f) : file(f) {
    // Must precede the assignments, which it would wipe; callbacks not set below stay null.
    std::memset(&base, 0, sizeof base);
    base.request = request;
    base.confirm = confirm;
    base.auxinfo = auxinfo;
}

}  // namespace aacout::cli
