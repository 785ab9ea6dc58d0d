// Attacks in the SBR range through real decoders: after isolated loud
// attacks (at every SBR time slot of the frame) and on a castanets-like
// sequence of hits, the decoded high band (the SBR range as one band and each
// SBR band, against the input in the same band) reaches -10 dB of the
// attack's level within one 64-sample block of the input, and reaches -20 dB
// no more than 3 ms (plus one QMF slot) before the input does; the core
// band's onset stays where it was. Frame grids that do not start where the
// previous frame's grid ended leave QMF slots without envelope adjustment
// (the high band 192..320 samples late), and long envelopes before an attack
// spread the decay of the sound before it (the high band up to 20 ms early).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/attack_energy.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "support/spectrum.h"
#include "support/require.h"

namespace aacout::test {
namespace {

bool printFigures() {
    return std::getenv("AACOUT_TEST_FIGURES") != nullptr;
}

double meanSquare(const std::vector<double>& x, long from, long to) {
    double e = 0;
    long count = 0;
    for (long i = std::max(from, 0L); i < to && i < static_cast<long>(x.size()); ++i, ++count) e += x[i] * x[i];
    return count > 0 ? e / static_cast<double>(count) : 0.0;
}

// First sample (on a grid of `block` samples from `from`, before `to`) where
// the power over one block exceeds `level`; -1 if none.
long onsetAt(const std::vector<double>& x, long from, long to, long block, double level) {
    for (long i = from; i + block <= to; i += block)
        if (meanSquare(x, i, i + block) > level) return i;
    return -1;
}

struct AttackFigures {
    long onset = 0;  // decoded minus input onset at -10 dB of the attack level (64-sample blocks)
    long early = 0;  // decoded minus input onset at -20 dB (16-sample blocks)
};

// One attack at sample `a` of the band-limited input and decoded signals;
// the levels are each signal's power over the attack's first 5 ms.
AttackFigures measureAttack(const std::vector<double>& in, const std::vector<double>& out, long a, int rate) {
    const long ms = rate / 1000;
    const double inLevel = meanSquare(in, a, a + 5 * ms);
    const double outLevel = meanSquare(out, a, a + 5 * ms);
    AttackFigures f;
    const long from = a - 20 * ms - (20 * ms) % 64;
    const long i0 = onsetAt(in, from, a + 10 * ms, 64, 0.1 * inLevel);
    const long o0 = onsetAt(out, from, a + 10 * ms, 64, 0.1 * outLevel);
    f.onset = (i0 < 0 || o0 < 0) ? 100000 : o0 - i0;
    const long i1 = onsetAt(in, from, a + 10 * ms, 16, 0.01 * inLevel);
    const long o1 = onsetAt(out, from, a + 10 * ms, 16, 0.01 * outLevel);
    f.early = (i1 < 0 || o1 < 0) ? 100000 : o1 - i1;
    return f;
}

struct OnsetCase {
    const char* name;
    int heAacType, channels, rate, bitrateIndex;
};

constexpr OnsetCase kCases[] = {
    {"he48k_mono", 1, 1, 44100, 13},
    {"he48k_stereo", 1, 2, 44100, 13},
    {"hev2_32k", 2, 2, 44100, 11},
};

struct Fixture {
    std::vector<int16_t> mono;
    std::vector<long> attacks;
};

// Quiet noise (the transient detector needs some high-band energy before a
// rise) with loud noise bursts of 60 ms whose starts step through every SBR
// time slot of the frame (128 samples) at three phases inside the slot.
Fixture isolatedAttacks(int rate) {
    Fixture f;
    const long spacing = rate * 4 / 10;
    const int count = 48;
    const long length = spacing * (count + 2);
    f.mono = noisePcm(1, static_cast<int>(length), 40, 5);
    std::mt19937 rng(17);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        const long slotStep = (i % 16) * 128 + (i / 16) * 43;
        const long a = spacing * (i + 1) + (slotStep - (spacing * (i + 1)) % 2048 + 2048) % 2048;
        f.attacks.push_back(a);
        for (long k = 0; k < rate * 6 / 100; ++k) {
            const double v = 9000.0 * g(rng) * std::exp(-static_cast<double>(k) / (0.03 * rate));
            f.mono[a + k] = static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, v + f.mono[a + k])));
        }
    }
    return f;
}

// Castanets-like: hits of bright noise (high-passed, decaying in 4 ms), in
// pairs and rolls of 3..4, 40..300 ms apart, over a faint room noise.
Fixture castanets(int rate) {
    Fixture f;
    const long length = rate * 8;
    f.mono = noisePcm(1, static_cast<int>(length), 30, 7);
    std::mt19937 rng(23);
    std::normal_distribution<double> g(0.0, 1.0);
    long a = rate / 2;
    while (a < length - rate / 2) {
        const int roll = 1 + static_cast<int>(rng() % 4);
        for (int h = 0; h < roll && a < length - rate / 2; ++h) {
            f.attacks.push_back(a);
            const double amp = 6000.0 + static_cast<double>(rng() % 14000);
            double prev = 0;
            for (long k = 0; k < rate * 3 / 100; ++k) {
                const double n = g(rng);
                const double v = amp * (n - 0.7 * prev) * std::exp(-static_cast<double>(k) / (0.004 * rate));
                prev = n;
                f.mono[a + k] = static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, v + f.mono[a + k])));
            }
            a += rate * (40 + static_cast<long>(rng() % 60)) / 1000;
        }
        a += rate * (150 + static_cast<long>(rng() % 150)) / 1000;
    }
    return f;
}

std::vector<int16_t> interleave(const std::vector<int16_t>& mono, int channels) {
    std::vector<int16_t> pcm(mono.size() * channels);
    for (size_t i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channels; ++c) pcm[i * channels + c] = mono[i];
    return pcm;
}

struct Worst {
    long minOnset = 100000, maxOnset = -100000, earliest = 100000;
    void add(const AttackFigures& f) {
        minOnset = std::min(minOnset, f.onset);
        maxOnset = std::max(maxOnset, f.onset);
        earliest = std::min(earliest, f.early);
    }
};

struct BandWorst {
    Worst core, sbr, whole;  // core band, every SBR band, the SBR range as one band
};

// 3 ms at 44.1 kHz plus one QMF slot of the decoders (64 samples).
constexpr long kEarliest = 132 + 64;

// The band [loHz, hiHz) of x around sample a: a segment of 8192 samples
// with `a` at 4096, filtered alone (its ends lie far outside the measured span).
std::vector<double> bandAround(const std::vector<double>& x, long a, int rate, double loHz, double hiHz) {
    std::vector<double> seg(8192, 0.0);
    for (long i = 0; i < 8192; ++i) {
        const long k = a - 4096 + i;
        if (k >= 0 && k < static_cast<long>(x.size())) seg[i] = x[k];
    }
    const double edge = std::min(400.0, 0.5 * (hiHz - loHz));
    return smoothBandPass(seg, rate, loHz + edge / 2, hiHz - edge / 2, edge);
}

// Every attack of the fixture in the core band and in each SBR band (low
// resolution table) for one decoder's output.
BandWorst measureFixture(const Fixture& fx, const DecodedAudio& d, int delay, const AacSettings& s, int rate,
                         const char* label) {
    const SbrBands bands = sbrBandsOf(s, rate, 0);
    std::vector<double> in(fx.mono.begin(), fx.mono.end());
    auto out = channelOf(d.samples, d.channels, 0);
    out.erase(out.begin(), out.begin() + std::min<size_t>(delay, out.size()));
    const double xover = bands.low.front() * rate / 128.0;
    BandWorst w;
    for (long a : fx.attacks) {
        w.core.add(measureAttack(bandAround(in, a, rate, 1500.0, 0.85 * xover),
                                 bandAround(out, a, rate, 1500.0, 0.85 * xover), 4096, rate));
    }
    for (size_t b = 0; b < bands.low.size(); ++b) {
        // The core codes two subbands above the crossover: they stay out.
        // Index numBands: the whole SBR range.
        const bool whole = b + 1 == bands.low.size();
        const int first = (b == 0 || whole) ? bands.low[0] + 2 : bands.low[b];
        const int last = whole ? bands.low.back() : bands.low[b + 1];
        if (first >= last) continue;
        const double lo = first * rate / 128.0, hi = last * rate / 128.0;
        Worst bw;
        for (long a : fx.attacks) {
            const AttackFigures f =
                measureAttack(bandAround(in, a, rate, lo, hi), bandAround(out, a, rate, lo, hi), 4096, rate);
            bw.add(f);
            (whole ? w.whole : w.sbr).add(f);
            if (printFigures() && (f.onset < 0 || f.onset > 64 || f.early < -kEarliest))
                std::printf("figures %s band %zu attack %ld: onset %ld, -20 dB onset %ld\n", label, b, a, f.onset,
                            f.early);
        }
        if (printFigures())
            std::printf("figures %s band %.0f-%.0f Hz: onset %ld..%ld, -20 dB onset %ld\n", label, lo, hi, bw.minOnset,
                        bw.maxOnset, bw.earliest);
    }
    if (printFigures())
        std::printf(
            "figures %s: core %ld..%ld (-20 dB %ld); SBR bands %ld..%ld (-20 dB %ld); SBR range %ld..%ld "
            "(-20 dB %ld)\n",
            label, w.core.minOnset, w.core.maxOnset, w.core.earliest, w.sbr.minOnset, w.sbr.maxOnset, w.sbr.earliest,
            w.whole.minOnset, w.whole.maxOnset, w.whole.earliest);
    return w;
}

class SbrOnset : public ::testing::TestWithParam<OnsetCase> {};

TEST_P(SbrOnset, HighBandStartsWithTheAttack) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const OnsetCase& c = GetParam();
    for (const bool roll : {false, true}) {
        const Fixture fx = roll ? castanets(c.rate) : isolatedAttacks(c.rate);
        const AacSettings s = heSettings(c.channels, c.bitrateIndex, c.heAacType, 1);
        const Encoded e = encodePcm(s, c.rate, interleave(fx.mono, c.channels));
        ASSERT_TRUE(e.created);
        const DecodedPair d = decodeWithBoth(*e.stream, s, c.rate);
        ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
        ASSERT_TRUE(d.faad.ok) << d.faad.error;
        const DecodedAudio* dec[2] = {&d.avcodec, &d.faad};
        for (int k = 0; k < 2; ++k) {
            const std::string label =
                std::string(c.name) + (roll ? " castanets " : " attacks ") + (k ? "faad2" : "libavcodec");
            const int delay = k ? kFaadDelay[c.heAacType] : kAvcodecDelay[c.heAacType];
            const BandWorst w = measureFixture(fx, *dec[k], delay, s, c.rate, label.c_str());
            SCOPED_TRACE(label);
            // The whole SBR range: the attack's block or the next; the block
            // before it where the decoders' QMF bank (64-sample slots) lets
            // the rise begin a little ahead of the input's.
            EXPECT_GE(w.whole.minOnset, -64);
            EXPECT_LE(w.whole.maxOnset, 64);
            EXPECT_GE(w.whole.earliest, -kEarliest);
            // Each SBR band: narrow bands of noise cross a level a block
            // earlier or later at random; the -20 dB onset may also follow
            // the core's own pre-echo, which the high band is made from.
            EXPECT_GE(w.sbr.minOnset, -128);
            EXPECT_LE(w.sbr.maxOnset, 128);
            EXPECT_GE(w.sbr.earliest, std::min(w.core.earliest, -kEarliest) - 64);
            // The core band as measured before the SBR grid changed (-64..0,
            // -20 dB onsets down to -208), with one block of slack for the
            // rate loop: the SBR payload sizes steer the core's bits.
            EXPECT_GE(w.core.minOnset, -128);
            EXPECT_LE(w.core.maxOnset, 0);
            EXPECT_GE(w.core.earliest, -256);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SbrOnset, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OnsetCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
