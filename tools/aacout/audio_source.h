// Input of the command-line encoder: WAV/RF64/BW64 and raw PCM read as byte
// streams (files and pipes alike, placeholder sizes included), every other
// format through libsndfile; all delivered as interleaved float samples of
// full scale 1.0 in the input's channel order.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aacout/channel_map.h"
#include "aacout/sample_format.h"
#include "aacout/tags.h"

namespace aacout::cli {

struct InputOptions {
    bool raw = false;  // headerless PCM with the fields below
    int rawRate = 0;
    int rawChannels = 0;  // 0 = not given (2 for raw input)
    SampleFormat rawFormat = SampleFormat::S16LE;
    bool ignoreLength = false;             // read WAV data to the end, whatever its size says
    std::vector<std::string> scratchDirs;  // for a copy of stdin (empty: scratchDirectories(""))
};

struct SourceInfo {
    std::string name;        // for messages: the path, or "stdin"
    std::string formatName;  // e.g. "WAV, 24-bit PCM"
    int rate = 0;
    int channels = 0;
    int64_t frames = -1;             // sample frames, -1 when not known in advance
    bool sixteenBit = false;         // every sample is a 16-bit value: no dither needed
    std::vector<Speaker> positions;  // speaker of each channel; empty = default order
    std::string layoutNote;          // why a channel mask was ignored, if it was
    std::string lengthNote;          // how the length was found, when the header's is not used
    Tags tags;
};

class AudioSource {
  public:
    virtual ~AudioSource() = default;
    const SourceInfo& info() const { return info_; }
    // Reads up to maxFrames sample frames (interleaved, input channel order).
    // Returns the frames read, 0 at the end, -1 with a message on a read error
    // or when the input ends before its declared length.
    virtual int64_t read(float* out, int64_t maxFrames, std::string& error) = 0;
    // True when read16 can deliver the samples: input whose every value is a
    // 16-bit sample (info().sixteenBit) in a form that needs no float detour.
    virtual bool hasPcm16() const { return false; }
    // As read, into 16-bit samples in host byte order (v, where read gives
    // v / 32768). Only when hasPcm16(); read and read16 are not to be mixed.
    virtual int64_t read16(int16_t* out, int64_t maxFrames, std::string& error);

  protected:
    SourceInfo info_;
};

// Input sample rates the program takes (the resampler's limits on ratios).
constexpr uint32_t kMinInputRate = 1000;
constexpr uint32_t kMaxInputRate = 768000;
// "sample rate R Hz is out of range (1000 to 768000 Hz)", R printed unsigned.
std::string rateRangeMessage(uint64_t rate);

// Opens `path` ("-" = stdin). Null with a message for unreadable, empty,
// truncated, malformed or unsupported input.
std::unique_ptr<AudioSource> openSource(const std::string& path, const InputOptions& options, std::string& error);

}  // namespace aacout::cli
