// M4A writer: the muxer that collects the frames and writes the file.
#include "aacout/mp4_muxer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace aacout::cli {

// ---------------------------------------------------------------------------
// The muxer.
// ---------------------------------------------------------------------------
Mp4Muxer::~Mp4Muxer() {
    closeTemp();
}

// Closing also frees the stored frames, since the file no longer has a name. Resetting the pointer
// makes repeated calls harmless: open, fail, finish and the destructor all come through here, and
// a null temp_ is what marks the muxer as not open.
void Mp4Muxer::closeTemp() {
    if (temp_ != nullptr) std::fclose(temp_);
    temp_ = nullptr;
}

// Ends the stream: the message goes both to the caller and into error_, where a later finish finds
// and repeats it. Callers build the strerror text before the call, so closing the file here cannot
// change the errno they report.
bool Mp4Muxer::fail(std::string& error, const std::string& message) {
    error_ = message;
    error = message;
    closeTemp();
    return false;
}

bool Mp4Muxer::open(const Mp4TrackConfig& config, const std::string& tempDirectory, std::string& error) {
    // Drops whatever an earlier stream left behind, so one muxer can be opened again after a
    // finish or a failure.
    closeTemp();
    sizes_.clear();
    payloadBytes_ = 0;
    error_.clear();
    config_ = config;
    if (config.heAacType < 0 || config.heAacType > 2)
        return fail(error, "M4A: unknown HE-AAC type " + std::to_string(config.heAacType));
    if (config.heAacType == 2 && config.channels != 2) return fail(error, "M4A: HE-AAC v2 needs stereo input");
    asc_ = audioSpecificConfig(config.sampleRate, config.channels, config.heAacType, config.signalling);
    if (asc_.empty())
        return fail(error, "M4A: no AudioSpecificConfig for " + std::to_string(config.channels) + " channels at " +
                               std::to_string(config.sampleRate) + " Hz");
    if (tempDirectory.empty()) {
        temp_ = std::tmpfile();
    } else {
        // mkstemp replaces the six X characters in place, so the pattern must be a writable
        // string.
        std::string pattern = tempDirectory + "/.aacout-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            // The name goes away at once while the descriptor keeps the data reachable, so nothing
            // stays in the directory even if the process dies.
            unlink(pattern.c_str());
            temp_ = fdopen(fd, "w+b");
            // fdopen takes over the descriptor only when it succeeds; otherwise it must be closed
            // here.
            if (temp_ == nullptr) close(fd);
        }
    }
    if (temp_ == nullptr)
        return fail(error, std::string("M4A: cannot create a temporary file: ") + std::strerror(errno));
    return true;
}

// A failure here leaves the temporary file open but sets error_, which only open clears. Later
// frames may still be appended, yet finish then refuses the whole stream.
bool Mp4Muxer::addFrame(const uint8_t* data, uint32_t size) {
    if (temp_ == nullptr) {
        if (error_.empty()) error_ = "M4A: frame added while the muxer is not open";
        return false;
    }
    if (data == nullptr || size == 0) {
        error_ = "M4A: empty frame";
        return false;
    }
    // Twelve set bits are the ADTS sync word: bytes FF F1 match because F1 & F0 is F0. The size
    // test comes first so that a one-byte frame is not read past its end.
    if (size >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0) {
        error_ = "M4A: frame carries an ADTS header (the encoder must write raw frames)";
        return false;
    }
    if (std::fwrite(data, 1, size, temp_) != size) {
        error_ = std::string("M4A: writing the temporary file failed: ") + std::strerror(errno);
        return false;
    }
    // Recorded only after the whole frame was written, so the sizes add up to payloadBytes_, which
    // the mdat header and copyPayload rely on.
    sizes_.push_back(size);
    payloadBytes_ += size;
    return true;
}

bool Mp4Muxer::copyPayload(FILE* out, std::string& error) {
    // A stream opened for update needs a flush or a seek between writing and reading; the seek
    // also returns to the first frame.
    if (std::fflush(temp_) != 0 || std::fseek(temp_, 0, SEEK_SET) != 0)
        return fail(error, std::string("M4A: reading the temporary file failed: ") + std::strerror(errno));
    std::vector<uint8_t> block(1 << 16);
    uint64_t left = payloadBytes_;
    while (left > 0) {
        // The last block is cut to what is left: 150000 bytes go out as 65536, 65536 and 18928.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        if (std::fread(block.data(), 1, n, temp_) != n)
            return fail(error, "M4A: the temporary file is shorter than the frames written to it");
        if (std::fwrite(block.data(), 1, n, out) != n)
            return fail(error, std::string("M4A: write failed: ") + std::strerror(errno));
        left -= n;
    }
    return true;
}

bool Mp4Muxer::finish(FILE* out, int64_t originalSamples, const Mp4Tags& tags, std::string& error) {
    // After a failed open the stored reason is more useful than the general message, so it wins.
    if (temp_ == nullptr) return fail(error, error_.empty() ? "M4A: muxer not open" : error_);
    if (!error_.empty()) return fail(error, error_);
    if (sizes_.empty()) return fail(error, "M4A: no frames");
    const int32_t frameSamples = frameSamplesFor(config_.heAacType);
    const int32_t delay = encoderDelay(config_.sampleRate, config_.heAacType);
    // Ten AAC-LC frames decode to 10240 samples; less the delay of 1024 they can hold at most 9216
    // input samples. A larger originalSamples would make the padding negative.
    const int64_t decoded = static_cast<int64_t>(sizes_.size()) * frameSamples;
    if (originalSamples < 0 || decoded - delay - originalSamples < 0)
        return fail(error, "M4A: " + std::to_string(sizes_.size()) + " frames cannot hold " +
                               std::to_string(originalSamples) + " samples after a delay of " + std::to_string(delay) +
                               " (the stream ended before its closing frames)");

    mp4::MoovLayout layout;
    layout.track = config_;
    layout.tags = tags;
    layout.asc = asc_;
    // Borrowed, not copied: sizes_ must stay unchanged until the last moovBox call.
    layout.sizes = &sizes_;
    layout.frameSamples = frameSamples;
    layout.timing =
        trackTiming(config_.sampleRate, config_.heAacType, static_cast<int64_t>(sizes_.size()), originalSamples);
    layout.framesPerChunk = mp4::framesPerChunk(config_.sampleRate, frameSamples);

    // The moov size depends on the offsets only through stco against co64,
    // so the layout settles after at most two more rounds.
    const std::vector<uint8_t> ftyp = mp4::ftypBox();
    const std::vector<uint8_t> mdat = mp4::mdatHeader(payloadBytes_);
    std::vector<uint8_t> moov;
    size_t moovSize = 0;
    // The first round assumes a moov of 0 bytes just to learn its size. If that gives 5000, the
    // second round builds with 5000 and stops once the result is 5000 again, so the offsets match
    // the box that is written.
    for (int round = 0; round < 4; ++round) {
        layout.firstSampleOffset = ftyp.size() + moovSize + mdat.size();
        moov = mp4::moovBox(layout);
        if (moov.size() == moovSize) break;
        moovSize = moov.size();
    }
    if (std::fwrite(ftyp.data(), 1, ftyp.size(), out) != ftyp.size() ||
        std::fwrite(moov.data(), 1, moov.size(), out) != moov.size() ||
        std::fwrite(mdat.data(), 1, mdat.size(), out) != mdat.size())
        return fail(error, std::string("M4A: write failed: ") + std::strerror(errno));
    // copyPayload has already reported its error through fail.
    if (!copyPayload(out, error)) return false;
    // Buffered bytes may fail only when flushed, so success is not reported before this check.
    if (std::fflush(out) != 0 || std::ferror(out))
        return fail(error, std::string("M4A: write failed: ") + std::strerror(errno));
    // A second finish now fails as not open, while the frame count, payload size and configuration
    // stay readable until the next open.
    closeTemp();
    return true;
}

bool Mp4Muxer::finish(const std::string& path, int64_t originalSamples, const Mp4Tags& tags, std::string& error) {
    // Standard output is neither closed nor removed on failure.
    if (path == "-") return finish(stdout, originalSamples, tags, error);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return fail(error, "M4A: cannot create " + path + ": " + std::strerror(errno));
    bool ok = finish(out, originalSamples, tags, error);
    // Closing can still report a write error. It counts only if all went well before, so that an
    // earlier message is not replaced.
    if (std::fclose(out) != 0 && ok) {
        ok = fail(error, "M4A: closing " + path + " failed: " + std::strerror(errno));
    }
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace aacout::cli
