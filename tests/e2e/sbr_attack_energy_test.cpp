// The SBR band around attacks through real decoders: on clicks and
// castanet-like bursts over quiet high-frequency noise and on an excerpt of
// djembe and bells, at HE-AAC 48 kbit/s stereo and HE-AAC v2 32 kbit/s, the
// decoded 9-15 kHz energy before each hit stays within 1 dB of the input's
// and the energy at the hit within 2.5 dB (medians over the hits of both
// channels; support/attack_energy.h says which blocks count). An envelope
// that averages the slots before an attack with the attack's own leading
// edge (or, where no transient is seen, with the attack itself) spreads the
// hit's energy over up to 14 QMF slots before it, up to 20 dB above the
// input, and leaves the hit itself low.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/attack_energy.h"
#include "support/attack_signals.h"
#include "support/corpus.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/require.h"
#include "support/spectrum.h"

namespace aacout::test {
namespace {

constexpr int kRate = kAttackRate;

bool printFigures() {
    return std::getenv("AACOUT_TEST_FIGURES") != nullptr;
}

struct Medians {
    double before = 0.0, at = 0.0;
    size_t hits = 0;
};

// The figures of every hit of both channels of one decoder's output.
Medians measure(const std::vector<int16_t>& pcm, const DecodedAudio& d, int delay) {
    std::vector<double> before, at;
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> in = channelOf(pcm, 2, c);
        std::vector<double> out = channelOf(d.samples, d.channels, c);
        out.erase(out.begin(), out.begin() + std::min<size_t>(static_cast<size_t>(delay), out.size()));
        out.resize(in.size(), 0.0);
        const auto inBlocks = attackBlocks(smoothBandPass(in, kRate, 9000.0, 15000.0, 1000.0));
        const auto outBlocks = attackBlocks(smoothBandPass(out, kRate, 9000.0, 15000.0, 1000.0));
        for (const AttackEnergy& e : attackEnergies(inBlocks, outBlocks, findAttackBlocks(inBlocks))) {
            before.push_back(e.beforeDb);
            at.push_back(e.atDb);
        }
    }
    Medians m;
    m.before = medianOf(before);
    m.at = medianOf(at);
    m.hits = before.size();
    return m;
}

struct Mode {
    const char* name;
    int heAacType, bitrateIndex;
};

constexpr Mode kModes[] = {
    {"he48k_stereo", 1, 13},
    {"hev2_32k", 2, 11},
};

struct Item {
    std::string name;
    std::vector<int16_t> pcm;  // stereo, kRate
};

class SbrAttackEnergy : public ::testing::TestWithParam<Mode> {};

TEST_P(SbrAttackEnergy, HighBandKeepsTimeAtHits) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const Mode& mode = GetParam();
    std::vector<Item> items;
    items.push_back({"castanets", bothChannels(castanetBursts(12 * kRate))});
    items.push_back({"clicks", bothChannels(clicks(12 * kRate))});
    const CorpusExcerpt dv04 = readCorpusExcerpt("dv04_djembe_bells.flac", 1.0, 3.0);
    AACOUT_REQUIRE(dv04.ok, "the excerpt of dv04_djembe_bells.flac (libsndfile)");
    ASSERT_EQ(dv04.channels, 2);
    ASSERT_EQ(dv04.sampleRate, kRate);
    items.push_back({"djembe", dv04.pcm});
    for (const Item& item : items) {
        const AacSettings s = heSettings(2, mode.bitrateIndex, mode.heAacType, 1);
        const Encoded e = encodePcm(s, kRate, item.pcm);
        ASSERT_TRUE(e.created);
        const DecodedPair d = decodeWithBoth(*e.stream, s, kRate);
        ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
        ASSERT_TRUE(d.faad.ok) << d.faad.error;
        for (int k = 0; k < 2; ++k) {
            const std::string label = std::string(mode.name) + " " + item.name + (k ? " faad2" : " libavcodec");
            SCOPED_TRACE(label);
            const int delay = k ? kFaadDelay[mode.heAacType] : kAvcodecDelay[mode.heAacType];
            const Medians m = measure(item.pcm, k ? d.faad : d.avcodec, delay);
            if (printFigures())
                std::printf("figures %s: %zu hits, 9-15 kHz before %+.1f dB, at %+.1f dB\n", label.c_str(), m.hits,
                            m.before, m.at);
            ASSERT_GE(m.hits, 8u);
            EXPECT_LE(std::fabs(m.before), 1.0);
            EXPECT_LE(std::fabs(m.at), 2.5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SbrAttackEnergy, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
