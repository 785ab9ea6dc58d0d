// Encodes PCM through the exported functions into a TestStream.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "aacout.h"
#include "support/test_stream.h"

namespace aacout::test {

struct Encoded {
    bool created = false;
    int32_t putStatus = 0;
    int32_t doneStatus = 0;
    std::unique_ptr<TestStream> stream;
};

// Frames in a stream of `samples` input samples per channel, by heAacType
// (0 AAC-LC, 1 HE-AAC, 2 HE-AAC v2): ceil((samples + delay) / frame length).
inline size_t streamFrameCount(int heAacType, int64_t samples) {
    return static_cast<size_t>(aacOutStreamFrames(samples, heAacType));
}

// Bit rate of a bit-rate table index (1..31), 0 otherwise.
int bitrateOfIndex(int index);

// Settings for AAC-LC at a bit-rate table index (or VBR quality when vbr > 0).
AacSettings lcSettings(int channels, int bitrateIndex, int headerType = 1, int vbr = 0);

// Encodes the whole of pcm in pieces of `pieceBytes` bytes (0 = one call).
// `afterCreate`, when given, sees the instance between creation and the first
// call (a test re-fills its kernel tables there).
Encoded encodePcm(const AacSettings& settings, int sampleRate, const std::vector<int16_t>& pcm, uint32_t pieceBytes = 0,
                  ResourceLookup lookup = nullptr, const std::function<void(AacEncoder*)>& afterCreate = {});

}  // namespace aacout::test
