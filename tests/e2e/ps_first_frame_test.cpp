// Parametric stereo from the first frame of an HE-AAC v2 stream: every frame,
// the first included, carries a PS extension, so that decoders which decide
// from the first frame (libavcodec's profile and channel layout, faad2's ps
// flag, GStreamer's caps through avdec_aac) play two channels from it, and a
// source panned hard left from the first sample stays on the left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "support/require.h"

#ifdef AACOUT_HAVE_AVCODEC
extern "C" {
#  include <libavcodec/avcodec.h>
}
#endif
#ifdef AACOUT_HAVE_FAAD
#  include <neaacdec.h>
#endif

namespace aacout::test {
namespace {

// What a decoder reported for one AAC frame that produced output.
struct FrameReport {
    int channels = 0;
    bool ps = false;  // libavcodec: profile HE-AAC v2; faad2: ps flag
    std::vector<float> left, right;
};

struct PsCase {
    const char* name;
    int rate, bitrateIndex;
};

constexpr PsCase kCases[] = {
    {"44100_32k", 44100, 11},
    {"48000_24k", 48000, 9},
    {"32000_16k", 32000, 7},
};

// Two seconds: a 1 kHz tone and noise on the left only, silence on the right.
std::vector<int16_t> leftOnly(int rate) {
    const int frames = 2 * rate;
    const auto tone = sinePcm(rate, 1, frames, 1000.0, 8000.0);
    const auto noise = noisePcm(1, frames, 3000.0, 4);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2, 0);
    for (int i = 0; i < frames; ++i) pcm[2 * static_cast<size_t>(i)] = static_cast<int16_t>(tone[i] + noise[i]);
    return pcm;
}

std::vector<uint8_t> encodeAdts(const PsCase& c) {
    const AacSettings s = heSettings(2, c.bitrateIndex, 2, 1);
    const Encoded e = encodePcm(s, c.rate, leftOnly(c.rate));
    return e.created ? e.stream->bytes() : std::vector<uint8_t>{};
}

// The ADTS frames, or their raw data blocks (7-byte headers without CRC).
std::vector<std::vector<uint8_t>> packets(const std::vector<uint8_t>& adts, bool raw) {
    auto frames = splitAdts(adts);
    if (raw)
        for (auto& f : frames) f.erase(f.begin(), f.begin() + 7);
    return frames;
}

// Implicit signalling: an AudioSpecificConfig of plain AAC-LC at the core
// rate with one channel, as a backward-compatible file carries it; SBR and
// PS are then found in the frames alone.
std::vector<uint8_t> implicitAsc(int rate) {
    return audioSpecificConfig(isoSampleRateIndex(rate / 2), 1, 0);
}

#ifdef AACOUT_HAVE_AVCODEC
// `asc` empty: ADTS frames; otherwise raw frames (ADTS headers stripped)
// with this AudioSpecificConfig as extradata.
std::vector<FrameReport> framesFromAvcodec(const std::vector<uint8_t>& adts, const std::vector<uint8_t>& asc) {
    std::vector<FrameReport> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!asc.empty()) {
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, asc.data(), asc.size());
        ctx->extradata_size = static_cast<int>(asc.size());
    }
    if (avcodec_open2(ctx, codec, nullptr) != 0) return out;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& f : packets(adts, !asc.empty())) {
        av_new_packet(pkt, static_cast<int>(f.size()));
        std::memcpy(pkt->data, f.data(), f.size());
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            FrameReport r;
            r.channels = frame->ch_layout.nb_channels;
            r.ps = ctx->profile == FF_PROFILE_AAC_HE_V2;
            for (int i = 0; i < frame->nb_samples && frame->format == AV_SAMPLE_FMT_FLTP; ++i) {
                r.left.push_back(32768.0f * reinterpret_cast<float*>(frame->extended_data[0])[i]);
                if (r.channels > 1) r.right.push_back(32768.0f * reinterpret_cast<float*>(frame->extended_data[1])[i]);
            }
            out.push_back(r);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}
#endif

#ifdef AACOUT_HAVE_FAAD
std::vector<FrameReport> framesFromFaad(const std::vector<uint8_t>& adts, const std::vector<uint8_t>& asc) {
    std::vector<FrameReport> out;
    const auto frames = packets(adts, !asc.empty());
    if (frames.empty()) return out;
    NeAACDecHandle h = NeAACDecOpen();
    NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
    cfg->outputFormat = FAAD_FMT_FLOAT;
    NeAACDecSetConfiguration(h, cfg);
    unsigned long rate = 0;
    unsigned char channels = 0;
    const long init = asc.empty() ? NeAACDecInit(h, const_cast<unsigned char*>(frames[0].data()),
                                                 static_cast<unsigned long>(frames[0].size()), &rate, &channels)
                                  : NeAACDecInit2(h, const_cast<unsigned char*>(asc.data()),
                                                  static_cast<unsigned long>(asc.size()), &rate, &channels);
    if (init < 0) {
        NeAACDecClose(h);
        return out;
    }
    for (const auto& f : frames) {
        NeAACDecFrameInfo info;
        std::memset(&info, 0, sizeof info);
        const float* pcm = static_cast<const float*>(
            NeAACDecDecode(h, &info, const_cast<unsigned char*>(f.data()), static_cast<unsigned long>(f.size())));
        if (info.error != 0) break;
        // faad2 delivers nothing for the first frame; its flags still say
        // what the frame carried.
        FrameReport r;
        r.channels = info.channels;
        r.ps = info.ps != 0;
        for (unsigned long i = 0; pcm != nullptr && info.channels > 0 && i + info.channels <= info.samples;
             i += info.channels) {
            r.left.push_back(32768.0f * pcm[i]);
            if (info.channels > 1) r.right.push_back(32768.0f * pcm[i + 1]);
        }
        out.push_back(r);
    }
    NeAACDecClose(h);
    return out;
}
#endif

double energy(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

// Per decoder: every frame reports PS and two channels, and over the first
// 4096 decoded samples of the tone (from the decoder's delay on) the right
// channel stays at least 20 dB below the left.
void expectStereoFromFrameZero(const std::vector<FrameReport>& frames, int delay, const char* decoder) {
    ASSERT_GT(frames.size(), 10u) << decoder;
    std::vector<float> left, right;
    for (size_t f = 0; f < frames.size(); ++f) {
        EXPECT_TRUE(frames[f].ps) << decoder << " frame " << f << " without parametric stereo";
        EXPECT_EQ(frames[f].channels, 2) << decoder << " frame " << f;
        left.insert(left.end(), frames[f].left.begin(), frames[f].left.end());
        right.insert(right.end(), frames[f].right.begin(), frames[f].right.end());
    }
    ASSERT_EQ(left.size(), right.size()) << decoder << ": channel count changed inside the stream";
    const size_t from = static_cast<size_t>(delay), to = from + 4096;
    const double l = energy(left, from, to), r = energy(right, from, to);
    EXPECT_GT(l, 1e6 * 4096) << decoder;
    EXPECT_LT(r, 0.01 * l) << decoder << ": the first decoded samples are not panned left";
}

class PsFirstFrame : public ::testing::TestWithParam<PsCase> {};

TEST_P(PsFirstFrame, Libavcodec) {
#ifndef AACOUT_HAVE_AVCODEC
    AACOUT_REQUIRE(false, "libavcodec");
#else
    const auto adts = encodeAdts(GetParam());
    ASSERT_FALSE(adts.empty());
    expectStereoFromFrameZero(framesFromAvcodec(adts, {}), kAvcodecDelay[2], "libavcodec ADTS");
    expectStereoFromFrameZero(framesFromAvcodec(adts, implicitAsc(GetParam().rate)), kAvcodecDelay[2],
                              "libavcodec raw, implicit signalling");
#endif
}

TEST_P(PsFirstFrame, Faad2) {
#ifndef AACOUT_HAVE_FAAD
    AACOUT_REQUIRE(false, "faad2");
#else
    const auto adts = encodeAdts(GetParam());
    ASSERT_FALSE(adts.empty());
    // faad2's output starts one frame late (kFaadDelay counts from its first
    // delivered sample).
    expectStereoFromFrameZero(framesFromFaad(adts, {}), kFaadDelay[2], "faad2 ADTS");
    expectStereoFromFrameZero(framesFromFaad(adts, implicitAsc(GetParam().rate)), kFaadDelay[2],
                              "faad2 raw, implicit signalling");
#endif
}

// GStreamer through gst-launch-1.0: the ADTS file parsed by aacparse and
// decoded by avdec_aac, and the same through decodebin, into 16-bit WAV.
struct Wav {
    int channels = 0;
    std::vector<int16_t> samples;
};

Wav readWav(const std::string& path) {
    Wav w;
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&b](size_t p) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[p])) |
               static_cast<uint32_t>(static_cast<uint8_t>(b[p + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[p + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[p + 3])) << 24;
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    for (size_t p = 12; p + 8 <= b.size();) {
        const uint32_t size = u32(p + 4);
        if (std::memcmp(&b[p], "fmt ", 4) == 0 && p + 12 <= b.size()) w.channels = static_cast<uint8_t>(b[p + 10]);
        if (std::memcmp(&b[p], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, b.size() - p - 8) / 2;
            w.samples.resize(n);
            std::memcpy(w.samples.data(), &b[p + 8], n * 2);
            break;
        }
        p += 8 + size + (size & 1);
    }
    return w;
}

bool haveGstreamer() {
    return std::system(
               "gst-inspect-1.0 avdec_aac >/dev/null 2>&1 && gst-inspect-1.0 aacparse >/dev/null 2>&1 && "
               "gst-inspect-1.0 wavenc >/dev/null 2>&1") == 0;
}

TEST_P(PsFirstFrame, Gstreamer) {
    AACOUT_REQUIRE(haveGstreamer(), "gst-launch-1.0 with aacparse, avdec_aac and wavenc");
    const PsCase& c = GetParam();
    const auto adts = encodeAdts(c);
    ASSERT_FALSE(adts.empty());
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("aacout_ps_gst_" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir));
    const std::string in = (dir / "in.aac").string();
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));
    const char* pipelines[] = {"aacparse ! avdec_aac", "decodebin"};
    for (const char* decode : pipelines) {
        SCOPED_TRACE(decode);
        const std::string out = (dir / "out.wav").string();
        const std::string cmd = std::string("gst-launch-1.0 -q filesrc location=") + in + " ! " + decode +
                                " ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=" + out +
                                " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Wav w = readWav(out);
        std::remove(out.c_str());
        ASSERT_EQ(w.channels, 2) << "GStreamer negotiated " << w.channels << " channel(s)";
        // GStreamer plays libavcodec's output from its first frame.
        const size_t frames = w.samples.size() / 2;
        ASSERT_GT(frames, static_cast<size_t>(kAvcodecDelay[2] + 4096));
        double l = 0, r = 0;
        for (size_t i = kAvcodecDelay[2]; i < static_cast<size_t>(kAvcodecDelay[2] + 4096); ++i) {
            l += static_cast<double>(w.samples[2 * i]) * w.samples[2 * i];
            r += static_cast<double>(w.samples[2 * i + 1]) * w.samples[2 * i + 1];
        }
        EXPECT_GT(l, 1e6 * 4096);
        EXPECT_LT(r, 0.01 * l) << "the first decoded samples are not panned left";
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Rates, PsFirstFrame, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PsCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
