// Perceptual entropy and band gain offsets: a hand-built channel against the
// direct formulas, inactive bands (energy equal to threshold), silence, the
// rescaling of the offsets to 0..60 and the frame loop with an LFE channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "coding/perceptual_entropy.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// Direct double-precision forms of the estimate.
double directLog2Ratio(double energy, double threshold) {
    const double l = std::log2(energy / threshold);
    // The two pieces meet at l = 3, an energy to threshold ratio of 8, where the straight line
    // also gives 3. A ratio of 4 has l = 2 and yields about 2.44 instead of 2.
    const double knee = 3.0, floor = std::log2(2.5);
    return l < knee ? floor + (1.0 - floor / knee) * l : l;
}

// Divides the sum of square roots by the fourth root of the mean energy, then rounds. Four lines
// of 1 give 4, while a single 1 among four lines gives 1.41 + 0.5, so 1. The energy must be above
// zero, or the power is infinite.
int directActiveLines(const std::vector<float>& x, int start, int end, double energy) {
    double form = 0;
    for (int k = start; k < end; ++k) form += std::sqrt(std::fabs(double(x[k])));
    return static_cast<int>(form * std::pow(energy / (end - start), -0.25) + 0.5);
}

// The offset rises by 8/3 for each doubling of the threshold. In base 10 the same factor is about
// 8.8585, the constant used in the tests further down.
double directRawOffset(double threshold, double formFactor) {
    return (8.0 / 3.0) * std::log2(6.75 * threshold / formFactor);
}

// The three records that the entropy of one channel reads and writes.
struct Channel {
    struct Records {
        QuantChannel quant;
        PsyChannel psy;
        float spectrum[1024];
    };
    // Value initialization zeroes the spectrum, so a test only has to fill the lines it needs.
    std::unique_ptr<Records> records = std::make_unique<Records>();
    QuantChannel& quant() { return records->quant; }
    PsyChannel& psy() { return records->psy; }
    float* spectrum() { return records->spectrum; }

    // Bands of the given widths; energy = sum of squares, threshold = energy / smr
    // (smr <= 0 marks a band whose threshold equals its energy).
    void layout(const std::vector<int>& widths) {
        quant().totalBands = static_cast<int32_t>(widths.size());
        quant().bandStart[0] = 0;
        for (size_t b = 0; b < widths.size(); ++b) quant().bandStart[b + 1] = quant().bandStart[b] + widths[b];
    }
    double energy(int b) {
        double e = 0;
        for (int k = quant().bandStart[b]; k < quant().bandStart[b + 1]; ++k)
            e += double(spectrum()[k]) * spectrum()[k];
        return e;
    }
    void setMasking(const std::vector<double>& smr) {
        for (size_t b = 0; b < smr.size(); ++b) {
            const double e = energy(static_cast<int>(b));
            psy().bandEnergy[b] = static_cast<float>(e);
            psy().bandThreshold[b] = smr[b] > 0 ? static_cast<float>(e / smr[b]) : static_cast<float>(e);
        }
    }
};

double fraction(double v) {
    return v - std::floor(v);
}

TEST(PerceptualEntropy, HandBuiltChannelMatchesDirectFormulas) {
    Channel ch;
    ch.layout({4, 4, 8, 8});
    const std::vector<float> lines = {1, 1,  1, 1,  4,   1,    0,   -9,  5,    -5,  5,   -5,
                                      5, -5, 5, -5, 100, -100, 100, 100, -100, 100, 100, -100};
    std::copy(lines.begin(), lines.end(), ch.spectrum());
    const std::vector<double> smr = {1000, 4, 0, std::pow(10.0, 2.5)};  // band 2 inactive
    ch.setMasking(smr);

    double expected = 0;
    std::vector<double> raw(4, 0);
    for (int b : {0, 1, 3}) {
        const int s = ch.quant().bandStart[b], e = ch.quant().bandStart[b + 1];
        const double energy = ch.energy(b);
        expected += directLog2Ratio(energy, energy / smr[b]) * directActiveLines(lines, s, e, energy);
        double form = 0;
        for (int k = s; k < e; ++k) form += std::sqrt(std::fabs(double(lines[k])));
        raw[b] = directRawOffset(energy / smr[b], form);
        ASSERT_GT(fraction(raw[b]), 0.01) << b;  // away from the floor's steps
        ASSERT_LT(fraction(raw[b]), 0.99) << b;
    }
    ASSERT_GT(fraction(expected), 0.01);
    ASSERT_LT(fraction(expected), 0.99);

    const int32_t pe = computePerceptualEntropy(hostKernels().quantizer, ch.psy(), ch.spectrum(), ch.quant());
    EXPECT_EQ(pe, static_cast<int32_t>(expected));

    // Raw offsets -20, 12, 0, 11: lo = -20, hi = 12, final hi - v.
    int hi = -999, lo = 999;
    for (int b : {0, 1, 3}) {
        const int v = static_cast<int>(std::floor(raw[b]));
        hi = std::max(hi, v);
        if (v != 0) lo = std::min(lo, v);
    }
    for (int b : {0, 1, 3}) EXPECT_EQ(ch.quant().bandGainOffset[b], hi - static_cast<int>(std::floor(raw[b]))) << b;
    EXPECT_EQ(ch.quant().bandGainOffset[2], 0);

    // Only the inactive band's lines are cleared.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(ch.spectrum()[k], (k >= 8 && k < 16) ? 0.0f : lines[k]) << k;
}

TEST(PerceptualEntropy, SilenceAndEqualThresholdGiveZero) {
    Channel ch;
    ch.layout({4, 8, 16});
    for (int k = 0; k < 28; ++k) ch.spectrum()[k] = 0.0f;
    // Band 2 gets nonzero lines, so the final check for zeros proves that they were cleared.
    for (int k = 12; k < 28; ++k) ch.spectrum()[k] = (k & 1) ? 30.0f : -30.0f;
    for (int b = 0; b < 3; ++b) {
        ch.psy().bandEnergy[b] = b < 2 ? 0.0f : static_cast<float>(ch.energy(b));
        ch.psy().bandThreshold[b] = b < 2 ? 1.0f : static_cast<float>(ch.energy(b));
        // A stale value, so the zero expected afterwards must have been written by the call.
        ch.quant().bandGainOffset[b] = 33;
    }
    EXPECT_EQ(computePerceptualEntropy(hostKernels().quantizer, ch.psy(), ch.spectrum(), ch.quant()), 0);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(ch.quant().bandGainOffset[b], 0) << b;
    for (int k = 0; k < 28; ++k) EXPECT_EQ(ch.spectrum()[k], 0.0f) << k;
}

TEST(PerceptualEntropy, RandomChannelsAgreeWithDirectSum) {
    const uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    std::normal_distribution<float> amp(0.0f, 1.0f);
    std::uniform_real_distribution<double> smrDb(-6.0, 40.0);
    for (int trial = 0; trial < 20; ++trial) {
        Channel ch;
        std::vector<int> widths;
        for (int b = 0, start = 0; b < 40 && start < 1000; ++b) {
            widths.push_back(4 + 4 * (b / 8));
            start += widths.back();
        }
        ch.layout(widths);
        const int lines = ch.quant().bandStart[widths.size()];
        std::vector<float> x(lines);
        for (int k = 0; k < lines; ++k) x[k] = amp(rng) * 3000.0f / (1.0f + k / 64.0f);
        std::copy(x.begin(), x.end(), ch.spectrum());
        std::vector<double> smr(widths.size());
        for (double& s : smr) s = std::pow(10.0, smrDb(rng) / 10.0);
        ch.setMasking(smr);
        double expected = 0;
        for (size_t b = 0; b < widths.size(); ++b) {
            const int s = ch.quant().bandStart[b], e = ch.quant().bandStart[b + 1];
            const double energy = ch.psy().bandEnergy[b], threshold = ch.psy().bandThreshold[b];
            if (energy > threshold) expected += directLog2Ratio(energy, threshold) * directActiveLines(x, s, e, energy);
        }
        const int32_t pe = computePerceptualEntropy(hostKernels().quantizer, ch.psy(), ch.spectrum(), ch.quant());
        // float32 sums and active-line rounding: within a few bits of the direct sum.
        EXPECT_NEAR(pe, expected, 2.0 + 2e-4 * expected) << "seed " << seed << " trial " << trial;
        for (size_t b = 0; b < widths.size(); ++b) {
            EXPECT_GE(ch.quant().bandGainOffset[b], 0) << b;
            EXPECT_LE(ch.quant().bandGainOffset[b], 60) << b;
        }
    }
}

TEST(BandOffsets, RescaleCapsAtLoPlus60AndMirrors) {
    struct Case {
        std::vector<int32_t> in, out;
    };
    const Case cases[] = {
        {{5, 12, 0, 90}, {60, 53, 0, 0}},
        {{-3, -7, 0}, {0, 0, 0}},  // hi <= 0: all offsets vanish
        {{8}, {0}},                // one active band: it allows the most noise
        {{0, 0, 0}, {0, 0, 0}},
        {{-20, 12, 0, 11}, {32, 0, 0, 1}},
        {{-50, 30, 0, 4}, {60, 0, 0, 6}},  // 30 capped at -50 + 60 = 10 = hi
        {{-60, 5, 0, -61}, {0, 0, 0, 0}},  // cap -1: hi <= 0 after capping
    };
    for (const Case& c : cases) {
        std::vector<int32_t> v = c.in;
        rescaleBandOffsets(v.data(), static_cast<int32_t>(v.size()));
        EXPECT_EQ(v, c.out);
    }
}

TEST(BandOffsets, ThresholdsGiveRawOffsetsThenRescale) {
    // Form factor 1 and thresholds placed mid-step: raw offsets 5, 12, -, 90;
    // band 2 has energy equal to its threshold and is silenced.
    const int32_t bandStart[5] = {0, 2, 4, 6, 8};
    const double raw[4] = {5.5, 12.5, 0.0, 90.5};
    float threshold[4], energy[4];
    const float formFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int b = 0; b < 4; ++b) {
        threshold[b] = static_cast<float>(std::pow(10.0, raw[b] / 8.8585) / 6.75);
        energy[b] = b == 2 ? threshold[b] : threshold[b] * 10.0f;
    }
    float spectrum[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t offsets[4] = {-1, -1, -1, -1};
    float bits[4];
    computeBandOffsets(hostKernels().quantizer, 4, bandStart, energy, threshold, formFactor, spectrum, offsets, bits);
    EXPECT_EQ(bits[2], 0.0f);
    EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 4), (std::vector<int32_t>{60, 53, 0, 0}));
    EXPECT_EQ(std::vector<float>(spectrum, spectrum + 8), (std::vector<float>{1, 2, 3, 4, 0, 0, 7, 8}));
}

}  // namespace

// The fast paths of the per-band steps against their plain expressions: wide
// random inputs, offsets whose logarithm difference sits on or next to 0, and
// active-line products on or next to k - 0.5.
TEST(PerceptualEntropy, BandStepsEqualTheirPlainExpressions) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto wide = [&](int lo, int hi) {
        return std::ldexp(0.5 + 0.5 * unit(rng), lo + static_cast<int>(rng() % (hi - lo + 1)));
    };
    for (int i = 0; i < 200000; ++i) {
        const float threshold = static_cast<float>(wide(-120, 120));
        const float form = i % 5 == 0 ? static_cast<float>(6.75 * threshold) * (i % 2 ? 1.0f : 1.0000001f)
                                      : static_cast<float>(wide(-120, 120));
        const double masked = std::log10(6.75f * static_cast<double>(threshold) + 1e-11f);
        const double formLog = std::log10(static_cast<double>(form) + 1e-11f);
        ASSERT_EQ(rawBandOffset(threshold, form), static_cast<int32_t>(std::floor(8.8585f * (masked - formLog))))
            << threshold << " " << form;
        const int32_t width = 4 << (rng() % 6);
        const float energy = static_cast<float>(wide(-100, 100));
        const float lines = i % 3 == 0 ? static_cast<float>(rng() % 200) : static_cast<float>(wide(-20, 20));
        // formFactor chosen so that the product lands on or next to k - 0.5.
        const float factor = static_cast<float>((lines - 0.5) / std::pow(static_cast<double>(energy) / width, -0.25));
        for (float f : {factor, std::nextafter(factor, 0.0f), std::nextafter(factor, 1e30f)}) {
            ASSERT_EQ(bandActiveLines(f, energy, width),
                      static_cast<int32_t>(f * std::pow(static_cast<double>(energy) / width, -0.25) + 0.5))
                << f << " " << energy << " " << width;
        }
    }
    EXPECT_EQ(rawBandOffset(0.0f, 0.0f), 0);
}

// The logarithm of the signal-to-mask ratio: as libm's log10 rounded to
// float32 over the whole range, and where log10 x lies on or next to the
// midpoint between two float32 values, where the shortcut must hand over.
TEST(PerceptualEntropy, Log10ToFloatEqualsLibm) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> xs = {1.0, 1.0000000001, 1.001,  1.0023, 10.0,
                              0.5, 1e-11,        5e-324, 1e308,  std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 100000; ++i)
        xs.push_back(std::ldexp(0.5 + 0.5 * unit(rng), static_cast<int>(rng() % 2000) - 1000));
    for (int i = 0; i < 20000; ++i) {
        const float f = static_cast<float>(std::pow(10.0, 5.0 * unit(rng) - 2.5));
        const double midpoint = (static_cast<double>(f) + std::nextafter(f, 1e30f)) * 0.5;
        double x = std::pow(10.0, midpoint);
        for (int step = 0; step < 3; ++step) x = std::nextafter(x, 0.0);
        for (int step = 0; step < 7; ++step, x = std::nextafter(x, 1e300)) xs.push_back(x);
    }
    int32_t onMidpoint = 0;
    for (double x : xs) {
        const float expected = static_cast<float>(std::log10(x));
        const float got = log10ToFloat(x);
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << x;
        const double l = std::log10(x);
        const float f = static_cast<float>(l);
        onMidpoint += std::fabs(l - (static_cast<double>(f) + std::nextafter(f, l > f ? 1e30f : -1e30f)) * 0.5) < 1e-10;
    }
    EXPECT_GT(onMidpoint, 10000);
}

// Offsets whose estimate 8.8585 log10(a / b) lies within 1e-7 of an integer:
// the same floor as the two-logarithm expression.
TEST(PerceptualEntropy, RawBandOffsetNextToIntegers) {
    int32_t close = 0;
    for (int n = -300; n <= 300; n += 7) {
        for (int i = 0; i < 200; ++i) {
            const float form = 1.0f + 0.01f * static_cast<float>(i);
            const double b = static_cast<double>(form) + 1e-11f;
            const double q = std::pow(10.0, n / static_cast<double>(8.8585f));
            float threshold = static_cast<float>((q * b - 1e-11f) / 6.75f);
            for (int step = 0; step < 3; ++step, threshold = std::nextafter(threshold, 1e30f)) {
                const double a = 6.75f * static_cast<double>(threshold) + 1e-11f;
                const double estimate = 8.8585f * (std::log10(a) - std::log10(b));
                close += std::fabs(estimate - std::nearbyint(estimate)) < 1e-8;
                ASSERT_EQ(rawBandOffset(threshold, form), static_cast<int32_t>(std::floor(estimate)))
                    << threshold << " " << form;
            }
        }
    }
    EXPECT_GT(close, 100);
}

}  // namespace aacout
