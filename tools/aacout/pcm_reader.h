// Reads audio files through libsndfile as interleaved 16-bit PCM; wider or
// floating-point input is reduced to 16 bits with TPDF dither.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace aacout::cli {

class PcmReader {
public:
    PcmReader() = default;
    ~PcmReader();
    PcmReader(const PcmReader&) = delete;
    PcmReader& operator=(const PcmReader&) = delete;

    // Opens a file ("-" = stdin). False with a message on failure.
    bool open(const std::string& path, std::string& error);

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    int64_t frames() const { return frames_; }  // total sample frames, or -1 if unknown
    bool needsDither() const { return dither_; }
    const char* formatName() const { return formatName_.c_str(); }

    // Reads up to maxFrames sample frames into out (interleaved, channels()
    // values each). Returns the frames read; 0 at the end. -1 on a read error.
    int64_t read(int16_t* out, int64_t maxFrames, std::string& error);

    int64_t clippedSamples() const { return clipped_; }

private:
    SNDFILE* file_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = -1;
    bool dither_ = false;
    int64_t clipped_ = 0;
    uint32_t seed_ = 0x12345678u;
    std::string formatName_;
    std::vector<float> scratch_;

    float uniform();
};

}  // namespace aacout::cli
