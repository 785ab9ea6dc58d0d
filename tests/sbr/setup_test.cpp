// Per-channel SBR set-up at encoder creation.
#include "sbr/sbr_setup.h"

#include <gtest/gtest.h>

#include "support/stage_encoder.h"

#include "support/layouts.h"

#include "api/frame_writer.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sbr/sbr_element.h"
#include "sbr/sbr_payload.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// The trailing () zero-initializes all six states, so a field that set-up leaves alone still reads
// as zero. The LFE test depends on this.
struct States {
    std::unique_ptr<SbrChannelState[]> s{new SbrChannelState[6]()};
    SbrChannelState& operator[](int32_t i) { return s[i]; }
};

// A table of n bands has n + 1 borders, so the upper edge of the last band is included.
std::vector<int32_t> borders(const uint8_t* b, int32_t n) {
    return std::vector<int32_t>(b, b + n + 1);
}

TEST(SbrSetup, MonoChannelFromItsTuningRow) {
    struct Case {
        int32_t bitRate, startFreq, stopFreq, noiseBands, freqScale;
        float maxLevel;
    };
    // The two rates lie on either side of one row boundary: at core rate 22050 Hz, half the input
    // rate, mono 32000 selects row 21 and 31999 selects row 20.
    for (const Case& c : {Case{32000, 11, 9, 2, 2, 0.5f}, Case{31999, 4, 8, 2, 3, 4.0f}}) {
        SCOPED_TRACE(c.bitRate);
        States st;
        const int32_t rate[1] = {c.bitRate};
        const int32_t pair[1] = {0}, lfe[1] = {0};
        ASSERT_EQ(initSbrChannels(&st[0], rate, test::layoutFromFlags(pair, lfe, 1), 44100), 0);
        const SbrChannelState& s = st[0];
        EXPECT_EQ(s.headerFlag, 1);
        EXPECT_EQ(s.coupling, 0);
        EXPECT_EQ(s.header.ampRes, 0);
        EXPECT_EQ(s.header.startFreq, c.startFreq);
        EXPECT_EQ(s.header.stopFreq, c.stopFreq);
        EXPECT_EQ(s.header.xoverBand, 0);
        EXPECT_EQ(s.header.headerExtra1, 0);
        EXPECT_EQ(s.header.headerExtra2, 0);
        EXPECT_EQ(s.header.freqScale, c.freqScale);
        EXPECT_EQ(s.header.alterScale, 1);
        EXPECT_EQ(s.header.noiseBands, c.noiseBands);
        EXPECT_EQ(s.header.limiterBands, 2);
        EXPECT_EQ(s.header.limiterGains, 2);
        EXPECT_EQ(s.header.interpolFreq, 1);
        EXPECT_EQ(s.header.smoothingMode, 1);
        // Derived from the row's noiseMaxLevel, not copied: row 20 holds 6 and gives 4.0 here.
        EXPECT_EQ(s.env.maxLevel, c.maxLevel);
        EXPECT_FLOAT_EQ(s.env.smoothing[0] + s.env.smoothing[1] + s.env.smoothing[2] + s.env.smoothing[3], 1.0f);
        // Start state of the frame grid and the transient detector.
        EXPECT_EQ(s.grid.transient.prevSum, 1.0f);
        EXPECT_EQ(s.grid.transient.count, 0);
        for (int32_t p : s.grid.transient.positions) EXPECT_EQ(p, -1);
        EXPECT_EQ(s.grid.frame.numEnv, 2);
        EXPECT_EQ(s.grid.frame.numNoiseEnv, 2);
        // All five entries are preset, although the start grid uses just two envelopes.
        for (int32_t e = 0; e < 5; ++e) EXPECT_EQ(s.grid.frame.freqRes[e], 1);
        EXPECT_GT(s.freq.patches.numPatches, 0);
    }
}

// The tables nest: the low table takes every second master border (21, 23, 27, ...), and the noise
// table takes every third low border (21, 31, 47).
TEST(SbrSetup, Row21BandTables) {
    States st;
    const int32_t rate[1] = {32000}, pair[1] = {0}, lfe[1] = {0};
    ASSERT_EQ(initSbrChannels(&st[0], rate, test::layoutFromFlags(pair, lfe, 1), 44100), 0);
    const SbrFreqTables& f = st[0].freq;
    EXPECT_EQ(borders(f.master, f.numMaster),
              (std::vector<int32_t>{21, 22, 23, 25, 27, 29, 31, 33, 35, 38, 41, 44, 47}));
    EXPECT_EQ(borders(f.low, f.numLow), (std::vector<int32_t>{21, 23, 27, 31, 35, 41, 47}));
    // Stops before the next line reads three borders, which exist only when there are two noise
    // bands.
    ASSERT_EQ(f.NQ, 2);
    EXPECT_EQ(std::vector<uint32_t>(f.noise, f.noise + 3), (std::vector<uint32_t>{21, 31, 47}));
}

TEST(SbrSetup, ChannelPairLooksUpTwiceTheChannelRate) {
    // Core 24000 Hz, 32000 bit/s per channel: the element's 64000 bit/s select row 64.
    States st;
    const int32_t rate[2] = {32000, 32000}, pair[2] = {1, 1}, lfe[2] = {0, 0};
    ASSERT_EQ(initSbrChannels(&st[0], rate, test::layoutFromFlags(pair, lfe, 2), 48000), 0);
    // Both channels of the pair must end up with the same row and the same tables.
    for (int32_t ch = 0; ch < 2; ++ch) {
        const SbrChannelState& s = st[ch];
        EXPECT_EQ(s.header.startFreq, 14);
        EXPECT_EQ(s.header.stopFreq, 12);
        EXPECT_EQ(s.header.noiseBands, 3);
        EXPECT_EQ(s.header.freqScale, 2);
        EXPECT_EQ(borders(s.freq.master, s.freq.numMaster),
                  (std::vector<int32_t>{27, 29, 31, 33, 35, 37, 39, 42, 45, 48, 51, 55, 59}));
        // Noise borders are 32-bit, so borders(), which takes bytes, does not fit. Three noise
        // bands over six low bands take every second low border: 27, 35, 45, 59.
        EXPECT_EQ(std::vector<uint32_t>(s.freq.noise, s.freq.noise + s.freq.NQ + 1),
                  (std::vector<uint32_t>{27, 35, 45, 59}));
    }
}

TEST(SbrSetup, LfeChannelGetsOnlyItsHeaderFlag) {
    // Six channels: SCE, CPE, CPE, LFE at 48 kHz input.
    States st;
    // Per-channel shares in the ratio 1 : 0.8 : 0.2, as each pair weighs 1.6 for two channels: 0.8
    // * 38095 = 30476 and 0.2 * 38095 = 7619.
    const int32_t rate[6] = {38095, 30476, 30476, 30476, 30476, 7619};
    const int32_t pair[6] = {0, 1, 1, 1, 1, 0};
    const int32_t lfe[6] = {0, 0, 0, 0, 0, 1};
    ASSERT_EQ(initSbrChannels(&st[0], rate, test::layoutFromFlags(pair, lfe, 6), 48000), 0);
    EXPECT_EQ(st[0].header.startFreq, 11);  // row 27
    EXPECT_EQ(st[1].header.startFreq, 13);  // row 63
    EXPECT_EQ(st[5].headerFlag, 1);
    // These zeros come from States: the LFE channel gets no tuning row, no band tables and no
    // detector start value, which would be 1.0.
    EXPECT_EQ(st[5].header.startFreq, 0);
    EXPECT_EQ(st[5].freq.numMaster, 0);
    EXPECT_EQ(st[5].grid.transient.prevSum, 0.0f);
}

// Rates are per channel and fs is the input rate, twice the core rate of the tuning rows. Each
// pair of cases straddles one end of a range by 1 bit/s, and a missing row must be reported as 1.
TEST(SbrSetup, MissingTuningRowFails) {
    struct Case {
        int32_t rate, isPair, fs, result;
    };
    const Case cases[] = {
        {40000, 0, 16000, 0},  // row 3 ends at 40001
        {40001, 0, 16000, 1},
        {16000, 1, 44100, 0},  // pair total 32000: row 54
        {15999, 1, 44100, 1},  // pair total 31998, below the first pair row of 22050 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " pair " << c.isPair);
        States st;
        const int32_t rate[2] = {c.rate, c.rate};
        const int32_t pair[2] = {c.isPair, c.isPair}, lfe[2] = {0, 0};
        EXPECT_EQ(initSbrChannels(&st[0], rate, test::layoutFromFlags(pair, lfe, c.isPair ? 2 : 1), c.fs), c.result);
    }
}

// Three counts must agree for every written frame: the computed size, the result of a dry run
// without a buffer, and the bits really written.
TEST(SbrSetup, SetUpChannelProducesConsistentPayloads) {
    test::StageEncoderPtr enc = test::makeStageEncoder();
    const int32_t rate[1] = {24000}, pair[1] = {0}, lfe[1] = {0};
    ASSERT_EQ(initSbrChannels(enc->sbr, rate, test::layoutFromFlags(pair, lfe, 1), 44100), 0);  // row 20, freqScale 3
    std::vector<uint8_t> out(400);
    for (int32_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        encodeSbrFrame(hostKernels().envelope, enc->sbr, 0, 1);
        const int32_t sized = sizeSbrPayload(enc->sbr[0], nullptr, enc->hasPs() ? enc->ps : nullptr);
        // With a null buffer and a last argument of 0 the writer only counts, so this check can
        // also run on the first frame.
        EXPECT_EQ(writeSbrExtensionElement(*enc, nullptr, 0, 0), sized);
        if (frame == 0) continue;  // the first call of a stream writes nothing
        // A fresh buffer starts at bit 0, so its final position is directly the payload length.
        BitBuffer buffer{out.data(), static_cast<int32_t>(out.size()), 0};
        EXPECT_EQ(writeSbrExtensionElement(*enc, &buffer, 0, 1), sized);
        EXPECT_EQ(buffer.bitPosition, sized);
        // Takes effect in the next frame: frame 2 is entered with the flag at 1 and frame 3 with
        // it at 0. Frame 1 still has the flag from set-up, since frame 0 skips this line.
        enc->sbr[0].headerFlag = frame % 2;  // with and without the header
    }
}

}  // namespace
}  // namespace aacout
