// Streams decoded from a later point: an ADTS stream cut at a frame boundary
// or inside a frame (a listener joining a live stream, a TCP client joining
// late) and the segments of GStreamer's hlssink2 decoded each alone. The
// decoder never sees the first frame, so it learns the SBR band layout and
// the parametric stereo modes only from the headers the stream repeats.
// Against the decode of the whole stream, from 0.5 s after the join on: the
// SBR high band within 3 dB and, in HE-AAC v2, the L/R correlation within
// 0.05. Decoders: libavcodec and faad2 (libraries), GStreamer (aacparse !
// avdec_aac, decodebin) on a stream cut inside a frame, and the HLS segments
// through libavformat (ffmpeg) and GStreamer (tsdemux).
// AACOUT_TEST_FIGURES=1 prints the time each decode takes to come back and
// its worst deviation after 0.5 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/music_signals.h"
#include "support/require.h"
#include "support/spectrum.h"
#include "support/tune_in.h"

namespace aacout::test {
namespace {

struct TuneCase {
    const char* name;
    int heAacType;
    int rate;
    int channels;
    int bitrate;  // bit/s
};

constexpr TuneCase kCases[] = {
    {"he_mono_32000", 1, 32000, 1, 32000}, {"he_stereo_48000", 1, 48000, 2, 48000},
    {"he_5_1_48000", 1, 48000, 6, 160000}, {"hev2_44100", 2, 44100, 2, 32000},
    {"hev2_22050", 2, 22050, 2, 24000},
};

int indexOfRate(int bitrate) {
    for (int i = 1; i <= 31; ++i)
        if (bitrateOfIndex(i) == bitrate) return i;
    return 0;
}

constexpr int kCutFrames[] = {1, 2, 5, 100};
constexpr int kInsideFrame = 37;  // cut 5 bytes into this frame

// The ADTS frames' start offsets.
std::vector<size_t> frameStarts(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t pos = 0; pos + 7 <= s.size();) {
        starts.push_back(pos);
        pos += ((s[pos + 3] & 3u) << 11) | (s[pos + 4] << 3) | (s[pos + 5] >> 5);
    }
    return starts;
}

// What a decoder's ADTS parser does after a cut inside a frame: skips to the
// next syncword whose frame length leads to another syncword.
std::vector<uint8_t> resync(const std::vector<uint8_t>& s) {
    for (size_t p = 0; p + 7 <= s.size(); ++p) {
        if (s[p] != 0xFF || (s[p + 1] & 0xF6) != 0xF0) continue;
        const size_t len = ((s[p + 3] & 3u) << 11) | (s[p + 4] << 3) | (s[p + 5] >> 5);
        if (len >= 7 && (p + len == s.size() || (p + len + 1 < s.size() && s[p + len] == 0xFF)))
            return std::vector<uint8_t>(s.begin() + static_cast<long>(p), s.end());
    }
    return {};
}

struct Stream {
    AacSettings settings;
    std::vector<uint8_t> adts;
    DecodedAudio wholeAv, wholeFaad;
    double loHz = 0, hiHz = 0;
};

Stream encodeCase(const TuneCase& c) {
    Stream s;
    s.settings = heSettings(c.channels, indexOfRate(c.bitrate), c.heAacType, 1);
    const double seconds = 100.0 * 2048 / c.rate + kJoinSeconds + kMeasureSeconds + 0.5;
    const Encoded e =
        encodePcm(s.settings, c.rate, tuneInSignal(c.rate, c.channels, static_cast<int>(seconds * c.rate)));
    if (!e.created || e.putStatus != 0 || e.doneStatus != 0) return s;
    s.adts = e.stream->bytes();
    s.wholeAv = decodeAdtsWithAvcodec(s.adts);
    s.wholeFaad = decodeAdtsWithFaad(s.adts);
    reorderFaadToInputOrder(s.wholeFaad);
    // The SBR range of the first channel with SBR, without its edge bands.
    const SbrBands bands = sbrBandsOf(s.settings, c.rate, c.channels == 6 ? 1 : 0);
    if (!bands.high.empty()) {
        const double lo = bands.high.front() * c.rate / 128.0, hi = bands.high.back() * c.rate / 128.0;
        s.loHz = lo + 0.1 * (hi - lo);
        s.hiHz = hi - 0.1 * (hi - lo);
    }
    return s;
}

void PrintTo(const TuneCase& c, std::ostream* os) {
    *os << c.name;
}

class TuneIn : public ::testing::TestWithParam<TuneCase> {};

TEST_P(TuneIn, AdtsCutAtAFrameOrInsideOne) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const TuneCase& c = GetParam();
    const Stream s = encodeCase(c);
    ASSERT_FALSE(s.adts.empty());
    ASSERT_TRUE(s.wholeAv.ok) << s.wholeAv.error;
    ASSERT_TRUE(s.wholeFaad.ok) << s.wholeFaad.error;
    const std::vector<size_t> starts = frameStarts(s.adts);
    const bool ps = c.heAacType == 2;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cuts;
    for (int k : kCutFrames)
        cuts.emplace_back("frame " + std::to_string(k),
                          std::vector<uint8_t>(s.adts.begin() + static_cast<long>(starts[k]), s.adts.end()));
    cuts.emplace_back(
        "inside frame " + std::to_string(kInsideFrame),
        resync(std::vector<uint8_t>(s.adts.begin() + static_cast<long>(starts[kInsideFrame] + 5), s.adts.end())));
    for (const auto& [label, bytes] : cuts) {
        ASSERT_FALSE(bytes.empty()) << label;
        const DecodedAudio av = decodeAdtsWithAvcodec(bytes);
        EXPECT_TRUE(av.ok && av.warnings == 0) << label << ": " << av.warnings << " warnings, " << av.error;
        expectRecovered(
            compareFromJoin(s.wholeAv.samples, s.wholeAv.channels, av.samples, av.channels, c.rate, s.loHz, s.hiHz, ps),
            s.wholeAv.channels, ps, std::string(c.name) + " libavcodec cut at " + label);
        DecodedAudio fa = decodeAdtsWithFaad(bytes);
        reorderFaadToInputOrder(fa);
        EXPECT_TRUE(fa.ok) << label << ": " << fa.error;
        expectRecovered(compareFromJoin(s.wholeFaad.samples, s.wholeFaad.channels, fa.samples, fa.channels, c.rate,
                                        s.loHz, s.hiHz, ps),
                        s.wholeFaad.channels, ps, std::string(c.name) + " faad2 cut at " + label);
    }
}

// A decoder may join at any frame: the first one it sees may hold a grid
// that starts from a border of the frame before (VARFIX, VARVAR) and PS
// parameters without their predecessors. Clicks beside noise and noise
// bursts give such grids; every cut from frame 1 to 48 decodes without a
// libavcodec warning and without a faad2 error.
TEST(TuneInEveryFrame, JoinsWithoutWarnings) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    struct Mode {
        int heAacType, rate, channels, bitrate;
        MusicKind kind;
    };
    for (const Mode& m :
         {Mode{1, 44100, 2, 32000, MusicKind::ClicksBesideNoise}, Mode{1, 24000, 2, 24000, MusicKind::NoiseBursts},
          Mode{2, 44100, 2, 32000, MusicKind::NoiseBursts}, Mode{1, 32000, 1, 24000, MusicKind::Plucks}}) {
        SCOPED_TRACE(testing::Message() << "heAacType " << m.heAacType << " " << m.rate << " Hz, " << m.channels
                                        << " channel(s)");
        const std::vector<int16_t> stereo = musicPcm(m.kind, m.rate, 3.0, 3);
        const AacSettings s = heSettings(m.channels, indexOfRate(m.bitrate), m.heAacType, 1);
        const Encoded e = encodePcm(s, m.rate, m.channels == 1 ? leftOf(stereo) : stereo);
        ASSERT_TRUE(e.created);
        const std::vector<uint8_t> adts = e.stream->bytes();
        const std::vector<size_t> starts = frameStarts(adts);
        for (size_t k = 1; k <= 48 && k < starts.size(); ++k) {
            const std::vector<uint8_t> cut(adts.begin() + static_cast<long>(starts[k]), adts.end());
            const DecodedAudio av = decodeAdtsWithAvcodec(cut);
            EXPECT_TRUE(av.ok && av.warnings == 0)
                << "cut at frame " << k << ": libavcodec " << av.warnings << " warnings, " << av.error;
            const DecodedAudio fa = decodeAdtsWithFaad(cut);
            EXPECT_TRUE(fa.ok) << "cut at frame " << k << ": faad2 " << fa.error;
        }
    }
}

// ---------------------------------------------------------------- GStreamer and HLS

TEST_P(TuneIn, GstreamerJoinsInsideAFrame) {
    AACOUT_REQUIRE(haveAvcodec() && haveGstElements("aacparse avdec_aac decodebin wavenc"),
                   "libavcodec or gst-launch-1.0 with aacparse, avdec_aac, decodebin and wavenc");
    const TuneCase& c = GetParam();
    const Stream s = encodeCase(c);
    ASSERT_FALSE(s.adts.empty());
    const std::vector<size_t> starts = frameStarts(s.adts);
    TempDir dir;
    // GStreamer's own parser finds the next frame.
    writeFile(dir.file("cut.aac"),
              std::vector<uint8_t>(s.adts.begin() + static_cast<long>(starts[kInsideFrame] + 5), s.adts.end()));
    for (const char* decode : {"aacparse ! avdec_aac", "decodebin"}) {
        const Wav w = gstDecode(dir.file("cut.aac"), decode, dir.file("out.wav"));
        ASSERT_GT(w.channels, 0) << decode;
        expectRecovered(
            compareFromJoin(s.wholeAv.samples, s.wholeAv.channels, w.samples, w.channels, c.rate, s.loHz, s.hiHz,
                            c.heAacType == 2),
            s.wholeAv.channels, c.heAacType == 2,
            std::string(c.name) + " GStreamer " + decode + " cut inside frame " + std::to_string(kInsideFrame));
    }
}

TEST_P(TuneIn, HlsSegmentsDecodeAlone) {
    AACOUT_REQUIRE(haveAvcodec() && haveFfmpeg() && haveGstElements("aacparse hlssink2 tsdemux avdec_aac wavenc"),
                   "libavcodec, ffmpeg or gst-launch-1.0 with hlssink2 (gst-plugins-bad), tsdemux, avdec_aac");
    const TuneCase& c = GetParam();
    // hlssink2's MPEG-TS muxer takes AAC of one or two channels only.
    if (c.channels > 2) GTEST_SKIP() << "mpegtsmux carries mono and stereo AAC";
    const Stream s = encodeCase(c);
    ASSERT_FALSE(s.adts.empty());
    TempDir dir;
    writeFile(dir.file("in.aac"), s.adts);
    // hlssink2 now and then stays at the end of the stream under load; the
    // segments checked below are complete long before that, so a run cut
    // short by the timeout still serves (the last segment is never used).
    const std::string cmd = "timeout 30 gst-launch-1.0 -q filesrc location=" + dir.file("in.aac") +
                            " ! aacparse ! h.audio hlssink2 name=h target-duration=2 max-files=0 playlist-length=0 "
                            "location=" +
                            dir.file("seg%03d.ts") + " playlist-location=" + dir.file("list.m3u8") + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(status == 0 || std::filesystem::exists(dir.file("seg002.ts"))) << cmd;
    int checked = 0;
    for (int seg = 1; seg <= 3; ++seg) {
        char name[32], next[32];
        std::snprintf(name, sizeof name, "seg%03d.ts", seg);
        std::snprintf(next, sizeof next, "seg%03d.ts", seg + 1);
        if (!std::filesystem::exists(dir.file(next))) break;
        // A segment decodes far enough only when it outlasts the measurement.
        const Wav f = ffmpegDecode(dir.file(name), dir.file("ff.wav"));
        if (f.channels == 0 || f.samples.size() / f.channels < (kJoinSeconds + kMeasureSeconds) * c.rate) continue;
        ++checked;
        const std::string what = std::string(c.name) + " HLS segment " + std::to_string(seg);
        expectRecovered(compareFromJoin(s.wholeAv.samples, s.wholeAv.channels, f.samples, f.channels, c.rate, s.loHz,
                                        s.hiHz, c.heAacType == 2),
                        s.wholeAv.channels, c.heAacType == 2, what + " ffmpeg");
        const Wav g = gstDecode(dir.file(name), "tsdemux ! aacparse ! avdec_aac", dir.file("gst.wav"));
        expectRecovered(compareFromJoin(s.wholeAv.samples, s.wholeAv.channels, g.samples, g.channels, c.rate, s.loHz,
                                        s.hiHz, c.heAacType == 2),
                        s.wholeAv.channels, c.heAacType == 2, what + " GStreamer tsdemux");
    }
    EXPECT_GT(checked, 0) << "no HLS segment long enough";
}

INSTANTIATE_TEST_SUITE_P(Modes, TuneIn, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TuneCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
