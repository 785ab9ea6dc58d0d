// HE-AAC M4A files seeked with libavformat as a user does (ffmpeg -ss 5): the
// decoder starts at a frame after the first, so it plays the high band and
// the stereo image only once the stream repeats the SBR header. Against the
// decode of the whole file, from 0.5 s after the seek point on: the SBR high
// band within 3 dB and, in HE-AAC v2, the L/R correlation within 0.05.
// AACOUT_TEST_FIGURES=1 prints the figures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "aacout/mp4_muxer.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/require.h"
#include "support/tune_in.h"

namespace aacout::test {
namespace {

struct SeekCase {
    const char* name;
    int heAacType;
    int rate;
    int channels;
    int bitrateIndex;
};

constexpr SeekCase kCases[] = {
    {"he_mono_32000", 1, 32000, 1, 11},
    {"he_stereo_48000", 1, 48000, 2, 13},
    {"he_5_1_48000", 1, 48000, 6, 20},
    {"hev2_44100", 2, 44100, 2, 11},
};

void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.name;
}

class M4aSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(M4aSeek, HighBandAndStereoImageAfterASeek) {
    AACOUT_REQUIRE(haveFfmpeg(), "ffmpeg");
    const SeekCase& c = GetParam();
    const int n = 8 * c.rate;
    const AacSettings s = heSettings(c.channels, c.bitrateIndex, c.heAacType, 0);
    const Encoded e = encodePcm(s, c.rate, tuneInSignal(c.rate, c.channels, n));
    ASSERT_TRUE(e.created && e.doneStatus == 0);
    TempDir dir;
    cli::Mp4TrackConfig config;
    config.sampleRate = c.rate;
    config.channels = c.channels;
    config.heAacType = c.heAacType;
    cli::Mp4Muxer muxer;
    std::string error;
    ASSERT_TRUE(muxer.open(config, dir.path.string(), error)) << error;
    for (const auto& f : e.stream->frames) ASSERT_TRUE(muxer.addFrame(f.data(), static_cast<uint32_t>(f.size())));
    const std::string m4a = dir.file("in.m4a");
    ASSERT_TRUE(muxer.finish(m4a, n, cli::Mp4Tags{}, error)) << error;

    const Wav whole = ffmpegDecode(m4a, dir.file("whole.wav"));
    const Wav seeked = ffmpegDecode(m4a, dir.file("seeked.wav"), "-ss 5");
    ASSERT_GT(whole.channels, 0);
    ASSERT_GT(seeked.channels, 0);
    const SbrBands bands = sbrBandsOf(s, c.rate, c.channels == 6 ? 1 : 0);
    ASSERT_FALSE(bands.high.empty());
    const double lo = bands.high.front() * c.rate / 128.0, hi = bands.high.back() * c.rate / 128.0;
    const bool ps = c.heAacType == 2;
    expectRecovered(compareFromJoin(whole.samples, whole.channels, seeked.samples, seeked.channels, c.rate,
                                    lo + 0.1 * (hi - lo), hi - 0.1 * (hi - lo), ps),
                    whole.channels, ps, std::string(c.name) + " ffmpeg -ss 5");
}

INSTANTIATE_TEST_SUITE_P(Modes, M4aSeek, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SeekCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
