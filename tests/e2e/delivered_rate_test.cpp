// The bit rate a host receives: constant bit rate holds at the target on
// every kind of signal, the ADTS buffer fullness stays within what a decoder
// buffer holds, and variable bit rate grows with the quality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aacout.h"
#include "api/encoder.h"
#include "api/settings.h"
#include "support/delivery.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"

namespace aacout::test {
namespace {

struct Layout {
    int heAacType, channels, rate;
};

std::string layoutName(const Layout& l) {
    static const char* kinds[] = {"lc", "he", "hev2"};
    return std::string(kinds[l.heAacType]) + "_" + std::to_string(l.channels) + "ch_" + std::to_string(l.rate);
}

int frameLengthOf(int heAacType) {
    return heAacType == 0 ? AACOUT_FRAME_LENGTH_LC : AACOUT_FRAME_LENGTH_HE;
}

std::vector<int16_t> recording(int channels, int rate, double seconds) {
    return bundledRecording(channels, static_cast<size_t>(seconds * rate));
}

// Low-level noise (about -70 dBFS).
std::vector<int16_t> nearSilence(int channels, int rate, double seconds) {
    return noisePcm(channels, static_cast<int>(seconds * rate), 10.0, 21);
}

std::vector<int16_t> fullScaleNoise(int channels, int rate, double seconds) {
    return noisePcm(channels, static_cast<int>(seconds * rate), 32767.0, 4);
}

// Rates over the frames that carry input after the stream's first second (the
// closing frames left out).
Delivery measure(const Encoded& e, const Layout& l, double seconds) {
    const int f = frameLengthOf(l.heAacType);
    const size_t first = static_cast<size_t>((l.rate + f - 1) / f);
    const size_t last = std::min(e.stream->frames.size(), static_cast<size_t>(seconds * l.rate / f));
    return deliveredRate(e, first, last, f, l.rate, l.heAacType == 2 ? 1 : l.channels);
}

// Every accepted constant bit rate of the layout.
std::vector<int> acceptedIndices(const Layout& l) {
    return acceptedBitrateIndices(heSettings(l.channels, 1, l.heAacType, 1), l.rate);
}

// Constant bit rate at the lowest, a middle and the highest rate each layout
// accepts, on full-scale noise, a recording and near silence: over the frames
// after the first second the stream carries the target rate within 1 %, once
// the bits it saved into (or drew from) the decoder's buffer are counted.
TEST(DeliveredRate, ConstantBitRateHoldsForEveryModeAndSignal) {
    const Layout layouts[] = {
        {0, 1, 44100}, {0, 2, 48000}, {0, 2, 22050}, {0, 6, 48000}, {0, 1, 96000}, {0, 2, 8000},
        {1, 2, 44100}, {1, 1, 32000}, {1, 6, 48000}, {2, 2, 44100}, {2, 2, 24000},
    };
    using Signal = std::vector<int16_t> (*)(int, int, double);
    const struct {
        const char* name;
        Signal make;
    } signals[] = {{"noise", fullScaleNoise}, {"recording", recording}, {"near silence", nearSilence}};
    const double seconds = 4.0;
    for (const Layout& l : layouts) {
        const std::vector<int> accepted = acceptedIndices(l);
        ASSERT_FALSE(accepted.empty()) << layoutName(l);
        const int rates[] = {accepted.front(), accepted[accepted.size() / 2], accepted.back()};
        for (const auto& sig : signals) {
            const auto pcm = sig.make(l.channels, l.rate, seconds);
            for (int index : rates) {
                const std::string at =
                    layoutName(l) + " at " + std::to_string(bitrateOfIndex(index)) + " bps, " + sig.name;
                const AacSettings s = heSettings(l.channels, index, l.heAacType, 1);
                const Encoded e = encodePcm(s, l.rate, pcm);
                ASSERT_TRUE(e.created) << at;
                const Delivery d = measure(e, l, seconds);
                if (std::getenv("AACOUT_TEST_FIGURES"))
                    std::printf("figures %s: plain %.0f buffered %.0f\n", at.c_str(), d.plainBps, d.bufferedBps);
                EXPECT_NEAR(d.bufferedBps / bitrateOfIndex(index), 1.0, 0.01) << at << ": " << d.bufferedBps << " bps";
            }
        }
    }
}

// Dense signals at the highest rates once came out far below the rate (the
// rate loop leaves bits unspent that the small reservoir of a high rate cannot
// keep): now the unsaved bits go out as fill, and the plain average over the
// frames after the first second is the target within 1 %.
TEST(DeliveredRate, DenseNoiseAtHighRatesIsPadded) {
    const struct {
        Layout l;
        int kbps;
    } cases[] = {
        {{0, 2, 44100}, 256}, {{0, 2, 44100}, 320}, {{0, 2, 44100}, 384},  {{0, 2, 44100}, 512},
        {{0, 2, 48000}, 320}, {{0, 6, 48000}, 896}, {{0, 6, 48000}, 1024},
    };
    for (const auto& c : cases) {
        int index = 1;
        while (bitrateOfIndex(index) != 1000 * c.kbps) ++index;
        const std::string at = layoutName(c.l) + " at " + std::to_string(c.kbps) + " kbit/s";
        const Encoded e =
            encodePcm(heSettings(c.l.channels, index, 0, 1), c.l.rate, fullScaleNoise(c.l.channels, c.l.rate, 4.0));
        ASSERT_TRUE(e.created) << at;
        EXPECT_NEAR(measure(e, c.l, 4.0).plainBps / (1000.0 * c.kbps), 1.0, 0.01) << at;
    }
}

// Every frame of a constant bit rate stream declares a buffer fullness that a
// decoder buffer of 6144 bits per channel, less one frame of mean bits, can
// hold: on attacks (short blocks), a recording and silence.
TEST(DeliveredRate, BufferFullnessStaysWithinTheDecoderBuffer) {
    std::vector<int16_t> clicks = noisePcm(2, 44100 * 6, 200.0, 9);
    for (size_t i = 0; i < clicks.size() / 2; i += 3000) {
        clicks[2 * i] = 30000;
        clicks[2 * i + 1] = -30000;
    }
    const struct {
        const char* name;
        Layout l;
        int index;
        std::vector<int16_t> pcm;
    } cases[] = {
        {"clicks", {0, 2, 44100}, 19, clicks},
        {"clicks", {0, 2, 44100}, 24, clicks},
        {"recording", {0, 2, 44100}, 19, recording(2, 44100, 6.0)},
        {"recording", {0, 6, 48000}, 24, recording(6, 48000, 6.0)},
        {"silence", {0, 1, 44100}, 15, std::vector<int16_t>(44100 * 3)},
        {"recording", {1, 2, 44100}, 13, recording(2, 44100, 6.0)},
        {"clicks", {2, 2, 44100}, 9, clicks},
    };
    for (const auto& c : cases) {
        const AacSettings s = heSettings(c.l.channels, c.index, c.l.heAacType, 1);
        AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, c.l.rate);
        ASSERT_NE(enc, nullptr);
        const int limit = (6144 * enc->coreChannels - enc->totalMeanBits) / 32 / enc->coreChannels;
        aacOutAudioFree(enc);
        const Encoded e = encodePcm(s, c.l.rate, c.pcm);
        ASSERT_TRUE(e.created);
        int highest = 0;
        for (size_t k = 0; k < e.stream->frames.size(); ++k)
            highest = std::max(highest, adtsBufferFullness(e.stream->frames[k]));
        EXPECT_LE(highest, limit) << layoutName(c.l) << ", index " << c.index << ", " << c.name;
        EXPECT_GT(highest, 0) << layoutName(c.l) << ", " << c.name << ": the reservoir never saved anything";
    }
}

// Variable bit rate: each quality step gives a larger stream, on a recording
// and on noise, and the streams keep signalling a variable rate.
TEST(DeliveredRate, VariableBitRateGrowsWithQuality) {
    const struct {
        const char* name;
        int channels, rate;
        std::vector<int16_t> pcm;
    } cases[] = {
        {"recording", 2, 44100, recording(2, 44100, 4.0)},
        {"noise", 1, 48000, noisePcm(1, 48000 * 3, 8000.0, 5)},
    };
    for (const auto& c : cases) {
        size_t previous = 0;
        for (int q = 1; q <= 9; ++q) {
            const Encoded e = encodePcm(lcSettings(c.channels, 0, 1, q), c.rate, c.pcm);
            ASSERT_TRUE(e.created);
            const size_t size = e.stream->bytes().size();
            EXPECT_GT(size, previous) << c.name << ", quality " << q;
            previous = size;
            EXPECT_EQ(adtsBufferFullness(e.stream->frames[3]), 0x7FF) << c.name << ", quality " << q;
        }
    }
}

}  // namespace
}  // namespace aacout::test
