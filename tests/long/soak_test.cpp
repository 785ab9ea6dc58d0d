// Soak: ten hours of audio through one instance (AAC-LC mono at 8 kHz, a tone
// over low-level noise, fed in one-second pieces). Checked over the whole run:
//  - every frame record's time stamp equals round(k * 27648000000 / 8000) to
//    the tick (the high word is in use after 2^32 ticks, 2.6 minutes);
//  - the number of frames follows the sample count exactly;
//  - memory stays flat: no allocation after creation, the same live blocks;
//  - every frame parses completely and fits its buffer; and frames sampled
//    along the stream (a run of consecutive frames every 45 minutes) decode
//    with libavcodec and faad2 into the tone at its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/output.h"
#include "reliability/reliability_support.h"
#include "support/test_host.h"

namespace aacout::test {
namespace {

constexpr int kRate = 8000;
constexpr int64_t kSeconds = 10 * 3600;
constexpr int64_t kSamples = kSeconds * kRate;            // 288 000 000
constexpr int64_t kInputFrames = kSamples / 1024;         // 281 250, no part frame
constexpr int kWindowFrames = 40;                         // frames of each decoded sample
constexpr int64_t kWindowEvery = 45 * 60 * kRate / 1024;  // frames between samples
constexpr double kToneHz = 500.0;
constexpr double kToneAmplitude = 8000.0;

// A bufstream that checks each frame as it arrives and keeps only the sampled windows.
struct SoakStream {
    bufstream base;
    std::vector<uint8_t> buffer;
    uint32_t requested = 0;
    int64_t frames = 0;
    int64_t records = 0;
    std::string problem;
    std::vector<std::vector<uint8_t>> windows;  // concatenated ADTS frames of each window

    SoakStream() {
        std::memset(&base, 0, sizeof base);
        base.request = &request;
        base.confirm = &confirm;
        base.auxinfo = &auxinfo;
    }
    void note(const std::string& p) {
        if (problem.empty()) problem = p;
    }
    bufstream* stream() { return &base; }
    static SoakStream* self(bufstream* s) { return reinterpret_cast<SoakStream*>(s); }
    static uint8_t* AACOUT_CALL request(bufstream* s, uint32_t size) {
        SoakStream* t = self(s);
        t->requested = size;
        t->buffer.resize(size);
        return t->buffer.data();
    }
    static uint32_t AACOUT_CALL confirm(bufstream* s, uint32_t bytes) {
        SoakStream* t = self(s);
        if (bytes == 0) return 0;
        const int64_t k = t->frames++;
        if (bytes > t->requested) {
            t->note("frame " + std::to_string(k) + " exceeds its buffer");
            return bytes;
        }
        const ParsedFrame p = parseAdtsFrame(t->buffer.data(), bytes);
        if (!p.ok || p.adts.frameLength != static_cast<int>(bytes) || !p.paddingZero)
            t->note("frame " + std::to_string(k) + ": " + (p.ok ? "length or padding" : p.error));
        if (k % kWindowEvery < kWindowFrames) {
            if (k % kWindowEvery == 0) t->windows.emplace_back();
            t->windows.back().insert(t->windows.back().end(), t->buffer.begin(), t->buffer.begin() + bytes);
        }
        return bytes;
    }
    static int32_t AACOUT_CALL auxinfo(bufstream* s, uint32_t, uint32_t id, void* record, uint32_t size) {
        SoakStream* t = self(s);
        if (id != FRAME_INFO_ID) return 0;
        if (size != 16) {
            t->note("frame record of " + std::to_string(size) + " bytes");
            return 0;
        }
        uint32_t lo, hi;
        std::memcpy(&lo, static_cast<uint8_t*>(record) + 8, 4);
        std::memcpy(&hi, static_cast<uint8_t*>(record) + 12, 4);
        const int64_t stamp = static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo);
        const int64_t k = t->records++;
        // round(k * 27648000000 / 8000) = k * 3456000 exactly.
        if (stamp != k * 3456000LL || stamp != frameTimestamp(k, kRate))
            t->note("time stamp of frame " + std::to_string(k) + " is " + std::to_string(stamp));
        return 0;
    }
};

// Level of the tone in the first channel of decoded samples (amplitude, full
// scale 32768), from sample frame `from` on.
double toneLevel(const std::vector<float>& samples, int channels, size_t from) {
    double c = 0, s = 0;
    size_t n = 0;
    const size_t step = static_cast<size_t>(std::max(channels, 1));
    for (size_t i = from; i < samples.size() / step; ++i, ++n) {
        const double w = 2.0 * M_PI * kToneHz * static_cast<double>(i) / kRate;
        c += samples[i * step] * std::cos(w);
        s += samples[i * step] * std::sin(w);
    }
    return n ? 2.0 * std::sqrt(c * c + s * s) / static_cast<double>(n) : 0.0;
}

TEST(Soak, TenHoursThroughOneInstance) {
    TestHost host;
    AacSettings s = settingsFor(1, 0, 8, 0, 1);
    ASSERT_EQ(aacOutAudioChkSettings(nullptr, &s, 0, kRate, 0), 0u);
    AacEncoder* enc = aacOutAudioNew(host.lookup(), &s, 0, 0, kRate);
    ASSERT_NE(enc, nullptr);
    const int liveBlocks = host.liveBlocks();
    const int mallocCalls = host.mallocCalls();
    SoakStream out;
    ASSERT_EQ(aacOutAudioInit(enc, out.stream()), 0);

    std::vector<uint8_t> second(2 * kRate);
    uint32_t noise = 12345;
    for (int64_t t = 0; t < kSeconds; ++t) {
        for (int i = 0; i < kRate; ++i) {
            const int64_t n = t * kRate + i;
            noise = noise * 1664525u + 1013904223u;
            const double v = kToneAmplitude * std::sin(2.0 * M_PI * kToneHz * static_cast<double>(n % kRate) / kRate) +
                             static_cast<double>(static_cast<int32_t>(noise) >> 24);
            const int16_t x = clip16(v);
            second[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(x) & 0xFF);
            second[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8);
        }
        ASSERT_EQ(aacOutAudioPutBytes(enc, second.data(), static_cast<uint32_t>(second.size())), 0) << t;
        if (!out.problem.empty()) break;
        if (t % 3600 == 0) {
            ASSERT_EQ(host.liveBlocks(), liveBlocks) << "hour " << t / 3600;
            ASSERT_EQ(host.mallocCalls(), mallocCalls) << "hour " << t / 3600;
        }
    }
    ASSERT_EQ(aacOutAudioDone(enc, 0), 0);
    EXPECT_EQ(out.problem, "");
    EXPECT_EQ(host.liveBlocks(), liveBlocks);
    EXPECT_EQ(host.mallocCalls(), mallocCalls);
    aacOutAudioFree(enc);
    EXPECT_EQ(host.liveBlocks(), 0);

    // The first call only fills the look-ahead; two closing frames follow.
    EXPECT_EQ(out.frames, kInputFrames - 1 + 2);
    EXPECT_EQ(out.records, out.frames);
    // The last frame starts ten hours in (281 250 x 1024 samples).
    EXPECT_EQ(frameTimestamp(out.records - 1, kRate), kSeconds * 27000000LL);
    const auto infos = host.infos();
    EXPECT_EQ(infos.back(), "Finished (" + std::to_string(kInputFrames) + " frames).");

    ASSERT_GE(out.windows.size(), 13u);
    for (size_t w = 0; w < out.windows.size(); ++w) {
        for (int decoder = 0; decoder < 2; ++decoder) {
            if (decoder == 0 ? !haveAvcodec() : !haveFaad()) continue;
            const DecodedAudio d =
                decoder == 0 ? decodeAdtsWithAvcodec(out.windows[w]) : decodeAdtsWithFaad(out.windows[w]);
            const char* name = decoder == 0 ? "libavcodec" : "faad2";
            ASSERT_TRUE(d.ok) << name << " window " << w << ": " << d.error;
            ASSERT_GE(d.samples.size(), static_cast<size_t>(20 * 1024 * std::max(d.channels, 1)));
            // Skip the decoder's start-up; the window starts at a frame boundary,
            // so the tone's phase restarts every second (8000 samples) as it was fed.
            const double level = toneLevel(d.samples, d.channels, 8 * 1024);
            EXPECT_NEAR(20 * std::log10(level / kToneAmplitude), 0.0, 1.5) << name << " window " << w;
        }
    }
}

}  // namespace
}  // namespace aacout::test
