// Constant bit rate against the decoder buffer it advertises: 6144 bits per
// core channel, filled at the nominal rate, each frame taken out as it is
// decoded. Streams of a minute (many tones at the lowest rates, digital
// silence at high rates, noise at 128 kbit/s stereo, HE and HE v2) walked
// frame by frame from their ADTS headers: the stream delivers the nominal rate
// (within 1 %), the buffer neither runs dry nor overflows (the saved
// reservoir stays within 0 .. 6144 x NCC - R, R the mean frame), and
// adts_buffer_fullness signals that reservoir.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/settings.h"
#include "support/cbr_signals.h"
#include "support/delivery.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"

namespace aacout::test {
namespace {

enum class Signal { Tones, Silence, Noise };

struct Case {
    const char* name;
    int channels, rate, index, heAacType;  // index 0: the lowest AAC-LC rate accepted
    Signal signal;
};

const Case CASES[] = {
    {"lc_mono_32k_lowest_tones", 1, 32000, 0, 0, Signal::Tones},
    {"lc_stereo_16k_lowest_tones", 2, 16000, 0, 0, Signal::Tones},
    {"lc_5ch_16k_lowest_tones", 5, 16000, 0, 0, Signal::Tones},
    {"lc_mono_96k_lowest_silence", 1, 96000, 0, 0, Signal::Silence},
    {"lc_stereo_44k_128k_silence", 2, 44100, 19, 0, Signal::Silence},
    {"lc_stereo_48k_320k_silence", 2, 48000, 24, 0, Signal::Silence},
    {"lc_stereo_44k_128k_noise", 2, 44100, 19, 0, Signal::Noise},
    {"he_stereo_44k_32k_tones", 2, 44100, 11, 1, Signal::Tones},
    {"hev2_44k_32k_silence", 2, 44100, 11, 2, Signal::Silence},
};

class DecoderBuffer : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderBuffer, StreamFitsTheBufferItAdvertises) {
    const Case& c = GetParam();
    const int index = c.index != 0 ? c.index : lowestLcBitrateIndex(c.channels, c.rate);
    const AacSettings s = heSettings(c.channels, index, c.heAacType, 1);
    const int frames = c.rate * 60;
    const std::vector<int16_t> pcm = c.signal == Signal::Tones ? manyTonesPcm(c.rate, c.channels, frames, 40)
                                     : c.signal == Signal::Silence
                                         ? std::vector<int16_t>(static_cast<size_t>(frames) * c.channels, 0)
                                         : noisePcm(c.channels, frames, 12000, 9);
    const Encoded e = encodePcm(s, c.rate, pcm);
    ASSERT_TRUE(e.created);
    const int cores = c.heAacType == 2 ? 1 : c.channels;
    const int frameSamples = c.heAacType != 0 ? 2048 : 1024;
    const double perFrame = static_cast<double>(bitrateOfIndex(index)) * frameSamples / c.rate;
    // Before a frame is decoded the buffer holds the reservoir and the next
    // frame's share; the stream pays whole bits (the fraction of R waits for
    // the next frame), so the model may run up to a bit above the encoder's.
    const double room = 6144.0 * cores - perFrame + 1.0;
    double received = 0, removed = 0, low = 1e18, high = -1e18, gap = 0;
    for (const auto& f : e.stream->frames) {
        received += perFrame;
        removed += 8.0 * static_cast<double>(f.size());
        // What the decoder holds beyond the next frame's share: the reservoir.
        const double reservoir = received - removed;
        low = std::min(low, reservoir);
        high = std::max(high, reservoir);
        gap = std::max(gap, std::fabs(32.0 * cores * adtsBufferFullness(f) - reservoir));
    }
    const double delivered = removed / (perFrame * static_cast<double>(e.stream->frames.size()));
    EXPECT_NEAR(delivered, 1.0, 0.01);
    EXPECT_GE(low, 0.0) << "the decoder buffer runs dry";
    EXPECT_LE(high, room) << "the decoder buffer overflows";
    // The field counts whole units of 32 x NCC bits of the saved reservoir.
    EXPECT_LT(gap, 32.0 * cores + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderBuffer, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
