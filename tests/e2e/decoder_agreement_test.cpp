// libavcodec and faad2 decode the same HE-AAC streams alike. Where they do
// not, the difference is faad2's: its SBR master frequency table drops the
// top band when the table has two regions with two bands in the second and
// the second region's widths are adjusted to the first's (ISO/IEC 14496-3,
// fMaster for bs_freq_scale > 0: min(vDk1) < max(vDk0)). faad2 then ends the
// high band at round(sqrt(k1 * k2)) instead of k2. The encoder's table, and
// libavcodec's, follow the standard. Tuning rows 16 (mono, 32 kHz, 32-40
// kbit/s), 27 (mono, 48 kHz, 32-40 kbit/s) and 44 (pairs, 24 kHz, 32-40
// kbit/s per pair) give such tables. For every case: each decoder's high band
// ends where its table does, and outside those rows the two outputs agree.
// AACOUT_TEST_FIGURES=1 prints the edges and the agreement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/require.h"
#include "support/spectrum.h"

namespace aacout::test {
namespace {

struct AgreementCase {
    const char* name;
    int heAacType;
    int rate;
    int channels;
    int bitrateIndex;
};

constexpr AgreementCase kCases[] = {
    {"he_mono_32000_32k", 1, 32000, 1, 11},    // row 16: faad2 drops the top band
    {"he_mono_48000_32k", 1, 48000, 1, 11},    // row 27: the same
    {"he_stereo_24000_32k", 1, 24000, 2, 11},  // row 44: the same
    {"he_mono_32000_24k", 1, 32000, 1, 9},    {"he_mono_44100_32k", 1, 44100, 1, 11},
    {"he_mono_48000_48k", 1, 48000, 1, 13},   {"he_stereo_44100_48k", 1, 44100, 2, 13},
    {"he_stereo_48000_64k", 1, 48000, 2, 15}, {"he_stereo_22050_32k", 1, 22050, 2, 11},
    {"hev2_44100_32k", 2, 44100, 2, 11},      {"hev2_24000_24k", 2, 24000, 2, 9},
};

void PrintTo(const AgreementCase& c, std::ostream* os) {
    *os << c.name;
}

int nint(double x) {
    return static_cast<int>(std::floor(x + 0.5));
}

// Where faad2's high band ends (a QMF subband) for the encoder's table
// `high` (kx = k0 at bs_xover_band 0): k2, or round(sqrt(k1 * k2)) for a
// two-region table with two bands in the second region whose widths the
// standard adjusts.
int faadTop(const std::vector<int>& high) {
    const int k0 = high.front(), k2 = high.back();
    if (!(static_cast<double>(k2) / k0 > 2.2449)) return k2;
    const int k1 = 2 * k0;
    int maxLow = 0, bandsAbove = 0;
    for (size_t i = 0; i + 1 < high.size(); ++i) {
        if (high[i + 1] <= k1) maxLow = std::max(maxLow, high[i + 1] - high[i]);
        if (high[i] >= k1) ++bandsAbove;
    }
    if (bandsAbove != 2) return k2;
    const int mid = nint(std::sqrt(static_cast<double>(k1) * k2));
    const int minRaw = std::min(mid - k1, k2 - mid);
    return minRaw < maxLow ? mid : k2;
}

// The highest QMF subband (in quarters) whose power lies within 20 dB of the
// mean over 0.3..0.4 of the rate, from 4096-sample periodograms.
double topSubband(const std::vector<double>& x, int rate) {
    std::vector<double> edges;
    for (int i = 0; i <= 256; ++i) edges.push_back(i * rate / 512.0);
    const std::vector<double> p = bandPowers(x, 4096, x.size() - 8192, rate, edges);
    double ref = 0;
    int count = 0;
    for (int i = static_cast<int>(0.3 * 512); i < static_cast<int>(0.4 * 512); ++i, ++count) ref += p[i];
    ref /= count;
    int top = -1;
    for (int i = 0; i < 256; ++i)
        if (p[i] > 0.01 * ref) top = i;
    return (top + 1) / 4.0;
}

class DecoderAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(DecoderAgreement, HighBandEdgesAndOutputs) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const AgreementCase& c = GetParam();
    const int n = 3 * c.rate;
    std::vector<int16_t> pcm(static_cast<size_t>(n) * c.channels);
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0.0, 3000.0);
    for (auto& v : pcm) v = static_cast<int16_t>(std::lround(g(rng)));
    const AacSettings s = heSettings(c.channels, c.bitrateIndex, c.heAacType, 1);
    const Encoded e = encodePcm(s, c.rate, pcm);
    ASSERT_TRUE(e.created && e.doneStatus == 0);
    const DecodedPair d = decodeWithBoth(*e.stream, s, c.rate);
    ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
    ASSERT_TRUE(d.faad.ok) << d.faad.error;
    const SbrBands bands = sbrBandsOf(s, c.rate, 0);
    ASSERT_FALSE(bands.high.empty());
    const int k2 = bands.high.back();
    const int expectedFaad = faadTop(bands.high);

    const std::vector<double> a = channelOf(d.avcodec.samples, d.avcodec.channels, 0);
    std::vector<double> f = channelOf(d.faad.samples, d.faad.channels, 0);
    // faad2 drops the first decoded frame: its sample i is libavcodec's i + shift.
    const size_t shift = static_cast<size_t>(kAvcodecDelay[c.heAacType] - kFaadDelay[c.heAacType]);
    const std::vector<double> aligned(a.begin() + static_cast<long>(shift), a.end());
    const double avTop = topSubband(aligned, c.rate), faadTopMeasured = topSubband(f, c.rate);
    double signal = 0, noise = 0;
    const size_t from = static_cast<size_t>(c.rate / 2), to = std::min(aligned.size(), f.size()) - c.rate / 2;
    for (size_t i = from; i < to; ++i) {
        signal += aligned[i] * aligned[i];
        noise += (aligned[i] - f[i]) * (aligned[i] - f[i]);
    }
    const double snr = 10.0 * std::log10(signal / (noise + 1e-9));
    if (std::getenv("AACOUT_TEST_FIGURES") != nullptr)
        std::printf(
            "figures %s: table k0 %d k2 %d (%zu bands); libavcodec ends at %.2f, faad2 at %.2f (expected %d); "
            "faad2 vs libavcodec %.1f dB\n",
            c.name, bands.high.front(), k2, bands.high.size() - 1, avTop, faadTopMeasured, expectedFaad, snr);
    // An edge at subband k shows as k .. k + 0.5 (the bins at the edge).
    EXPECT_GE(avTop, k2) << c.name << ": libavcodec";
    EXPECT_LE(avTop, k2 + 0.5) << c.name << ": libavcodec";
    EXPECT_GE(faadTopMeasured, expectedFaad) << c.name << ": faad2";
    EXPECT_LE(faadTopMeasured, expectedFaad + 0.5) << c.name << ": faad2";
    if (expectedFaad == k2) EXPECT_GE(snr, 60.0) << c.name << ": the decoders disagree";
}

INSTANTIATE_TEST_SUITE_P(Modes, DecoderAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AgreementCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
