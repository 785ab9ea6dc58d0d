// What a host receives from the exported functions, checked through real
// decoders: every input sample comes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "support/require.h"

namespace aacout::test {
namespace {

struct Mode {
    const char* name;
    int heAacType, channels, rate, bitrateIndex;
};

constexpr Mode kModes[] = {
    {"lc_mono_44100", 0, 1, 44100, 15},    {"lc_stereo_48000", 0, 2, 48000, 19}, {"lc_5.1_48000", 0, 6, 48000, 24},
    {"he_stereo_44100", 1, 2, 44100, 13},  {"he_mono_32000", 1, 1, 32000, 11},   {"hev2_stereo_44100", 2, 2, 44100, 9},
    {"hev2_stereo_24000", 2, 2, 24000, 7},
};

int frameLengthOf(int heAacType) {
    return heAacType == 0 ? AACOUT_FRAME_LENGTH_LC : AACOUT_FRAME_LENGTH_HE;
}

// Silence that ends in a marker: the last min(samples, 256) samples carry a
// 1 kHz burst at a level every mode codes (below any SBR crossover).
std::vector<int16_t> markedSilence(int channels, int64_t samples, int rate) {
    std::vector<int16_t> pcm(static_cast<size_t>(samples) * channels, 0);
    const int64_t marker = std::min<int64_t>(samples, 256);
    for (int64_t i = samples - marker; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(
                std::lround(20000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / rate + 0.5)));
    return pcm;
}

// Energy of channel c of a decoder's output over [from, to), clipped to the output.
double energyOver(const DecodedAudio& d, int c, int64_t from, int64_t to) {
    const int64_t frames = static_cast<int64_t>(d.samples.size()) / std::max(d.channels, 1);
    double e = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, frames); ++i) {
        const double v = d.samples[static_cast<size_t>(i * d.channels + c)];
        e += v * v;
    }
    return e;
}

// Output sample at which input sample 0 appears in each decoder: libavcodec
// plays the stream's first frame, faad2 drops it.
int64_t avcodecDelay(int heAacType) {
    return kAvcodecDelay[heAacType];
}
int64_t faadDelay(int heAacType) {
    return kFaadDelay[heAacType];
}

// For input lengths around the frame length (and none at all), the stream holds
// ceil((S + delay) / F) frames, both decoders output every input sample after
// their delay, and the marker in the last input samples comes out where it
// belongs, in every channel.
TEST(StreamContract, EveryInputSampleIsDecoded) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    for (const Mode& m : kModes) {
        const int f = frameLengthOf(m.heAacType);
        for (int64_t samples :
             {int64_t{0}, int64_t{1}, int64_t{f - 1}, int64_t{f}, int64_t{f + 1}, int64_t{3 * f + 700}}) {
            const std::string at = std::string(m.name) + ", " + std::to_string(samples) + " samples";
            AacSettings s = heSettings(m.channels, m.bitrateIndex, m.heAacType, 1);
            ASSERT_EQ(aacOutAudioChkSettings(nullptr, &s, 0, m.rate, 0), 0u) << at;
            const auto pcm = markedSilence(m.channels, samples, m.rate);
            const Encoded e = encodePcm(s, m.rate, pcm);
            ASSERT_TRUE(e.created) << at;
            ASSERT_EQ(e.doneStatus, 0) << at;
            const size_t frames = streamFrameCount(m.heAacType, samples);
            EXPECT_EQ(e.stream->frames.size(), frames) << at;
            const DecodedPair d = decodeWithBoth(*e.stream, s, m.rate);
            const DecodedAudio* decoded[2] = {&d.avcodec, &d.faad};
            const int64_t delays[2] = {avcodecDelay(m.heAacType), faadDelay(m.heAacType)};
            for (int k = 0; k < 2; ++k) {
                const DecodedAudio& out = *decoded[k];
                const std::string who = at + (k == 0 ? " (libavcodec)" : " (faad2)");
                ASSERT_TRUE(out.ok) << who << ": " << out.error;
                if (samples == 0) continue;  // faad2 drops the one frame such a stream has
                // faad2 plays mono on two channels.
                ASSERT_TRUE(out.channels == m.channels || (m.channels == 1 && out.channels == 2)) << who;
                const int64_t length = static_cast<int64_t>(out.samples.size()) / out.channels;
                EXPECT_GE(length, delays[k] + samples) << who << ": the end of the input is missing";
                const int64_t marker = std::min<int64_t>(samples, 256);
                if (marker < 64) continue;  // too short to be coded at a measurable level
                const int64_t end = delays[k] + samples;
                const double input = 20000.0 * 20000.0 / 2 * static_cast<double>(marker);
                for (int c = 0; c < m.channels; ++c) {
                    // An LFE channel carries only the lowest band: 1 kHz is not in it.
                    if (m.channels == 6 && c == 3) continue;
                    const double inside = energyOver(out, c, end - marker - 128, end + 128);
                    const double before = energyOver(out, c, 0, end - marker - 1024);
                    EXPECT_GT(inside, 0.25 * input) << who << ", channel " << c;
                    EXPECT_LT(before, 0.01 * input) << who << ", channel " << c << ": marker early";
                }
            }
        }
    }
}

// A long stream: thousands of frames, the last input sample still decoded.
TEST(StreamContract, LongStreamEndsWithItsLastSample) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    for (const Mode& m : {kModes[0], kModes[4]}) {
        const int64_t samples = int64_t{2000} * frameLengthOf(m.heAacType) / (m.heAacType ? 2 : 1) + 517;
        AacSettings s = heSettings(m.channels, m.bitrateIndex, m.heAacType, 1);
        auto pcm = noisePcm(m.channels, static_cast<int>(samples), 3000.0, 11);
        const auto tail = markedSilence(m.channels, 4096, m.rate);
        std::copy(tail.begin(), tail.end(), pcm.end() - static_cast<std::ptrdiff_t>(tail.size()));
        const Encoded e = encodePcm(s, m.rate, pcm, 40000);
        ASSERT_TRUE(e.created) << m.name;
        EXPECT_EQ(e.stream->frames.size(), streamFrameCount(m.heAacType, samples)) << m.name;
        const DecodedPair d = decodeWithBoth(*e.stream, s, m.rate);
        const DecodedAudio* decoded[2] = {&d.avcodec, &d.faad};
        const int64_t delays[2] = {avcodecDelay(m.heAacType), faadDelay(m.heAacType)};
        for (int k = 0; k < 2; ++k) {
            const DecodedAudio& out = *decoded[k];
            ASSERT_TRUE(out.ok) << m.name << ": " << out.error;
            const int64_t end = delays[k] + samples;
            EXPECT_GE(static_cast<int64_t>(out.samples.size()) / out.channels, end) << m.name;
            const double input = 20000.0 * 20000.0 / 2 * 256;
            EXPECT_GT(energyOver(out, 0, end - 256 - 128, end + 128), 0.25 * input) << m.name << ", decoder " << k;
        }
    }
}

}  // namespace
}  // namespace aacout::test
