// Quantizer kernels: the step factor tables, the factor for every exponent,
// the |x|^0.75 preparation and one quantization pass against the direct AAC
// quantizer formula, the offset smoothing and the history start values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/window_sequence.h"
#include "coding/quantizer.h"
#include "coding/rate_loop.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

TEST(QuantizerTables, StepFactorsArePowersOfTwo) {
    for (int j = 0; j < 16; ++j) EXPECT_EQ(QUANT_STEP_FINE[j], static_cast<float>(std::pow(2.0, -3.0 * j / 16.0))) << j;
    for (int k = -8; k <= 15; ++k)
        EXPECT_EQ(QUANT_STEP_COARSE[k + 8], k <= 8 ? static_cast<float>(std::ldexp(1.0, -3 * k)) : 0.0f) << k;
}

TEST(QuantizerTables, FactorCoversExponentRange) {
    for (int e = -128; e <= 143; ++e) {
        const double exact = std::pow(2.0, -3.0 * e / 16.0);
        EXPECT_NEAR(static_cast<double>(quantizerFactor(e)), exact, exact * 1e-7) << e;
        // The product of the two float32 factors is exact in extended precision,
        // and so in the double the quantizer uses.
        const long double product = static_cast<long double>(QUANT_STEP_FINE[e & 15]) * QUANT_STEP_COARSE[(e >> 4) + 8];
        EXPECT_EQ(quantizerFactor(e), product) << e;
    }
    for (int e : {144, 150, 159, 160, 255, 256, 1154}) EXPECT_EQ(quantizerFactor(e), 0.0) << e;
    EXPECT_EQ(quantizerFactor(-999), quantizerFactor(-128));
}

// Also the band peaks of x34: 0 for a band of zeros (+0 and -0) and for an
// empty band, and for a band whose only nonzero line is the smallest
// subnormal something above 0.
TEST(QuantizerInput, PowerThreeQuartersSignsAndPeak) {
    const std::vector<float> x = {0.0f, -0.0f, 1.0f, -1.0f, 16.0f, -81.0f, 1e-20f, 3.5e7f, -12345.678f};
    std::vector<float> x34(x.size());
    std::vector<int8_t> sign(x.size());
    const int32_t bandStart[5] = {0, 2, 6, 6, 9};
    float bandPeak34[4];
    const float peak =
        prepareQuantizerInput(hostKernels().quantizer, x.data(), bandStart, 4, x34.data(), sign.data(), bandPeak34);
    EXPECT_EQ(peak, 3.5e7f);
    EXPECT_EQ(bandPeak34[0], 0.0f);
    EXPECT_EQ(bandPeak34[1], 27.0f);
    EXPECT_EQ(bandPeak34[2], 0.0f);
    EXPECT_EQ(bandPeak34[3], x34[7]);
    const int8_t signs[] = {1, 1, 1, -1, 1, -1, 1, 1, -1};
    for (size_t k = 0; k < x.size(); ++k) {
        const double exact = std::pow(std::fabs(double(x[k])), 0.75);
        EXPECT_NEAR(x34[k], exact, exact * 2.5e-7) << k;
        EXPECT_EQ(sign[k], signs[k]) << k;
    }
    EXPECT_EQ(x34[4], 8.0f);
    EXPECT_EQ(x34[5], 27.0f);
    std::vector<float> silent(64, 0.0f);
    silent[40] = std::numeric_limits<float>::denorm_min();
    x34.resize(64);
    sign.resize(64);
    const int32_t silentStart[3] = {0, 32, 64};
    EXPECT_EQ(prepareQuantizerInput(hostKernels().quantizer, silent.data(), silentStart, 2, x34.data(), sign.data(),
                                    bandPeak34),
              silent[40]);
    EXPECT_EQ(bandPeak34[0], 0.0f);
    EXPECT_GT(bandPeak34[1], 0.0f);
}

// Start gain of a band: the plain extended-precision expression of its peak,
// on peaks spread over the whole range and on peaks just below, at and just
// above every step of 2^(3/16) in p^0.75 / 8191 + 0.000001, where the
// shortcut through the band's x34 peak must hand over to the expression.
TEST(BandPeakGain, MatchesExtendedExpression) {
    const QuantizerKernels& kernels = hostKernels().quantizer;
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> logPeak(-30.0, 12.0);
    std::vector<float> peaks;
    for (int i = 0; i < 20000; ++i) peaks.push_back(static_cast<float>(std::pow(10.0, logPeak(rng))));
    for (int k = -60; k <= 200; ++k) {
        for (double delta : {-1e-3, -1.2e-4, -1e-4, -3e-5, -1e-7, 0.0, 1e-7, 3e-5, 1e-4, 1.2e-4, 1e-3}) {
            const double y = std::pow(2.0, 3.0 * k / 16.0) * (1.0 + delta);
            if (y <= 1.0000001e-6) continue;
            peaks.push_back(static_cast<float>(std::pow((y - 0.000001) * 8191.0, 4.0 / 3.0)));
        }
    }
    int32_t checked = 0;
    for (float p : peaks) {
        if (!(p > 0.0f) || !std::isfinite(p)) continue;
        const float lines[3] = {0.5f * p, -p, 0.25f * p};
        float x34[3];
        int8_t sign[3];
        const int32_t bandStart[2] = {0, 3};
        float peak34;
        prepareQuantizerInput(kernels, lines, bandStart, 1, x34, sign, &peak34);
        const long double scaled =
            static_cast<long double>(std::pow(static_cast<double>(p), 0.75) * (1.0 / 8191.0) + 0.000001);
        const int32_t expected = static_cast<int32_t>(1.0L + static_cast<long double>(16.0 / 3.0) * std::log2(scaled));
        ASSERT_EQ(peak34, x34[1]) << "peak " << p;
        ASSERT_EQ(bandPeakGain(kernels, lines, 3, peak34), expected) << "peak " << p;
        ++checked;
    }
    EXPECT_GT(checked, 22000);
}

// Direct AAC quantizer: sign(x) min(trunc(|x|^0.75 2^(-3e/16) + 0.4054), 8191).
struct Direct {
    double value;  // before truncation
    int32_t q;
};
Direct directQuantize(float x, int32_t e) {
    const double v = e >= 144 ? 0.4054 : std::pow(std::fabs(double(x)), 0.75) * std::pow(2.0, -3.0 * e / 16.0) + 0.4054;
    int32_t q = v >= 8192.0 ? 8191 : static_cast<int32_t>(v);
    return {v, x < 0 ? -q : q};
}

TEST(QuantizeBands, MatchesDirectFormula) {
    const uint32_t seed = 777;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> logMagnitude(-3.0, 7.5);
    std::uniform_int_distribution<int> offset(0, 60), gain(-100, 215);
    QuantChannel quant{};
    quant.totalBands = 32;
    for (int b = 0; b <= 32; ++b) quant.bandStart[b] = 32 * b;
    std::vector<float> x(1024);
    std::vector<float> x34(1024);
    std::vector<int8_t> sign(1024);
    std::vector<int32_t> q(1024);
    int tested = 0;
    for (int trial = 0; trial < 200; ++trial) {
        for (float& v : x) v = static_cast<float>(std::pow(10.0, logMagnitude(rng)) * (rng() & 1 ? 1 : -1));
        for (int b = 0; b < 32; ++b) quant.bandGainOffset[b] = offset(rng);
        const int32_t g = gain(rng);
        float bandPeak34[32];
        prepareQuantizerInput(hostKernels().quantizer, x.data(), quant.bandStart, 32, x34.data(), sign.data(),
                              bandPeak34);
        const int32_t zeros = quantizeBands(hostKernels().quantizer, quant, g, x34.data(), sign.data(), q.data());
        int32_t directZeros = 0;
        for (int b = 0; b < 32; ++b) {
            for (int k = 32 * b; k < 32 * (b + 1); ++k) {
                const Direct d = directQuantize(x[k], g - quant.bandGainOffset[b]);
                directZeros += d.q == 0;
                // float32 |x|^0.75 and table factors: only values within 1e-6 of a
                // rounding step may land on the other side.
                const double frac = d.value - std::floor(d.value);
                if (d.value < 8192.0 && (frac < 1e-6 * d.value || frac > 1 - 1e-6 * d.value)) continue;
                ++tested;
                ASSERT_EQ(q[k], d.q) << "seed " << seed << " trial " << trial << " line " << k << " gain " << g;
            }
        }
        EXPECT_NEAR(zeros, directZeros, 2) << "seed " << seed << " trial " << trial;
        for (int k = 0; k < 1024; ++k) ASSERT_LE(std::abs(q[k]), 8191);
    }
    EXPECT_GT(tested, 190000);
}

TEST(QuantizeBands, OnlyCodedLinesAreWritten) {
    QuantChannel quant{};
    quant.totalBands = 2;
    quant.bandStart[0] = 0;
    quant.bandStart[1] = 4;
    quant.bandStart[2] = 8;
    quant.bandGainOffset[0] = 0;
    quant.bandGainOffset[1] = 16;  // one octave of 2^(3/16) steps finer: x 8
    const float x[8] = {1, -1, 8, 0, 1, -1, 8, 0};
    float x34[8];
    int8_t sign[8];
    float bandPeak34[2];
    prepareQuantizerInput(hostKernels().quantizer, x, quant.bandStart, 2, x34, sign, bandPeak34);
    int32_t q[10];
    for (int32_t& v : q) v = 555;
    EXPECT_EQ(quantizeBands(hostKernels().quantizer, quant, 0, x34, sign, q), 2);
    const int32_t expected[10] = {1, -1, 5, 0, 8, -8, 38, 0, 555, 555};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(q[k], expected[k]) << k;
}

TEST(SmoothBandOffsets, Examples) {
    struct Case {
        int32_t sequence;
        std::vector<int32_t> in, out;
    };
    const Case cases[] = {
        // Short windows, half-width 2: zeros do not count, edges repeat.
        {EIGHT_SHORT_SEQUENCE, {6, 0, 0, 30}, {6, 14, 20, 24}},
        // Long windows, half-width 5: one nonzero offset spreads over its neighbours.
        {ONLY_LONG_SEQUENCE, {0, 0, 0, 10, 0, 0, 0}, {10, 10, 10, 10, 10, 10, 10}},
        {LONG_START_SEQUENCE, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {LONG_STOP_SEQUENCE, {7}, {7}},
        // Left neighbours already hold their new values, so the low offset
        // spreads to the right until the high one enters the window: band 7
        // averages 12 x 5 (bands 2..6) with 60 x 1 (band 12) = 20.
        {ONLY_LONG_SEQUENCE,
         {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60},
         {12, 12, 12, 12, 12, 12, 12, 20, 26, 32, 38, 42, 47}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> v = c.in;
        smoothBandOffsets(v.data(), c.sequence, static_cast<int32_t>(v.size()));
        EXPECT_EQ(v, c.out) << c.sequence;
    }
}

// The smoothing as defined: every band sums its clamped window afresh, left
// neighbours already holding their new values.
void smoothByDefinition(int32_t* offsets, int32_t windowSequence, int32_t n) {
    const int32_t w = windowSequence == EIGHT_SHORT_SEQUENCE ? 2 : 5;
    for (int32_t b = 0; b < n; ++b) {
        int32_t count = 2 * w + 1, sum = 0;
        for (int32_t j = b - w; j <= b + w; ++j) {
            const int32_t v = offsets[std::clamp(j, 0, n - 1)];
            sum += v;
            count -= v == 0;
        }
        if (count > 0) offsets[b] = sum / count;
    }
}

TEST(SmoothBandOffsets, SameAsTheDefinitionOnRandomOffsets) {
    uint32_t lcg = 7;
    auto next = [&lcg](uint32_t range) {
        lcg = lcg * 1664525u + 1013904223u;
        return (lcg >> 8) % range;
    };
    for (int32_t sequence : {ONLY_LONG_SEQUENCE, EIGHT_SHORT_SEQUENCE}) {
        for (int32_t n = 1; n <= MAX_CODED_BANDS; ++n) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<int32_t> v(n);
                // Mostly zeros in some trials, runs of equal and negative values in others.
                const uint32_t zeroShare = next(4);
                for (int32_t& x : v) x = next(4) < zeroShare ? 0 : static_cast<int32_t>(next(120)) - 30;
                std::vector<int32_t> expected = v;
                smoothByDefinition(expected.data(), sequence, n);
                smoothBandOffsets(v.data(), sequence, n);
                ASSERT_EQ(v, expected) << "sequence " << sequence << ", " << n << " bands, trial " << trial;
            }
        }
    }
}

TEST(PredictGain, StepFromTheHistoryOfTheWindowKind) {
    struct Case {
        const char* name;
        int32_t sequence, lastGain, lastBits, lastZeros, budget, lines, startGain, expected;
    };
    const Case cases[] = {
        // trunc(500 / (0.25 x 1025) + 0.5) = trunc(2.45) = 2
        {"over budget", ONLY_LONG_SEQUENCE, 30, 1500, 0, 1000, 1024, -999, 32},
        // trunc(-500 / 256.25 + 0.5) = trunc(-1.45) = -1
        {"under budget", LONG_STOP_SEQUENCE, 30, 500, 0, 1000, 1024, -999, 29},
        // 2000 / (0.25 x 25) = 320: limited to +40
        {"mostly zeros", ONLY_LONG_SEQUENCE, 30, 3000, 1000, 1000, 1024, -999, 70},
        // -6044 / (0.25 x 129) = -187: limited to -40
        {"large deficit", LONG_START_SEQUENCE, 30, 0, 0, 6044, 128, -999, -10},
        {"start gain floor", ONLY_LONG_SEQUENCE, 30, 500, 0, 1000, 1024, 31, 31},
        // Short history: gain 10, bits 900, zeros 600: trunc(-100 / 106.25 + 0.5) = 0
        {"short history", EIGHT_SHORT_SEQUENCE, 0, 0, 0, 1000, 1024, -999, 10},
    };
    for (const Case& c : cases) {
        QuantChannel quant{};
        quant.windowSequence = c.sequence;
        quant.lastGainLong = c.lastGain;
        quant.lastBitsLong = c.lastBits;
        quant.lastZerosLong = c.lastZeros;
        quant.lastGainShort = 10;
        quant.lastBitsShort = 900;
        quant.lastZerosShort = 600;
        EXPECT_EQ(predictGain(quant, c.budget, c.lines, c.startGain), c.expected) << c.name;
    }
}

TEST(InitQuantChannel, HistoryStartValues) {
    QuantChannel quant{};
    quant.lastGainLong = quant.lastGainShort = 9;
    quant.lastZerosLong = quant.lastZerosShort = 9;
    quant.gain = 5;
    initQuantChannel(quant, 1487);
    EXPECT_EQ(quant.lastGainLong, 0);
    EXPECT_EQ(quant.lastGainShort, 0);
    EXPECT_EQ(quant.lastZerosLong, 0);
    EXPECT_EQ(quant.lastZerosShort, 0);
    EXPECT_EQ(quant.lastBitsLong, 1487);
    EXPECT_EQ(quant.lastBitsShort, 1487);
    EXPECT_EQ(quant.gain, 5);
}

}  // namespace
}  // namespace aacout
