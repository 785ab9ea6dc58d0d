// Channels of an HE-AAC pair stay apart in the SBR band: pink noise in one
// channel and a loud 14 kHz tone in the other (and the mirror), at 48 kbit/s
// stereo; decoded by libavcodec and faad2, each channel's 12-16 kHz band
// stays within 3 dB of its input's. Coupled, the pair sends a balance that
// stops at 12 steps (18 dB) however far apart the channels are, so the
// noise channel was decoded with the tone's energy, 15 dB above its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/aac_reader.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/require.h"
#include "support/spectrum.h"

namespace aacout::test {
namespace {

constexpr int kRate = 44100;

// Pink noise (-3 dB per octave) of about `level` rms: white noise through a
// sum of one-pole low-passes spaced in octaves.
std::vector<double> pinkNoise(int frames, double level, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    const double pole[6] = {0.99886, 0.99332, 0.96900, 0.86650, 0.55000, -0.7616};
    const double gain[6] = {0.0555179, 0.0750759, 0.1538520, 0.3104856, 0.5329522, -0.0168980};
    double state[6] = {};
    double last = 0.0;
    std::vector<double> x(static_cast<size_t>(frames));
    for (double& v : x) {
        const double w = g(rng);
        double sum = w * 0.5362 + last;
        for (int i = 0; i < 6; ++i) {
            state[i] = pole[i] * state[i] + w * gain[i];
            sum += state[i];
        }
        last = w * 0.115926;
        v = level * 0.11 * sum;
    }
    return x;
}

TEST(SbrCouplingCrosstalk, EachChannelKeepsItsHighBand) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const int frames = 4 * kRate;
    const std::vector<double> pink = pinkNoise(frames, 4000.0, 3);
    for (int toneChannel = 0; toneChannel < 2; ++toneChannel) {
        std::vector<int16_t> pcm(2 * static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            const double tone = 16000.0 * std::sin(2.0 * M_PI * 14000.0 * i / kRate);
            pcm[2 * i + toneChannel] = static_cast<int16_t>(std::lround(tone));
            pcm[2 * i + 1 - toneChannel] =
                static_cast<int16_t>(std::lround(std::max(-32000.0, std::min(32000.0, pink[i]))));
        }
        const AacSettings s = heSettings(2, 13, 1, 1);
        const Encoded e = encodePcm(s, kRate, pcm);
        ASSERT_TRUE(e.created);
        const DecodedPair d = decodeWithBoth(*e.stream, s, kRate);
        ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
        ASSERT_TRUE(d.faad.ok) << d.faad.error;
        if (std::getenv("AACOUT_TEST_FIGURES") != nullptr) {
            // The SBR payload's cost: bits per frame and coupled payloads.
            double bits = 0.0;
            for (const auto& frame : e.stream->frames)
                for (const auto& el : parseAdtsFrame(frame).elements)
                    if (el.id == ID_FIL && el.extensionType == 13) bits += 8.0 * static_cast<double>(el.payload.size());
            int coupled = 0;
            const std::vector<int> flags = sbrCouplingFlags(*e.stream, s, kRate);
            for (int f : flags) coupled += f == 1 ? 1 : 0;
            std::printf("figures tone in channel %d: SBR payload %.1f bits per frame, %d of %zu payloads coupled\n",
                        toneChannel, bits / static_cast<double>(e.stream->frames.size()), coupled, flags.size());
        }
        for (int k = 0; k < 2; ++k) {
            const DecodedAudio& out = k ? d.faad : d.avcodec;
            const int delay = k ? kFaadDelay[1] : kAvcodecDelay[1];
            ASSERT_EQ(out.channels, 2);
            for (int c = 0; c < 2; ++c) {
                const std::string label = std::string(k ? "faad2" : "libavcodec") +
                                          (c == toneChannel ? " tone" : " noise") + " channel " + std::to_string(c);
                SCOPED_TRACE(label);
                const std::vector<double> in = channelOf(pcm, 2, c);
                std::vector<double> dec = channelOf(out.samples, out.channels, c);
                ASSERT_GT(dec.size(), static_cast<size_t>(frames + delay));
                dec.erase(dec.begin(), dec.begin() + delay);
                const std::vector<double> edges = {12000.0, 16000.0};
                const double pin = bandPowers(in, kRate / 2, 3 * kRate, kRate, edges)[0];
                const double pout = bandPowers(dec, kRate / 2, 3 * kRate, kRate, edges)[0];
                const double db = 10.0 * std::log10(pout / pin);
                if (std::getenv("AACOUT_TEST_FIGURES") != nullptr)
                    std::printf("figures %s: 12-16 kHz decoded / input %+.1f dB\n", label.c_str(), db);
                EXPECT_LE(std::fabs(db), 3.0);
            }
        }
    }
}

}  // namespace
}  // namespace aacout::test
