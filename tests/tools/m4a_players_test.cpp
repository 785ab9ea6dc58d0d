// M4A timing across real players: the player x profile table. Every mode is
// encoded by the library, muxed into an M4A file and played by
//   - libavformat + libavcodec, as ffmpeg and the players built on them play
//     it (edit list / iTunSMPB skipping done by the libraries themselves);
//   - GStreamer: filesrc ! qtdemux ! aacparse ! avdec_aac, and decodebin;
//   - faad2's command-line decoder with its own MP4 input;
//   - the project's own reader: the box reader in mp4_box_reader.h, every
//     frame decoded by libavcodec, trimmed by the edit list as ISO/IEC
//     14496-12 defines it, or by iTunSMPB without one.
// For each, the start offset (cross-correlation of a chirp burst against the
// input) and the decoded length against the input length are checked: no
// input sample may be lost at either end (the first 2048 samples arrive with
// their energy), the length is exact wherever the player trims by the edit
// list or iTunSMPB, and the priming stays in only where the player reads
// neither (faad2; GStreamer for the SBR modes, which carry no edit list). With
// SBR the decoded high band must be there. A player that is not installed
// skips its cases.
#include "aacout/mp4_muxer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/decoders.h"
#include "support/encode.h"
#include "tools/mp4_box_reader.h"
#include "support/require.h"

#ifdef AACOUT_HAVE_AVFORMAT
extern "C" {
#  include <libavcodec/avcodec.h>
#  include <libavformat/avformat.h>
#  include <libavutil/log.h>
}
#endif

extern char** environ;

namespace aacout::test {
namespace {

struct Mode {
    const char* name;
    int heAacType;
    int rate;
    int channels;
    int bitrateIndex;
};

// Two sample rates per profile, mono and stereo (HE-AAC v2 is stereo only),
// and 5.1 for AAC-LC and HE-AAC. The input lengths are odd and even.
constexpr Mode kModes[] = {
    {"lc_44100_stereo", 0, 44100, 2, 19}, {"lc_44100_mono", 0, 44100, 1, 15},   {"lc_32000_stereo", 0, 32000, 2, 17},
    {"lc_32000_mono", 0, 32000, 1, 13},   {"lc_48000_5_1", 0, 48000, 6, 24},    {"he_44100_stereo", 1, 44100, 2, 13},
    {"he_44100_mono", 1, 44100, 1, 11},   {"he_32000_stereo", 1, 32000, 2, 12}, {"he_32000_mono", 1, 32000, 1, 9},
    {"he_48000_5_1", 1, 48000, 6, 19},    {"hev2_44100", 2, 44100, 2, 11},      {"hev2_32000", 2, 32000, 2, 9},
};

enum class Player { Libav, GstQtdemux, GstDecodebin, Faad, OwnReader };

struct PlayerInfo {
    Player player;
    const char* name;
};

constexpr PlayerInfo kPlayers[] = {
    {Player::Libav, "libav"}, {Player::GstQtdemux, "gst_qtdemux"}, {Player::GstDecodebin, "gst_decodebin"},
    {Player::Faad, "faad"},   {Player::OwnReader, "own_reader"},
};

// Test names and ctest listings show the case names.
void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}
void PrintTo(const PlayerInfo& p, std::ostream* os) {
    *os << p.name;
}

int delayOf(int heAacType) {
    return aacOutDelaySamples(heAacType);
}
int frameLengthOf(int heAacType) {
    return aacOutFrameSamples(heAacType);
}

// What each player must deliver, as a start offset range (decoded position of
// input sample 0) and the decoded length against n + offset. The container
// counts an SBR stream in core samples (half the output rate), so an odd delay
// leaves half a core sample, one output sample, of priming in ("half").
struct Expected {
    int minOffset, maxOffset;
    int maxTail;  // decoded samples allowed after the last input sample
};

Expected expectedFor(Player p, int heAacType) {
    const int half = heAacType == 0 ? 0 : delayOf(heAacType) % 2;
    const int frame = frameLengthOf(heAacType);
    switch (p) {
        case Player::Libav:  // skips the priming (iTunSMPB); keeps whole frames at the end
            return {half, half, frame - 1};
        case Player::GstQtdemux:
        case Player::GstDecodebin:
            // AAC-LC: trims both ends by the edit list; converting its times
            // to nanoseconds, rounded down, may keep one sample more at
            // either end. SBR modes (no edit list): every decoded sample.
            if (heAacType == 0) return {0, 1, 1};
            return {delayOf(heAacType), delayOf(heAacType), frame - 1};
        case Player::Faad:  // reads neither: drops the first decoded frame only
            return {delayOf(heAacType) - frame, delayOf(heAacType) - frame, frame - 1};
        case Player::OwnReader:  // iTunSMPB (SBR) counts whole core samples
            return {half, half, heAacType == 0 ? 0 : 1};
    }
    return {};
}

// --- input ------------------------------------------------------------------
constexpr int kBurst = 2048;

int inputLength(const Mode& m) {
    return m.rate * 5 / 4 + 123;
}
std::vector<int> burstStarts(int n) {
    return {0, n / 2, n - kBurst};
}

// Chirps from 200 Hz up (inside every mode's core band) at the very start,
// in the middle and at the very end, with 32-sample fades, so that the first
// and last input samples carry signal; under them quiet white noise, which
// SBR carries into the high band. The same on every channel but the LFE.
std::vector<double> burstSignal(int rate, int n) {
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[static_cast<size_t>(i)] = 1200.0 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
    }
    const double f0 = 200.0, f1 = std::min(3000.0, rate / 8.0);
    constexpr int kFade = 32;
    for (int start : burstStarts(n))
        for (int k = 0; k < kBurst; ++k) {
            const int edge = std::min(k, kBurst - 1 - k);
            const double w = edge >= kFade ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * edge / kFade);
            const double phase = 2.0 * M_PI * (f0 * k + (f1 - f0) * k * k / (2.0 * kBurst)) / rate;
            x[static_cast<size_t>(start + k)] += 10000.0 * w * std::sin(phase);
        }
    return x;
}

std::vector<int16_t> interleave(const std::vector<double>& x, int channels) {
    std::vector<int16_t> pcm(x.size() * static_cast<size_t>(channels));
    for (size_t i = 0; i < x.size(); ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * channels + c] = channels == 6 && c == 3 ? 0 : static_cast<int16_t>(std::lround(x[i]));
    return pcm;
}

// --- files ------------------------------------------------------------------
std::string tempPath(const std::string& name, const char* extension) {
    return ::testing::TempDir() + "/aacout_players_" + std::to_string(getpid()) + "_" + name + extension;
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Muxed {
    std::string error;
    std::vector<double> input;  // channel 0 of the input
    std::string path;
    mp4read::File file;
};

Muxed encodeAndMux(const Mode& m) {
    Muxed out;
    const int n = inputLength(m);
    out.input = burstSignal(m.rate, n);
    AacSettings s = lcSettings(m.channels, m.bitrateIndex, 0);
    s.heAacType = m.heAacType;
    const Encoded e = encodePcm(s, m.rate, interleave(out.input, m.channels));
    if (!e.created || e.doneStatus != 0) {
        out.error = "encoding failed";
        return out;
    }
    cli::Mp4TrackConfig config;
    config.sampleRate = m.rate;
    config.channels = m.channels;
    config.heAacType = m.heAacType;
    cli::Mp4Muxer muxer;
    if (!muxer.open(config, ::testing::TempDir(), out.error)) return out;
    for (const auto& f : e.stream->frames)
        if (!muxer.addFrame(f.data(), static_cast<uint32_t>(f.size()))) {
            out.error = muxer.lastError();
            return out;
        }
    out.path = tempPath(m.name, ".m4a");
    if (!muxer.finish(out.path, n, cli::Mp4Tags{}, out.error)) return out;
    out.file = mp4read::parseFile(readAll(out.path));
    if (!out.file.ok) out.error = "the box tree does not parse";
    return out;
}

// --- players ----------------------------------------------------------------
struct Played {
    bool ok = false;
    std::string error;
    int channels = 0;
    std::vector<double> samples;  // channel 0, full scale 32768
};

Played channelZero(const std::vector<float>& interleaved, int channels) {
    Played p;
    p.ok = channels > 0;
    p.channels = channels;
    if (channels > 0)
        for (size_t i = 0; i + static_cast<size_t>(channels) <= interleaved.size(); i += channels)
            p.samples.push_back(interleaved[i]);
    return p;
}

bool haveProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

// Runs a program without a shell (the arguments are passed as they are),
// output discarded (or, with `log`, standard output and error into that
// file), under `timeout` as a guard against a hanging pipeline.
int runProgram(std::vector<std::string> args, const std::string& log = "/dev/null") {
    args.insert(args.begin(), {"timeout", "120"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Channel 0 of a 16-bit PCM WAV file (WAVE_FORMAT_EXTENSIBLE too).
Played readWav(const std::string& path) {
    Played p;
    const std::vector<uint8_t> d = readAll(path);
    std::remove(path.c_str());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
        p.error = "no WAV output";
        return p;
    }
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= d.size();) {
        uint64_t size = le32(d, at + 4);
        if (std::memcmp(&d[at], "fmt ", 4) == 0 && at + 24 <= d.size()) {
            channels = d[at + 10] | (d[at + 11] << 8);
            bits = d[at + 22] | (d[at + 23] << 8);
        } else if (std::memcmp(&d[at], "data", 4) == 0) {
            if (channels <= 0 || bits != 16) {
                p.error = "WAV output is not 16-bit PCM";
                return p;
            }
            if (at + 8 + size > d.size()) size = d.size() - at - 8;  // streamed: size unknown
            const size_t frames = static_cast<size_t>(size) / (2u * channels);
            for (size_t i = 0; i < frames; ++i) {
                const size_t o = at + 8 + i * 2u * channels;
                p.samples.push_back(static_cast<int16_t>(d[o] | (d[o + 1] << 8)));
            }
            p.ok = true;
            p.channels = channels;
            return p;
        }
        at += 8 + size + (size & 1);
    }
    p.error = "WAV output without data";
    return p;
}

bool haveGstreamer() {
    static const bool have = haveProgram("gst-launch-1.0") && haveProgram("gst-inspect-1.0") &&
                             runProgram({"gst-inspect-1.0", "--exists", "qtdemux"}) == 0 &&
                             runProgram({"gst-inspect-1.0", "--exists", "aacparse"}) == 0 &&
                             runProgram({"gst-inspect-1.0", "--exists", "avdec_aac"}) == 0 &&
                             runProgram({"gst-inspect-1.0", "--exists", "wavenc"}) == 0;
    return have;
}

Played playGstreamer(const std::string& m4a, bool decodebin, const std::string& name) {
    const std::string wav = tempPath(name, ".wav");
    std::vector<std::string> args = {"gst-launch-1.0", "-q", "filesrc", "location=" + m4a, "!"};
    if (decodebin) {
        args.insert(args.end(), {"decodebin"});
    } else {
        args.insert(args.end(), {"qtdemux", "!", "aacparse", "!", "avdec_aac"});
    }
    args.insert(args.end(), {"!", "audioconvert", "!", "audio/x-raw,format=S16LE", "!", "wavenc", "!", "filesink",
                             "location=" + wav});
    if (runProgram(args) != 0) {
        std::remove(wav.c_str());
        Played p;
        p.error = "gst-launch-1.0 failed";
        return p;
    }
    return readWav(wav);
}

Played playFaad(const std::string& m4a, const std::string& name) {
    const std::string wav = tempPath(name, ".wav");
    if (runProgram({"faad", "-q", "-o", wav, m4a}) != 0) {
        std::remove(wav.c_str());
        Played p;
        p.error = "faad failed";
        return p;
    }
    return readWav(wav);
}

#ifdef AACOUT_HAVE_AVFORMAT
// libavformat demuxes, libavcodec decodes and drops what the demuxer marks as
// skipped: what ffmpeg and the players built on these libraries output.
Played playLibav(const std::string& path) {
    Played out;
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
        out.error = "avformat_open_input failed";
        return out;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams != 1) {
        out.error = "no single stream";
        avformat_close_input(&fmt);
        return out;
    }
    AVStream* st = fmt->streams[0];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    out.ok = codec != nullptr && avcodec_open2(ctx, codec, nullptr) == 0;
    if (!out.ok) out.error = "avcodec_open2 failed";
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (frame->format != AV_SAMPLE_FMT_FLTP) {
                out.ok = false;
                out.error = "unexpected sample format";
                return;
            }
            out.channels = frame->ch_layout.nb_channels;
            const float* c0 = reinterpret_cast<const float*>(frame->extended_data[0]);
            for (int i = 0; i < frame->nb_samples; ++i) out.samples.push_back(c0[i] * 32768.0);
        }
    };
    while (out.ok && av_read_frame(fmt, pkt) == 0) {
        if (avcodec_send_packet(ctx, pkt) < 0) {
            out.ok = false;
            out.error = "avcodec_send_packet failed";
        }
        av_packet_unref(pkt);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return out;
}
#endif

// The iTunSMPB words of a file: priming, padding, samples (core samples).
bool smpbWords(const mp4read::File& f, int64_t& priming, int64_t& samples) {
    const std::string text =
        mp4read::itemText(f, mp4read::freeformItem(f.root.find("moov/udta/meta/ilst"), f, "iTunSMPB"));
    unsigned zero = 0, delay = 0, padding = 0;
    unsigned long long length = 0;
    if (std::sscanf(text.c_str(), " %x %x %x %llx", &zero, &delay, &padding, &length) != 4) return false;
    priming = delay;
    samples = static_cast<int64_t>(length);
    return true;
}

// Every frame decoded, then the first edit applied: skip media_time media
// samples and keep segment_duration movie time units, both in output
// samples; without an edit list the iTunSMPB priming and length instead.
Played playOwnReader(const mp4read::File& f) {
    Played p;
    mp4read::Presentation pr = mp4read::presentation(f);
    const mp4read::Box* esds = f.root.find("moov/trak/mdia/minf/stbl/stsd/mp4a/esds");
    if (!pr.ok || esds == nullptr) {
        p.error = "no time scales or esds";
        return p;
    }
    if (!pr.edit) {
        int64_t priming = 0, samples = 0;
        if (f.root.find("moov/trak/edts") != nullptr || !smpbWords(f, priming, samples)) {
            p.error = "neither a single-entry edit list nor iTunSMPB";
            return p;
        }
        // iTunSMPB counts core samples: half the output rate with SBR
        // (audio object type 5 or 29 in the esds configuration).
        const std::vector<uint8_t> asc = mp4read::esdsAsc(f, *esds);
        const int aot = asc.empty() ? 0 : asc[0] >> 3;
        const int64_t perCore = aot == 5 || aot == 29 ? 2 : 1;
        pr.mediaTime = priming * perCore * pr.mediaTimeScale / pr.movieTimeScale;
        pr.segmentDuration = static_cast<uint64_t>(samples * perCore);
    }
    const DecodedAudio a = decodeRawWithAvcodec(mp4read::trackSamples(f), mp4read::esdsAsc(f, *esds));
    if (!a.ok || a.channels <= 0) {
        p.error = "libavcodec: " + a.error;
        return p;
    }
    const Played all = channelZero(a.samples, a.channels);
    const int64_t skip = pr.mediaTime * a.sampleRate / pr.mediaTimeScale;
    const int64_t keep = static_cast<int64_t>(pr.segmentDuration) * a.sampleRate / pr.movieTimeScale;
    p.ok = true;
    p.channels = a.channels;
    const int64_t end = std::min<int64_t>(skip + keep, static_cast<int64_t>(all.samples.size()));
    for (int64_t i = std::max<int64_t>(skip, 0); i < end; ++i) p.samples.push_back(all.samples[i]);
    return p;
}

// --- measurement ------------------------------------------------------------
// The lag at which the burst starting at `start` of x best matches y
// (y[start + lag] ~ x[start]), searched in [lo, hi]; the matched energy ratio.
struct Match {
    int lag = 0;
    double energyRatio = 0;
};

Match matchBurst(const std::vector<double>& x, const std::vector<double>& y, int start, int lo, int hi) {
    Match best;
    double bestCorr = -1e300;
    for (int lag = lo; lag <= hi; ++lag) {
        double c = 0;
        for (int k = 0; k < kBurst; ++k) {
            const int64_t j = int64_t{start} + k + lag;
            if (j >= 0 && j < static_cast<int64_t>(y.size())) c += x[static_cast<size_t>(start + k)] * y[j];
        }
        if (c > bestCorr) {
            bestCorr = c;
            best.lag = lag;
        }
    }
    double ex = 0, ey = 0;
    for (int k = 0; k < kBurst; ++k) {
        const int64_t j = int64_t{start} + k + best.lag;
        const double v = j >= 0 && j < static_cast<int64_t>(y.size()) ? y[j] : 0.0;
        ex += x[static_cast<size_t>(start + k)] * x[static_cast<size_t>(start + k)];
        ey += v * v;
    }
    best.energyRatio = ex > 0 ? ey / ex : 0;
    return best;
}

// Energy in dB of y[from .. from + 4095] (Hann window) in 0.22..0.28 of the
// rate, by a direct DFT over those bins.
double bandLevel(const std::vector<double>& y, int64_t from) {
    constexpr int kN = 4096;
    double energy = 0;
    for (int bin = static_cast<int>(0.22 * kN); bin <= static_cast<int>(0.28 * kN); ++bin) {
        double re = 0, im = 0;
        for (int i = 0; i < kN; ++i) {
            const int64_t j = from + i;
            const double v = j >= 0 && j < static_cast<int64_t>(y.size()) ? y[j] : 0.0;
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kN);
            re += v * w * std::cos(2.0 * M_PI * bin * i / kN);
            im -= v * w * std::sin(2.0 * M_PI * bin * i / kN);
        }
        energy += re * re + im * im;
    }
    return 10.0 * std::log10(energy + 1e-9);
}

class M4aPlayerTable : public ::testing::TestWithParam<std::tuple<Mode, PlayerInfo>> {};

TEST_P(M4aPlayerTable, NoInputSampleLostAndStartAligned) {
    const Mode& mode = std::get<0>(GetParam());
    const PlayerInfo& player = std::get<1>(GetParam());
    const std::string cell = std::string(mode.name) + "_" + player.name;
    switch (player.player) {
        case Player::GstQtdemux:
        case Player::GstDecodebin:
            AACOUT_REQUIRE(haveGstreamer(), "GStreamer with qtdemux, aacparse, avdec_aac and wavenc");
            break;
        case Player::Faad:
            AACOUT_REQUIRE(haveProgram("faad"), "the faad program");
            break;
        case Player::Libav:
        case Player::OwnReader:
#ifndef AACOUT_HAVE_AVFORMAT
            AACOUT_REQUIRE(false, "libavformat");
#endif
            AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
            break;
    }
    const Muxed muxed = encodeAndMux(mode);
    ASSERT_TRUE(muxed.error.empty()) << muxed.error;
    Played played;
    switch (player.player) {
        case Player::Libav:
#ifdef AACOUT_HAVE_AVFORMAT
            played = playLibav(muxed.path);
#endif
            break;
        case Player::GstQtdemux:
            played = playGstreamer(muxed.path, false, cell);
            break;
        case Player::GstDecodebin:
            played = playGstreamer(muxed.path, true, cell);
            break;
        case Player::Faad:
            played = playFaad(muxed.path, cell);
            break;
        case Player::OwnReader:
            played = playOwnReader(muxed.file);
            break;
    }
    std::remove(muxed.path.c_str());
    ASSERT_TRUE(played.ok) << played.error;

    const std::vector<double>& x = muxed.input;
    const int n = static_cast<int>(x.size());
    const int64_t length = static_cast<int64_t>(played.samples.size());
    // The offset from the middle burst (a wide search: a wrong layout shifts
    // by up to two frames), then the bursts at both ends around it.
    const std::vector<int> starts = burstStarts(n);
    const Match mid = matchBurst(x, played.samples, starts[1], -6000, 6000);
    const Match first = matchBurst(x, played.samples, starts[0], mid.lag - 8, mid.lag + 8);
    const Match last = matchBurst(x, played.samples, starts[2], mid.lag - 8, mid.lag + 8);
    const int offset = mid.lag;
    // The first 2048 input samples in four blocks, each with its energy.
    std::vector<double> blocks;
    for (int b = 0; b < 4; ++b) {
        double ex = 0, ey = 0;
        for (int i = b * 512; i < (b + 1) * 512; ++i) {
            const int64_t j = int64_t{i} + offset;
            const double v = j >= 0 && j < length ? played.samples[j] : 0.0;
            ex += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
            ey += v * v;
        }
        blocks.push_back(ey / ex);
    }
    // The high band (0.22..0.28 of the rate, SBR's in every HE mode) over 4096
    // samples in the middle, against the input's, in dB.
    const double highBand = bandLevel(played.samples, n / 4 + offset) - bandLevel(x, n / 4);
    std::printf(
        "M4A player table: %-18s %-14s channels %d  start offset %5d  decoded - input %6lld  "
        "first blocks %.2f %.2f %.2f %.2f  high band %+.1f dB\n",
        mode.name, player.name, played.channels, offset, static_cast<long long>(length - n), blocks[0], blocks[1],
        blocks[2], blocks[3], highBand);

    const Expected e = expectedFor(player.player, mode.heAacType);
    EXPECT_GE(offset, e.minOffset) << cell << ": the start is off (negative: input samples lost)";
    EXPECT_LE(offset, e.maxOffset) << cell << ": the start is off (positive: priming left in)";
    EXPECT_GE(length, n + offset) << cell << ": " << n + offset - length << " input samples lost at the end";
    EXPECT_LE(length, n + offset + e.maxTail) << cell << ": " << length - n - offset << " samples after the input";
    // The bursts at both ends arrive whole and in place.
    EXPECT_EQ(first.lag, offset) << cell << ": burst at the start";
    EXPECT_EQ(last.lag, offset) << cell << ": burst at the end";
    for (const Match& m : {first, mid, last}) {
        EXPECT_GT(m.energyRatio, 0.5) << cell;
        EXPECT_LT(m.energyRatio, 2.0) << cell;
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_GT(blocks[b], 0.5) << cell << ": input samples " << 512 * b << ".." << 512 * b + 511 << " missing";
        EXPECT_LT(blocks[b], 2.0) << cell << ": input samples " << 512 * b << ".." << 512 * b + 511;
    }
    if (mode.heAacType != 0) EXPECT_GT(highBand, -10.0) << cell << ": no SBR high band";
}

// faad2 takes a track's length from its media timing: it reports the
// duration of every frame (priming included, which it does not skip) and
// decodes without "excess frame detected" (an SBR file timed at the core rate
// with 1024-sample deltas showed half its duration and the warning on about
// half its frames).
class M4aFaadTiming : public ::testing::TestWithParam<Mode> {};

TEST_P(M4aFaadTiming, DurationAndNoExcessFrames) {
    AACOUT_REQUIRE(haveProgram("faad"), "the faad program");
    const Mode& mode = GetParam();
    const Muxed muxed = encodeAndMux(mode);
    ASSERT_TRUE(muxed.error.empty()) << muxed.error;
    const std::string log = tempPath(std::string(mode.name) + "_faad", ".log");
    const std::string wav = tempPath(std::string(mode.name) + "_faad", ".wav");
    ASSERT_EQ(runProgram({"faad", "-o", wav, muxed.path}, log), 0);
    const std::vector<uint8_t> text = readAll(log);
    std::remove(log.c_str());
    std::remove(wav.c_str());
    std::remove(muxed.path.c_str());
    const std::string s(text.begin(), text.end());
    EXPECT_EQ(s.find("excess frame"), std::string::npos) << mode.name << ":\n" << s;
    const size_t secs = s.find(" secs");
    ASSERT_NE(secs, std::string::npos) << s;
    size_t from = secs;
    while (from > 0 && (std::isdigit(static_cast<unsigned char>(s[from - 1])) || s[from - 1] == '.')) --from;
    const double reported = std::atof(s.substr(from, secs - from).c_str());
    const mp4read::Presentation pr = mp4read::presentation(muxed.file);
    ASSERT_TRUE(pr.ok);
    const int64_t frames = static_cast<int64_t>(mp4read::trackSamples(muxed.file).size());
    const double whole = static_cast<double>(frames * frameLengthOf(mode.heAacType)) / mode.rate;
    EXPECT_NEAR(reported, whole, 0.01) << mode.name << ": faad2 reports " << reported << " s";
}

INSTANTIATE_TEST_SUITE_P(Modes, M4aFaadTiming, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Players, M4aPlayerTable,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kPlayers)),
                         [](const ::testing::TestParamInfo<std::tuple<Mode, PlayerInfo>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
}  // namespace aacout::test
