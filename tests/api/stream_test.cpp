// The output stream protocol and PCM intake through the exported functions:
// buffer requests and confirms, the stream- and frame-information records with
// exact time stamps, output failures, end of stream, chunking and the reservoir.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "api/encoder.h"
#include "api/output.h"
#include "support/encode.h"
#include "support/signals.h"
#include "support/test_host.h"
#include "support/test_stream.h"

namespace aacout::test {
namespace {

struct Instance {
    AacEncoder* enc = nullptr;
    TestStream stream;
    explicit Instance(const AacSettings& s, int rate, ResourceLookup lookup = nullptr) {
        enc = aacOutAudioNew(lookup, &s, 0, 0, rate);
        if (enc) aacOutAudioInit(enc, stream.stream());
    }
    ~Instance() {
        if (enc) aacOutAudioFree(enc);
    }
    int32_t put(const std::vector<int16_t>& pcm) {
        auto b = toBytes(pcm);
        return aacOutAudioPutBytes(enc, b.data(), static_cast<uint32_t>(b.size()));
    }
};

uint32_t word(const AuxRecord& r, int i) {
    uint32_t w;
    std::memcpy(&w, r.bytes.data() + 4 * i, 4);
    return w;
}

TEST(Stream, FramesRecordsAndTimestampsFollowTheProtocol) {
    const int k = 5;
    Instance in(lcSettings(2, 19), 44100);
    ASSERT_NE(in.enc, nullptr);
    ASSERT_EQ(in.put(sinePcm(44100, 2, k * 1024, 440, 10000)), 0);
    ASSERT_EQ(aacOutAudioDone(in.enc, 0), 0);

    EXPECT_EQ(in.stream.confirms.front(), 0u) << "the first call only fills the look-ahead";
    EXPECT_EQ(in.stream.lastRequestSize, 2u * 768);
    ASSERT_EQ(in.stream.frames.size(), static_cast<size_t>(k + 1));
    // Stream information once, right before the first frame record.
    ASSERT_GE(in.stream.aux.size(), 2u);
    EXPECT_EQ(in.stream.aux[0].id, STREAM_INFO_ID);
    ASSERT_EQ(in.stream.aux[0].bytes.size(), 48u);
    EXPECT_EQ(word(in.stream.aux[0], 1), 7u);
    EXPECT_EQ(word(in.stream.aux[0], 3), 128000u);
    int streamInfos = 0;
    for (const auto& r : in.stream.aux) streamInfos += r.id == STREAM_INFO_ID;
    EXPECT_EQ(streamInfos, 1);
    // Frame records: sizes and exact time stamps round(k * 27648000000 / rate).
    std::vector<int64_t> ts = in.stream.timestamps();
    ASSERT_EQ(ts.size(), in.stream.frames.size());
    size_t f = 0;
    for (const auto& r : in.stream.aux) {
        if (r.id != FRAME_INFO_ID) continue;
        EXPECT_EQ(word(r, 0), in.stream.frames[f].size());
        EXPECT_EQ(word(r, 1), 0u);
        const int64_t exact = (static_cast<int64_t>(f) * 27648000000LL * 2 + 44100) / (2 * 44100);
        EXPECT_EQ(ts[f], exact);
        ++f;
    }
    EXPECT_EQ(ts[1], 626939);
}

TEST(Stream, TimestampsDoNotDriftOverAnHour) {
    // Frame 155039 is one hour at 44100 Hz; accumulating the period in float32
    // would give 97348735227 there, 5.5 s ahead of the audio.
    EXPECT_EQ(frameTimestamp(155039, 44100), 97199960816LL);
    EXPECT_EQ(frameTimestamp(0, 44100), 0);
    EXPECT_EQ(frameTimestamp(1, 44100), 626939);
    // Far beyond any stream: still exact, no overflow.
    EXPECT_EQ(frameTimestamp(44100LL * 1000000, 44100), 27648000000LL * 1000000);
}

TEST(Stream, PartialFrameAndDiscard) {
    for (int discard : {0, 1}) {
        Instance in(lcSettings(2, 19), 44100);
        ASSERT_EQ(in.put(sinePcm(44100, 2, 3 * 1024 + 100, 440, 10000)), 0);
        ASSERT_EQ(aacOutAudioDone(in.enc, discard), 0);
        EXPECT_EQ(in.stream.frames.size(), discard ? 4u : 5u);
    }
}

TEST(Stream, FinishedMessageCountsInputFrames) {
    TestHost host;
    Instance in(lcSettings(1, 15), 48000, host.lookup());
    ASSERT_EQ(in.put(sinePcm(48000, 1, 4 * 1024 + 1, 1000, 3000)), 0);
    ASSERT_EQ(aacOutAudioDone(in.enc, 0), 0);
    const auto infos = host.infos();
    EXPECT_EQ(infos.back(), "Finished (5 frames).");
}

TEST(Stream, OutputFailuresReturnTwoWithTheirMessage) {
    struct Failure {
        int request, confirm, aux;
        const char* message;
    };
    const Failure failures[] = {
        {2, -1, -1, "Could not allocate 1536 bytes with bufstream->request()."},
        {-1, 3, -1, "Could not confirm"},
        {-1, -1, 1, "Could not bufstream->auxinfo()."},
    };
    for (const auto& f : failures) {
        TestHost host;
        Instance in(lcSettings(2, 19), 44100, host.lookup());
        in.stream.failRequestAt = f.request;
        in.stream.failConfirmAt = f.confirm;
        in.stream.failFrameAuxinfoAt = f.aux;
        int32_t status = in.put(sinePcm(44100, 2, 6 * 1024, 440, 10000));
        EXPECT_EQ(status, 2) << f.message;
        const auto errors = host.errors();
        ASSERT_EQ(errors.size(), 1u) << f.message;
        EXPECT_NE(errors[0].find(f.message), std::string::npos) << errors[0];
        // The encoder stays usable: the rest of the stream still encodes.
        EXPECT_EQ(aacOutAudioDone(in.enc, 0), 0);
    }
}

TEST(Stream, ZeroConfirmRefusedFailsTheFirstFrame) {
    Instance in(lcSettings(2, 19), 44100);
    in.stream.rejectZeroConfirm = true;
    EXPECT_EQ(in.put(sinePcm(44100, 2, 1024, 440, 10000)), 2);
}

TEST(Stream, CallsBeforeInitFailCleanly) {
    AacSettings s = lcSettings(2, 19);
    AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, 44100);
    ASSERT_NE(enc, nullptr);
    std::vector<uint8_t> b(4096);
    EXPECT_EQ(aacOutAudioPutBytes(enc, b.data(), 4096), 2);
    EXPECT_EQ(aacOutAudioDone(enc, 0), 2);
    EXPECT_EQ(aacOutAudioInit(enc, nullptr), 2);
    aacOutAudioFree(enc);
}

TEST(Stream, ChunkingDoesNotChangeTheOutput) {
    const auto pcm = noisePcm(2, 9 * 1024 + 77, 6000, 7);
    const AacSettings s = lcSettings(2, 19);
    const auto whole = encodePcm(s, 44100, pcm).stream->bytes();
    ASSERT_FALSE(whole.empty());
    std::mt19937 rng(42);
    // Whole sample frames of random sizes, then byte pieces of random sizes
    // (odd sizes split samples and sample frames).
    for (int mode = 0; mode < 2; ++mode) {
        TestStream stream;
        AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, 44100);
        aacOutAudioInit(enc, stream.stream());
        const auto bytes = toBytes(pcm);
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t n = mode == 0 ? 4 * (1 + rng() % 3000) : 1 + rng() % 5000;
            n = std::min(n, bytes.size() - pos);
            ASSERT_EQ(aacOutAudioPutBytes(enc, bytes.data() + pos, static_cast<uint32_t>(n)), 0);
            pos += n;
        }
        ASSERT_EQ(aacOutAudioDone(enc, 0), 0);
        aacOutAudioFree(enc);
        EXPECT_EQ(stream.bytes(), whole) << "mode " << mode;
    }
    // A host that hands over 4095 bytes at a time.
    EXPECT_EQ(encodePcm(s, 44100, pcm, 4095).stream->bytes(), whole);
}

TEST(Stream, NullDataIsSilence) {
    Instance a(lcSettings(2, 19), 44100), b(lcSettings(2, 19), 44100);
    ASSERT_EQ(aacOutAudioPutBytes(a.enc, nullptr, 4096 * 3), 0);
    ASSERT_EQ(a.put(std::vector<int16_t>(2048 * 3)), 0);
    ASSERT_EQ(b.put(std::vector<int16_t>(2048 * 6)), 0);
    aacOutAudioDone(a.enc, 0);
    aacOutAudioDone(b.enc, 0);
    EXPECT_EQ(a.stream.bytes(), b.stream.bytes());
}

// The decoder's buffer holds 6144 bits per channel, one frame of mean bits
// (2972.15 at 128 kbit/s stereo, 2973 at most) included: the short-block
// reserve and the reservoir together keep at most 12288 - 2973 = 9315 bits,
// so the reserve fills to 1486 and the reservoir to 9315 - 1486 = 7829 (less
// the bits below a byte that padding leaves in it), and adts_buffer_fullness
// tops out at 9315 / 2 / 32 = 145. What silence leaves beyond that goes out as
// fill: every frame then costs the mean bits, and the bits below a byte are
// kept, so that the padded frames average the nominal rate.
TEST(Reservoir, FillsShortBlockReserveThenReservoirThenPads) {
    Instance in(lcSettings(2, 19), 44100);
    ASSERT_EQ(in.put(std::vector<int16_t>(2 * 1024 * 400)), 0);  // silence costs little
    EXPECT_EQ(in.enc->totalMeanBits, 2973);
    EXPECT_EQ(in.enc->shortBlockReserve, 1486);
    EXPECT_LE(in.enc->reservoirFill, 7829);
    EXPECT_GE(in.enc->reservoirFill, 7829 - 7);
    EXPECT_EQ(in.enc->adtsBufferFullness, 145);
    const auto& last = in.stream.frames.back();
    EXPECT_EQ(((last[5] & 0x1F) << 6) | (last[6] >> 2), 145);
    // Once both pools are full, a frame of silence is padded to the mean bits
    // (fill elements come in whole bytes plus 7 or 15 bits of syntax, and the
    // frame ends byte-aligned), and the padded frames together are paid
    // 128000 x 1024 / 44100 bits a frame to within a byte.
    double padded = 0;
    const size_t first = 6;
    for (size_t k = first; k < in.stream.frames.size(); ++k) {
        const int bits = 8 * static_cast<int>(in.stream.frames[k].size());
        EXPECT_LE(bits, 2973 + 7) << "frame " << k;
        EXPECT_GE(bits, 2972 - 7) << "frame " << k;
        padded += bits;
    }
    const double due = 128000.0 * 1024 / 44100 * static_cast<double>(in.stream.frames.size() - first);
    EXPECT_NEAR(padded, due, 8.0);
}

TEST(Reservoir, VbrSignalsFullnessAllOnes) {
    Instance in(lcSettings(2, 0, 1, 5), 44100);
    ASSERT_EQ(in.put(noisePcm(2, 4 * 1024, 5000, 3)), 0);
    for (const auto& f : in.stream.frames) EXPECT_EQ(((f[5] & 0x1F) << 6) | (f[6] >> 2), 0x7FF);
}

}  // namespace
}  // namespace aacout::test
