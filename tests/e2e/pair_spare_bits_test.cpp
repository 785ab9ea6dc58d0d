// A channel pair whose side is 10 dB below its mid, at 22.05 kHz: the pair
// split gives the mid most of the pair's bits, more than it can spend; what it
// leaves must reach the side in the same frame rather than go out as padding.
// Decoded by libavcodec and faad2: L/R SNR grows with the rate from 128 to
// 256 kbit/s, and at 256 kbit/s under 5 % of the stream is padding.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/aac_reader.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/require.h"

namespace aacout::test {
namespace {

constexpr int RATE = 22050;

// Mid: a voice-like harmonic series with vibrato and a noise floor; side:
// other partials 10 dB lower.
std::vector<int16_t> dialog(int frames) {
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    double phaseMid = 0, phaseSide = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / RATE;
        phaseMid += 2 * M_PI * (140.0 + 10 * std::sin(2 * M_PI * 4 * t)) / RATE;
        phaseSide += 2 * M_PI * (210.0 + 15 * std::sin(2 * M_PI * 3 * t)) / RATE;
        double m = 200 * n(rng), s = 0;
        for (int h = 1; h <= 30; ++h) {
            m += 2000.0 / h * std::sin(h * phaseMid);
            s += 2000.0 / h * std::sin(h * phaseSide + 0.3 * h);
        }
        s = s * 0.316 + 63 * n(rng);
        pcm[2 * i] = static_cast<int16_t>(std::lround(m + s));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lround(m - s));
    }
    return pcm;
}

// SNR over both channels, the decoder's output delayed by `delay` samples;
// the first and last 2048 samples left out.
double snrDb(const std::vector<int16_t>& pcm, const DecodedAudio& d, int delay) {
    double signal = 0, error = 0;
    const size_t frames = pcm.size() / 2;
    for (size_t i = 2048; i + 2048 < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const size_t k = (i + delay) * 2 + c;
            if (k >= d.samples.size()) continue;
            const double x = pcm[2 * i + c], y = d.samples[k];
            signal += x * x;
            error += (x - y) * (x - y);
        }
    return 10 * std::log10(signal / std::max(error, 1e-9));
}

double paddingShare(const std::vector<std::vector<uint8_t>>& frames) {
    double padding = 0, total = 0;
    for (const auto& f : frames) {
        total += 8.0 * static_cast<double>(f.size());
        const ParsedFrame p = parseAdtsFrame(f);
        EXPECT_TRUE(p.ok) << p.error;
        for (const ParsedElement& el : p.elements)
            if (el.id == ID_FIL) padding += el.bits;
    }
    return padding / total;
}

TEST(PairSpareBits, SideGetsWhatTheMidLeaves) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const std::vector<int16_t> pcm = dialog(RATE * 6);
    double previousAvcodec = 0, previousFaad = 0;
    for (int index : {19, 21, 23}) {  // 128, 192, 256 kbit/s
        SCOPED_TRACE(bitrateOfIndex(index));
        const Encoded e = encodePcm(lcSettings(2, index), RATE, pcm);
        const DecodedAudio a = decodeAdtsWithAvcodec(e.stream->bytes());
        const DecodedAudio f = decodeAdtsWithFaad(e.stream->bytes());
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(f.ok) << f.error;
        // faad2 keeps the first frame back as its overlap: one frame less delay.
        const double snrAvcodec = snrDb(pcm, a, 1024), snrFaad = snrDb(pcm, f, 0);
        EXPECT_NEAR(snrAvcodec, snrFaad, 0.5);
        if (index > 19) {
            EXPECT_GE(snrAvcodec, previousAvcodec + 3.0);
            EXPECT_GE(snrFaad, previousFaad + 3.0);
        }
        previousAvcodec = snrAvcodec;
        previousFaad = snrFaad;
        if (index == 23) EXPECT_LT(paddingShare(e.stream->frames), 0.05);
    }
}

}  // namespace
}  // namespace aacout::test
