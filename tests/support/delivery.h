// What a constant bit rate stream delivers: the rate over a stretch of its
// frames, with the bits it saved into (or drew from) the decoder's buffer, and
// a recording to measure it on.
#pragma once
#include <cstdint>
#include <vector>

#include "support/encode.h"

namespace aacout::test {

// adts_buffer_fullness of an ADTS frame.
inline int adtsBufferFullness(const std::vector<uint8_t>& frame) {
    return ((frame[5] & 0x1F) << 6) | (frame[6] >> 2);
}

struct Delivery {
    double plainBps = 0;     // the frames' bytes over their duration
    double bufferedBps = 0;  // the same with the change of the buffer fullness counted
};

// The rate of ADTS frames [first, last) of `e`, each of `frameLength` input
// samples at `rate`, with `coreChannels` channels in the buffer fullness.
Delivery deliveredRate(const Encoded& e, size_t first, size_t last, int frameLength, int rate, int coreChannels);

// The recording bundled with the project (samples/demo.flac) as `frames`
// sample frames of `channels` channels: its two channels repeated, each copy
// delayed, over the channels asked for. A build without libsndfile (the
// 32-bit CI build) cannot read the FLAC file and gets a stand-in with a
// recording's traits: notes with harmonics that come and go over a quiet
// noise floor. With libsndfile, a file that cannot be read fails the test.
std::vector<int16_t> bundledRecording(int channels, size_t frames);

}  // namespace aacout::test
