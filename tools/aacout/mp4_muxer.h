// M4A writer of the command-line encoder: collects the raw AAC frames of one
// stream in a temporary file and writes an ISO base media file with the moov
// box before the mdat box (fast start), gapless data (iTunSMPB, and an edit
// list for AAC-LC) and iTunes tags.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aacout/mp4_boxes.h"

namespace aacout::cli {

// ---------------------------------------------------------------------------
// The muxer. Usage:
//   Mp4Muxer m;
//   m.open(config, tempDirectory, err);          // before the first frame
//   for each frame the library confirms: m.addFrame(data, size);   // headerType 0
//   aacOutAudioDone (the frames it writes go to addFrame too);
//   m.finish(outputPath or FILE*, inputSamples, tags, err);
// The frame bytes wait in an unlinked temporary file (in tempDirectory, or the
// system's temporary directory when empty) and memory grows by 4 bytes per
// frame; finish writes ftyp, moov (sample tables, edit list, tags) and then
// mdat in one pass, so the output may be a pipe.
// ---------------------------------------------------------------------------
class Mp4Muxer {
  public:
    Mp4Muxer() = default;
    ~Mp4Muxer();
    Mp4Muxer(const Mp4Muxer&) = delete;
    Mp4Muxer& operator=(const Mp4Muxer&) = delete;

    // Checks the configuration and creates the temporary file.
    bool open(const Mp4TrackConfig& config, const std::string& tempDirectory, std::string& error);

    // Appends one raw_data_block (headerType 0: no ADTS header). False on a
    // write error, an empty or ADTS frame, or when not open.
    bool addFrame(const uint8_t* data, uint32_t size);

    // Writes ftyp, moov, mdat to `out` (not seeked: a pipe works) and closes
    // the temporary file. `originalSamples` is the count of input sample
    // frames; it must fit the frames collected (frames * F >= delay + samples).
    bool finish(FILE* out, int64_t originalSamples, const Mp4Tags& tags, std::string& error);
    // The same into the file at `path` ("-" = standard output), created or
    // truncated; a partly written file is removed on failure.
    bool finish(const std::string& path, int64_t originalSamples, const Mp4Tags& tags, std::string& error);

    int64_t frameCount() const { return static_cast<int64_t>(sizes_.size()); }
    uint64_t payloadBytes() const { return payloadBytes_; }
    const std::vector<uint8_t>& asc() const { return asc_; }
    const std::string& lastError() const { return error_; }

  private:
    bool copyPayload(FILE* out, std::string& error);
    void closeTemp();
    bool fail(std::string& error, const std::string& message);

    Mp4TrackConfig config_{};
    std::vector<uint8_t> asc_;
    std::vector<uint32_t> sizes_;
    uint64_t payloadBytes_ = 0;
    FILE* temp_ = nullptr;
    std::string error_;
};

}  // namespace aacout::cli
