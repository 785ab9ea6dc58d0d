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
#include "support/require.h"
#include "support/spectrum.h"

namespace aacout::test {
namespace {

bool printFigures() { return std::getenv("AACOUT_TEST_FIGURES") != nullptr; }

struct TuneCase {
    const char* name;
    int heAacType;
    int rate;
    int channels;
    int bitrate;  // bit/s
};

constexpr TuneCase kCases[] = {
    {"he_mono_32000", 1, 32000, 1, 32000},    {"he_stereo_48000", 1, 48000, 2, 48000},
    {"he_5_1_48000", 1, 48000, 6, 160000},    {"hev2_44100", 2, 44100, 2, 32000},
    {"hev2_22050", 2, 22050, 2, 24000},
};

int indexOfRate(int bitrate) {
    for (int i = 1; i <= 31; ++i)
        if (bitrateOfIndex(i) == bitrate) return i;
    return 0;
}

constexpr int kCutFrames[] = {1, 2, 5, 100};
constexpr int kInsideFrame = 37;  // cut 5 bytes into this frame
constexpr double kJoinSeconds = 0.5;
constexpr double kMeasureSeconds = 1.0;

// Noise with a slow level contour and a few tones; channels share part of
// their noise (an HE-AAC v2 stereo image of correlation about 0.3).
std::vector<int16_t> signal(int rate, int channels, int frames) {
    std::mt19937 rng(23);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double contour = 0.7 + 0.3 * std::sin(2.0 * M_PI * 1.3 * t) * std::sin(2.0 * M_PI * 0.37 * t);
        const double common = g(rng);
        for (int c = 0; c < channels; ++c) {
            const double own = g(rng);
            const double tone = 0.15 * std::sin(2.0 * M_PI * (330.0 + 110.0 * c) * t);
            const double v = contour * (1800.0 * common + 2000.0 * own) + 6000.0 * tone;
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v));
        }
    }
    return pcm;
}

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

// The lag L with piece[i] ~ whole[i + L]: block energies of the two find the
// region (the level contour makes them distinct), the samples the lag.
int alignLag(const std::vector<double>& whole, const std::vector<double>& piece, int rate) {
    const size_t block = 64;
    const std::vector<double> wb = blockPower(whole, block);
    const std::vector<double> pb = blockPower(piece, block);
    const size_t from = static_cast<size_t>(0.3 * rate) / block;
    const size_t count = std::min<size_t>(static_cast<size_t>(0.6 * rate) / block, pb.size() > from ? pb.size() - from : 0);
    if (count < 16 || wb.size() < count) return 0;
    double best = -2;
    long bestShift = 0;
    for (long shift = -static_cast<long>(from); shift + from + count <= wb.size(); ++shift) {
        double sxy = 0, sxx = 0, syy = 0, mx = 0, my = 0;
        for (size_t i = 0; i < count; ++i) {
            mx += pb[from + i];
            my += wb[from + i + shift];
        }
        mx /= count;
        my /= count;
        for (size_t i = 0; i < count; ++i) {
            const double x = pb[from + i] - mx, y = wb[from + i + shift] - my;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        const double r = sxy / std::sqrt(sxx * syy + 1e-30);
        if (r > best) {
            best = r;
            bestShift = shift;
        }
    }
    // Refine on the samples around the block lag.
    const long coarse = bestShift * static_cast<long>(block);
    const long lo = std::max(0L, coarse - 4 * static_cast<long>(block));
    std::vector<double> w(whole.begin() + lo, whole.end());
    const size_t sFrom = static_cast<size_t>(0.3 * rate);
    const size_t sCount = std::min<size_t>(4096, piece.size() > sFrom ? piece.size() - sFrom : 0);
    return static_cast<int>(lo + bestLag(piece, w, sFrom, sCount, 8 * static_cast<int>(block)));
}

struct Recovery {
    double seconds = 1e9;   // from the join until every later block is within the limits
    double worstDb = 0;     // largest high-band deviation from kJoinSeconds on
    double worstCorr = 0;   // largest L/R correlation deviation from kJoinSeconds on
    int channels = 0;
};

// Compares `piece` (decoded from the join on) with `whole` in 50 ms blocks
// over kJoinSeconds + kMeasureSeconds: the high band [loHz, hiHz) of every
// channel and, for stereo, the L/R correlation of 0.1 s windows.
Recovery compare(const std::vector<float>& whole, int wholeChannels, const std::vector<float>& piece,
                 int pieceChannels, int rate, double loHz, double hiHz, bool stereoImage) {
    Recovery r;
    r.channels = pieceChannels;
    if (pieceChannels != wholeChannels || piece.empty()) return r;
    const int n = wholeChannels;
    const std::vector<double> w0 = channelOf(whole, n, 0), p0 = channelOf(piece, n, 0);
    const int lag = alignLag(w0, p0, rate);
    const size_t block = static_cast<size_t>(rate / 20);
    const size_t blocks = static_cast<size_t>((kJoinSeconds + kMeasureSeconds) * rate) / block;
    const size_t firstChecked = static_cast<size_t>(kJoinSeconds * rate) / block;
    std::vector<bool> bad(blocks, false);
    for (int c = 0; c < n; ++c) {
        if (n == 6 && c == 3) continue;  // LFE
        const std::vector<double> wc = channelOf(whole, n, c), pc = channelOf(piece, n, c);
        if (wc.size() < lag + blocks * block || pc.size() < blocks * block) return r;
        std::vector<double> ws(wc.begin() + lag, wc.begin() + lag + static_cast<long>(blocks * block));
        std::vector<double> ps(pc.begin(), pc.begin() + static_cast<long>(blocks * block));
        const std::vector<double> wp = blockPower(bandPass(ws, rate, loHz, hiHz), block);
        const std::vector<double> pp = blockPower(bandPass(ps, rate, loHz, hiHz), block);
        for (size_t b = 0; b < blocks; ++b) {
            const double db = std::fabs(powerDb((pp[b] + 1e-3) / (wp[b] + 1e-3)));
            if (db > 3.0) bad[b] = true;
            if (b >= firstChecked) r.worstDb = std::max(r.worstDb, db);
        }
    }
    if (stereoImage && n == 2) {
        const std::vector<double> wl = channelOf(whole, 2, 0), wr = channelOf(whole, 2, 1);
        const std::vector<double> pl = channelOf(piece, 2, 0), pr = channelOf(piece, 2, 1);
        const size_t window = 2 * block;
        for (size_t b = 0; b + 2 <= blocks; ++b) {
            const double cw = correlationAt(std::vector<double>(wl.begin() + lag, wl.end()),
                                            std::vector<double>(wr.begin() + lag, wr.end()), b * block, window, 0);
            const double cp = correlationAt(pl, pr, b * block, window, 0);
            const double d = std::fabs(cw - cp);
            if (d > 0.05) bad[b + 1] = true;  // the window ends in block b + 1
            if (b >= firstChecked) r.worstCorr = std::max(r.worstCorr, d);
        }
    }
    size_t lastBad = 0;
    bool any = false;
    for (size_t b = 0; b < blocks; ++b)
        if (bad[b]) {
            lastBad = b;
            any = true;
        }
    r.seconds = any ? static_cast<double>((lastBad + 1) * block) / rate : 0.0;
    return r;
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
    const Encoded e = encodePcm(s.settings, c.rate, signal(c.rate, c.channels, static_cast<int>(seconds * c.rate)));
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

void expectRecovered(const Recovery& r, int channels, bool ps, const std::string& what) {
    if (printFigures())
        std::printf("figures %s: back after %.2f s, worst after %.1f s: high band %.1f dB, L/R correlation %.3f\n",
                    what.c_str(), r.seconds, kJoinSeconds, r.worstDb, r.worstCorr);
    EXPECT_EQ(r.channels, channels) << what;
    EXPECT_LE(r.seconds, kJoinSeconds) << what << ": high band or stereo image off for " << r.seconds << " s";
    EXPECT_LE(r.worstDb, 3.0) << what;
    if (ps) EXPECT_LE(r.worstCorr, 0.05) << what;
}

void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.name; }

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
    cuts.emplace_back("inside frame " + std::to_string(kInsideFrame),
                      resync(std::vector<uint8_t>(s.adts.begin() + static_cast<long>(starts[kInsideFrame] + 5),
                                                  s.adts.end())));
    for (const auto& [label, bytes] : cuts) {
        ASSERT_FALSE(bytes.empty()) << label;
        const DecodedAudio av = decodeAdtsWithAvcodec(bytes);
        EXPECT_TRUE(av.ok) << label << ": " << av.error;
        expectRecovered(compare(s.wholeAv.samples, s.wholeAv.channels, av.samples, av.channels, c.rate, s.loHz,
                                s.hiHz, ps),
                        s.wholeAv.channels, ps, std::string(c.name) + " libavcodec cut at " + label);
        DecodedAudio fa = decodeAdtsWithFaad(bytes);
        reorderFaadToInputOrder(fa);
        EXPECT_TRUE(fa.ok) << label << ": " << fa.error;
        expectRecovered(compare(s.wholeFaad.samples, s.wholeFaad.channels, fa.samples, fa.channels, c.rate,
                                s.loHz, s.hiHz, ps),
                        s.wholeFaad.channels, ps, std::string(c.name) + " faad2 cut at " + label);
    }
}

// ---------------------------------------------------------------- GStreamer and HLS

struct Wav {
    int channels = 0;
    std::vector<float> samples;
};

Wav readWav(const std::string& path) {
    Wav w;
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&b](size_t p) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[p + i]);
        return v;
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    for (size_t p = 12; p + 8 <= b.size();) {
        const uint32_t size = u32(p + 4);
        if (std::memcmp(&b[p], "fmt ", 4) == 0 && p + 12 <= b.size()) w.channels = static_cast<uint8_t>(b[p + 10]);
        if (std::memcmp(&b[p], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, b.size() - p - 8) / 2;
            w.samples.resize(n);
            for (size_t i = 0; i < n; ++i) {
                int16_t v;
                std::memcpy(&v, &b[p + 8 + 2 * i], 2);
                w.samples[i] = v;
            }
            break;
        }
        p += 8 + size + (size & 1);
    }
    return w;
}

bool haveGstElements(const char* elements) {
    const std::string cmd = std::string("for e in ") + elements +
                            "; do gst-inspect-1.0 $e >/dev/null 2>&1 || exit 1; done";
    return std::system(cmd.c_str()) == 0;
}

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() / ("aacout_tune_in_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Wav gstDecode(const std::string& in, const std::string& decode, const std::string& out) {
    const std::string cmd = "timeout 120 gst-launch-1.0 -q filesrc location=" + in + " ! " + decode +
                            " ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=" + out +
                            " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return readWav(out);
}

Wav ffmpegDecode(const std::string& in, const std::string& out) {
    const std::string cmd = "ffmpeg -v error -y -i " + in + " -c:a pcm_s16le " + out + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return readWav(out);
}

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
        expectRecovered(compare(s.wholeAv.samples, s.wholeAv.channels, w.samples, w.channels, c.rate, s.loHz,
                                s.hiHz, c.heAacType == 2),
                        s.wholeAv.channels, c.heAacType == 2,
                        std::string(c.name) + " GStreamer " + decode + " cut inside frame " +
                            std::to_string(kInsideFrame));
    }
}

TEST_P(TuneIn, HlsSegmentsDecodeAlone) {
    AACOUT_REQUIRE(haveAvcodec() && haveFfmpeg() &&
                       haveGstElements("aacparse hlssink2 tsdemux avdec_aac wavenc"),
                   "libavcodec, ffmpeg or gst-launch-1.0 with hlssink2 (gst-plugins-bad), tsdemux, avdec_aac");
    const TuneCase& c = GetParam();
    // hlssink2's MPEG-TS muxer takes AAC of one or two channels only.
    if (c.channels > 2) GTEST_SKIP() << "mpegtsmux carries mono and stereo AAC";
    const Stream s = encodeCase(c);
    ASSERT_FALSE(s.adts.empty());
    TempDir dir;
    writeFile(dir.file("in.aac"), s.adts);
    const std::string cmd = "timeout 120 gst-launch-1.0 -q filesrc location=" + dir.file("in.aac") +
                            " ! aacparse ! h.audio hlssink2 name=h target-duration=2 max-files=0 playlist-length=0 "
                            "location=" + dir.file("seg%03d.ts") + " playlist-location=" + dir.file("list.m3u8") +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int checked = 0;
    for (int seg = 1; seg <= 3; ++seg) {
        char name[32];
        std::snprintf(name, sizeof name, "seg%03d.ts", seg);
        if (!std::filesystem::exists(dir.file(name))) break;
        // A segment decodes far enough only when it outlasts the measurement.
        const Wav f = ffmpegDecode(dir.file(name), dir.file("ff.wav"));
        if (f.channels == 0 || f.samples.size() / f.channels < (kJoinSeconds + kMeasureSeconds) * c.rate) continue;
        ++checked;
        const std::string what = std::string(c.name) + " HLS segment " + std::to_string(seg);
        expectRecovered(compare(s.wholeAv.samples, s.wholeAv.channels, f.samples, f.channels, c.rate, s.loHz,
                                s.hiHz, c.heAacType == 2),
                        s.wholeAv.channels, c.heAacType == 2, what + " ffmpeg");
        const Wav g = gstDecode(dir.file(name), "tsdemux ! aacparse ! avdec_aac", dir.file("gst.wav"));
        expectRecovered(compare(s.wholeAv.samples, s.wholeAv.channels, g.samples, g.channels, c.rate, s.loHz,
                                s.hiHz, c.heAacType == 2),
                        s.wholeAv.channels, c.heAacType == 2, what + " GStreamer tsdemux");
    }
    EXPECT_GT(checked, 0) << "no HLS segment long enough";
}

INSTANTIATE_TEST_SUITE_P(Modes, TuneIn, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TuneCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
