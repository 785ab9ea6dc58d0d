// SBR payloads of analysed test signals inside minimal AAC frames (silent
// core), decoded by libavcodec and faad2: every fill element must parse
// exactly, for mono, coupled and independent pairs, and with parametric stereo.
#include <gtest/gtest.h>

#include "support/stage_encoder.h"

#include "support/layouts.h"

#include "api/frame_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "sbr/sbr_element.h"
#include "sbr/sbr_payload.h"
#include "sbr/sbr_setup.h"
#include "support/decoders.h"
#include "support/kernel_sets.h"
#include "support/require.h"

namespace aacout {
namespace {

constexpr int32_t FS = 44100;
constexpr int32_t CORE_SF_INDEX = 7;   // 22050 Hz
constexpr int32_t INPUT_SF_INDEX = 4;  // 44100 Hz
// One more than a stream holds: encodeStream sizes frame 0 without writing it, so 47 frames reach
// the decoders.
constexpr int32_t FRAMES = 48;

using EncoderPtr = test::StageEncoderPtr;

// Noise with bursts; `seed` varies the pattern.
struct SignalSource {
    std::mt19937 rng;
    std::normal_distribution<float> noise{0.0f, 1.0f};
    explicit SignalSource(uint32_t seed) : rng(seed) {}
    void frame(int32_t index, float* out) {
        // Frames 3, 13, 23 are followed at once by a second burst in 4, 14, 24, while 8, 18, 28
        // stand alone. The mono test needs all four frame classes to turn up, so changing this
        // pattern can fail it.
        const bool burst = index % 5 == 3 || index % 10 == 4;  // single and back-to-back
        // The start is at most 1799, so a 200-sample burst ends inside the 2048-sample frame. It
        // is drawn for quiet frames too, which keeps the random sequence independent of the burst
        // pattern.
        const int32_t start = static_cast<int32_t>(rng() % 1800);
        const float level = index % 9 < 4 ? 300.0f : 30.0f;
        for (int32_t i = 0; i < 2048; ++i) {
            float a = level;
            if (burst && i >= start && i < start + 200) a *= 60.0f;
            out[i] = a * noise(rng);
        }
    }
};

// An individual_channel_stream without coded bands.
void writeEmptyIcs(BitBuffer* b) {
    writeBits(b, 100, 8);  // global_gain
    writeBits(b, 0, 1);    // ics_reserved_bit
    writeBits(b, 0, 2);    // ONLY_LONG_SEQUENCE
    writeBits(b, 0, 1);    // window_shape
    writeBits(b, 0, 6);    // max_sfb
    writeBits(b, 0, 1);    // predictor_data_present
    writeBits(b, 0, 3);    // pulse, tns, gain control
}

// Builds one raw frame: element id (0 single, 1 pair), a 4-bit tag, the silent core, the SBR fill
// element and the end marker, padded with zeros to a whole byte. The caller must have sized the
// SBR payload of this frame first.
std::vector<uint8_t> writeFrame(AacEncoder& enc, bool pair) {
    std::vector<uint8_t> bytes(768 * 2);
    BitBuffer b{bytes.data(), static_cast<int32_t>(bytes.size()), 0};
    writeBits(&b, pair ? 1 : 0, 3);
    writeBits(&b, 0, 4);
    // With no common window each channel carries its own stream info, which is why writeEmptyIcs,
    // with its full 22 bits, runs once per channel.
    if (pair) writeBits(&b, 0, 1);  // common_window
    writeEmptyIcs(&b);
    if (pair) writeEmptyIcs(&b);
    const int32_t before = b.bitPosition;
    const int32_t bits = writeSbrExtensionElement(enc, &b, 0, 1);
    EXPECT_EQ(b.bitPosition - before, bits);
    writeBits(&b, 7, 3);  // ID_END
    while (b.bitPosition % 8 != 0) writeBits(&b, 0, 1);
    bytes.resize(static_cast<size_t>(b.bitPosition / 8));
    return bytes;
}

// The written frames plus tallies taken while encoding, so that a test can prove its signal
// reached the cases it is about. The grid class and coupling are read from channel 0.
struct Stream {
    std::vector<std::vector<uint8_t>> frames;
    int32_t classes[4] = {};
    int32_t coupled = 0;
    int32_t psFrames = 0;
};

void setUpPs(AacEncoder& enc, int32_t frame) {
    PsBitstreamRecord& r = enc.ps->live;
    r.iid_mode = 1;
    r.icc_mode = 1;
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        // Band 0 varies with the frame, from -2 to 2 for iid and from 7 to 9 for icc, so that
        // successive records differ and a mixed-up record would not go unnoticed in the bits.
        r.iidDiff[b] = b == 0 ? (frame % 5) - 2 : (b % 3) - 1;
        r.iccDiff[b] = 7 + (b == 0 ? frame % 3 : 0);
    }
    // Runs last because it sizes the live record from the modes and differences set above.
    psExtensionSize(*enc.ps);
}

// mode 0: mono; 1: pair; 2: mono with parametric stereo.
Stream encodeStream(int32_t mode) {
    EncoderPtr enc = test::makeStageEncoder();
    const bool pair = mode == 1;
    const int32_t channels = pair ? 2 : 1;
    enc->coreChannels = channels;
    const int32_t pairFlags[2] = {pair ? 1 : 0, pair ? 1 : 0};
    enc->mode = mode == 2 ? CodingMode::HeAacV2 : CodingMode::HeAac;
    psInit(*enc->ps, enc->hasPs() ? 1 : 0);
    const int32_t rate[2] = {pair ? 32000 : 32000, 32000};
    const int32_t lfe[2] = {0, 0};
    enc->layout = test::layoutFromFlags(pairFlags, lfe, channels);
    EXPECT_EQ(initSbrChannels(enc->sbr, rate, enc->layout, FS), 0);
    SignalSource left(1), right(2);
    std::vector<float> in0(2048), in1(2048);
    Stream out;
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
        left.frame(frame, in0.data());
        right.frame(frame, in1.data());
        // Frames 0 to 5, 12 to 17 and so on give both channels one shape at different levels,
        // which favours coupling; the frames between stay independent. The right generator has
        // already run, so its sequence does not depend on this.
        if (pair && (frame / 6) % 2 == 0) {
            for (int32_t i = 0; i < 2048; ++i) in1[i] = 0.5f * in0[i];  // same shape
        }
        qmfAnalyzeChannel(hostKernels().qmf, enc->sbr[0].qmf, in0.data());
        if (pair) qmfAnalyzeChannel(hostKernels().qmf, enc->sbr[1].qmf, in1.data());
        if (mode == 2) setUpPs(*enc, frame);
        encodeSbrFrame(hostKernels().envelope, enc->sbr, 0, channels);
        const int32_t sized =
            sizeSbrPayload(enc->sbr[0], pair ? &enc->sbr[1] : nullptr, enc->hasPs() ? enc->ps : nullptr);
        // Frame 0 has no write pass to move the stereo records on, so they are shifted by hand.
        if (frame == 0) {
            // The first call of a stream sizes (deriving the header flags) and
            // writes no frame.
            if (mode == 2) psShiftRecords(*enc->ps);
            continue;
        }
        // Counting must come before writeFrame, because the write pass moves the stereo records
        // and a later count would describe another frame.
        EXPECT_EQ(writeSbrExtensionElement(*enc, nullptr, 0, 0), sized);
        // The oldest record is the one this frame sends, so it is read before writing shifts it
        // out.
        out.psFrames += enc->hasPs() && enc->ps->oldest.bs_extended_data != 0 ? 1 : 0;
        ++out.classes[enc->sbr[0].grid.values.frameClass];
        out.coupled += enc->sbr[0].coupling;
        out.frames.push_back(writeFrame(*enc, pair));
    }
    return out;
}

void expectDecodes(const Stream& s, int32_t mode) {
    const int32_t channels = mode == 1 ? 2 : 1;
    const std::vector<uint8_t> asc =
        test::audioSpecificConfig(CORE_SF_INDEX, channels, mode == 2 ? 2 : 1, INPUT_SF_INDEX);
    if (test::haveAvcodec()) {
        const test::DecodedAudio a = test::decodeRawWithAvcodec(s.frames, asc);
        EXPECT_TRUE(a.ok) << "libavcodec: " << a.error;
        // Twice the 22050 Hz core rate, so a decoder that ignored the SBR data would not give this
        // value.
        EXPECT_EQ(a.sampleRate, FS);
        // libavcodec may present mono HE-AAC as stereo (implicit PS upmix).
        if (mode != 0) EXPECT_EQ(a.channels, 2);
        // Of the 47 frames passed in, one may be missing from the output.
        EXPECT_GE(a.framesDecoded, FRAMES - 2);
    }
    if (test::haveFaad()) {
        const test::DecodedAudio f = test::decodeRawWithFaad(s.frames, asc);
        EXPECT_TRUE(f.ok) << "faad2: " << f.error;
        EXPECT_TRUE(f.sbr);
        EXPECT_EQ(f.ps, mode == 2);
        EXPECT_EQ(f.sampleRate, FS);
    }
}

TEST(SbrPayloadDecode, MonoStreamParsesInBothDecoders) {
    AACOUT_REQUIRE(test::haveAvcodec() && test::haveFaad(), "libavcodec or faad2");
    const Stream s = encodeStream(0);
    for (int32_t c = 0; c < 4; ++c) EXPECT_GT(s.classes[c], 0) << "frame class " << c;
    expectDecodes(s, 0);
}

TEST(SbrPayloadDecode, ChannelPairWithAndWithoutCoupling) {
    AACOUT_REQUIRE(test::haveAvcodec() && test::haveFaad(), "libavcodec or faad2");
    const Stream s = encodeStream(1);
    EXPECT_GT(s.coupled, 0);
    // Together with the check above, this makes sure that both payload layouts occur in the one
    // stream.
    EXPECT_LT(s.coupled, static_cast<int32_t>(s.frames.size()));
    expectDecodes(s, 1);
}

TEST(SbrPayloadDecode, ParametricStereoExtension) {
    AACOUT_REQUIRE(test::haveAvcodec() && test::haveFaad(), "libavcodec or faad2");
    const Stream s = encodeStream(2);
    EXPECT_EQ(s.psFrames, static_cast<int32_t>(s.frames.size()));  // the first frame included
    expectDecodes(s, 2);
}

}  // namespace
}  // namespace aacout
