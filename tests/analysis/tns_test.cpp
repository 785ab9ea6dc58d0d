// Temporal noise shaping: configuration per rate, coefficient quantization,
// Levinson-Durbin and the filter against direct double-precision evaluation,
// and the on/off decision for a click, flat noise and a weak predictor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "analysis/psy.h"
#include "analysis/tns.h"
#include "api/encoder.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

constexpr double PI = 3.14159265358979323846;

std::vector<float> noise(uint32_t seed, int n, float scale) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// Long-window MDCT (sine window) of a click at sample c, plus faint noise:
// a cosine across frequency, the case TNS exists for.
std::vector<float> clickSpectrum(int c, float amplitude, uint32_t seed) {
    std::vector<float> x = noise(seed, 1024, amplitude * 1e-3f);
    const double w = std::sin(PI * (c + 0.5) / 2048);
    for (int k = 0; k < 1024; ++k) x[k] += float(amplitude * w * std::cos(PI / 1024 * (c + 0.5 + 512) * (k + 0.5)));
    return x;
}

struct Layout {
    TnsConfig config;
    PsyModel* psy;
};

Layout layout(int32_t rate, int32_t sampleRateIndex) {
    Layout l{{}, new PsyModel{}};
    psyInit(*l.psy, rate);
    tnsInit(l.config, rate, sampleRateIndex, l.psy->longBandStart, l.psy->table.longBandCount);
    return l;
}

struct RateConfig {
    int32_t rate;
    int32_t maxBands;
    float gainThreshold;
};

constexpr RateConfig RATE_CONFIGS[12] = {
    {8000, 39, 1.67f},  {11025, 42, 1.7f},  {12000, 42, 1.71f}, {16000, 42, 1.75f},
    {22050, 46, 1.8f},  {24000, 46, 1.81f}, {32000, 51, 1.84f}, {44100, 42, 1.9f},
    {48000, 40, 1.91f}, {64000, 34, 1.94f}, {88200, 31, 2.0f},  {96000, 31, 2.1f},
};

TEST(Tns, ConfigPerRateStartsAtFirstBandFrom2kHz) {
    for (int i = 0; i < 12; ++i) {
        const RateConfig& c = RATE_CONFIGS[i];
        SCOPED_TRACE(c.rate);
        Layout l = layout(c.rate, i);
        EXPECT_EQ(l.config.maxOrder, 12);
        EXPECT_EQ(l.config.maxBands, c.maxBands);
        EXPECT_EQ(l.config.gainThreshold, c.gainThreshold);
        const double line2k = std::ceil(2000.0 * 2048 / c.rate);
        const int s = l.config.startBand;
        EXPECT_GT(s, 0);
        EXPECT_GE(l.psy->longBandStart[s], line2k);
        EXPECT_LT(l.psy->longBandStart[s - 1], line2k);
        delete l.psy;
    }
    Layout l = layout(44100, 7);
    EXPECT_EQ(l.config.startBand, 17);
    EXPECT_EQ(l.psy->longBandStart[17], 96);
    // Coded bands ending below 2 kHz: start band 0.
    tnsInit(l.config, 44100, 7, l.psy->longBandStart, 17);
    EXPECT_EQ(l.config.startBand, 0);
    delete l.psy;
}

struct CoefficientCase {
    float reflection;
    int32_t index;
};

TEST(Tns, CoefficientIndicesTruncateTowardZero) {
    const CoefficientCase cases[] = {{0.999f, 7}, {-0.999f, -8}, {0.0f, 0},   {0.3f, 1},
                                     {-0.3f, -1}, {0.2f, 0},     {-0.18f, 0}, {0.9f, 5}};
    for (const CoefficientCase& c : cases) {
        EXPECT_EQ(tnsCoefficientIndex(c.reflection), c.index) << c.reflection;
        const double step = c.index >= 0 ? PI / 2 / 7.5 : PI / 2 / 8.5;
        EXPECT_NEAR(tnsCoefficientValue(c.index), std::sin(c.index * step), 1e-6);
    }
    // Each coded value lies at the inner edge of its index interval.
    for (int i = -8; i <= 7; ++i) EXPECT_EQ(tnsCoefficientIndex(tnsCoefficientValue(i) * 1.0001f), i) << i;
}

// Levinson-Durbin in double precision, as the reference.
double levinsonDirect(const std::vector<float>& x, int order, std::vector<double>& k) {
    std::vector<double> r(order + 1, 0.0), a(order + 1, 0.0);
    for (int j = 0; j <= order; ++j)
        for (size_t i = 0; i + j < x.size(); ++i) r[j] += double(x[i]) * x[i + j];
    a[0] = 1;
    double e = r[0];
    k.assign(order + 1, 0.0);
    for (int m = 1; m <= order; ++m) {
        double acc = 0;
        for (int j = 0; j < m; ++j) acc += a[j] * r[m - j];
        k[m] = -acc / e;
        std::vector<double> prev = a;
        for (int j = 1; j < m; ++j) a[j] = prev[j] + k[m] * prev[m - j];
        a[m] = k[m];
        e *= 1 - k[m] * k[m];
    }
    return r[0] / e;
}

// An AR(2) sequence (resonance), x[i] = 1.6 x[i-1] - 0.8 x[i-2] + e[i].
std::vector<float> ar2(uint32_t seed, int n) {
    std::vector<float> e = noise(seed, n, 1.0f), x(n);
    for (int i = 0; i < n; ++i) x[i] = e[i] + (i > 0 ? 1.6f * x[i - 1] : 0.0f) - (i > 1 ? 0.8f * x[i - 2] : 0.0f);
    return x;
}

TEST(Tns, LevinsonMatchesDirectRecursion) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<float> x = ar2(seed, 900);
        std::vector<double> k;
        const double gain = levinsonDirect(x, 12, k);
        float reflection[13];
        const float g = tnsLevinson(12, 900, x.data(), reflection, hostKernels().tns);
        EXPECT_NEAR(g, gain, 1e-3 * gain);
        EXPECT_GT(g, 5.0f);
        EXPECT_EQ(reflection[0], 1.0f);
        for (int m = 1; m <= 12; ++m) EXPECT_NEAR(reflection[m], k[m], 1e-4) << m;
    }
    std::vector<float> zeros(100, 0.0f);
    float reflection[13];
    EXPECT_EQ(tnsLevinson(12, 100, zeros.data(), reflection, hostKernels().tns), 0.0f);
    EXPECT_EQ(reflection[0], 1.0f);
}

TEST(Tns, StepUpGivesPredictorOfLevinson) {
    // For a second-order predictor a = (1, a1, a2): k2 = a2, k1 = a1 / (1 + a2).
    const float reflection[3] = {1.0f, -0.5f, 0.25f};
    float lpc[3];
    tnsReflectionToLpc(2, reflection, lpc);
    EXPECT_EQ(lpc[0], 1.0f);
    EXPECT_FLOAT_EQ(lpc[1], -0.5f + 0.25f * -0.5f);
    EXPECT_FLOAT_EQ(lpc[2], 0.25f);
}

double filteredDirect(const std::vector<float>& x, int i, int direction, const std::vector<float>& lpc) {
    const int n = int(x.size()), p = int(lpc.size()) - 1;
    double y = x[i];
    for (int j = 1; j <= p; ++j) {
        const int at = direction == 0 ? i - j : i + j;
        if (at >= 0 && at < n) y += double(lpc[j]) * x[at];
    }
    return y;
}

// Inverse (all-pole) filter in double precision: recovers the input.
std::vector<double> unfilter(const std::vector<float>& y, int direction, const std::vector<float>& lpc) {
    const int n = int(y.size()), p = int(lpc.size()) - 1;
    std::vector<double> x(n);
    for (int step = 0; step < n; ++step) {
        const int i = direction == 0 ? step : n - 1 - step;
        double v = y[i];
        for (int j = 1; j <= p; ++j) {
            const int at = direction == 0 ? i - j : i + j;
            if (at >= 0 && at < n) v -= lpc[j] * x[at];
        }
        x[i] = v;
    }
    return x;
}

TEST(Tns, FilterBothDirectionsAgainstDirectEvaluationAndInverse) {
    const std::vector<float> lpc = {1.0f, -0.9f, 0.5f, -0.2f, 0.1f, 0.05f};
    for (int direction : {0, 1}) {
        SCOPED_TRACE(direction);
        const std::vector<float> x = noise(40 + direction, 300, 100.0f);
        std::vector<float> y = x;
        tnsFilter(int(y.size()), y.data(), direction, 5, lpc.data());
        for (int i = 0; i < int(x.size()); ++i) EXPECT_NEAR(y[i], filteredDirect(x, i, direction, lpc), 1e-3) << i;
        const std::vector<double> back = unfilter(y, direction, lpc);
        for (int i = 0; i < int(x.size()); ++i) EXPECT_NEAR(back[i], x[i], 1e-2) << i;
    }
    // The downward form is the upward form on the reversed lines.
    std::vector<float> x = noise(50, 64, 10.0f), down = x, up(x.rbegin(), x.rend());
    tnsFilter(64, down.data(), 1, 5, lpc.data());
    tnsFilter(64, up.data(), 0, 5, lpc.data());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(down[i], up[63 - i]) << i;
}

// Runs TNS at 44100 Hz over the whole long band table.
TnsInfo encode(std::vector<float>& spectrum, Layout& l) {
    TnsInfo info{};
    info.tnsDataPresent = 99;
    info.window[0].nFilt = 99;
    tnsEncodeLines(l.config, spectrum.data(), l.psy->longBandStart, l.psy->table.longBandCount,
                   l.psy->table.longBandCount, l.config.startBand, info, hostKernels().tns);
    return info;
}

TEST(Tns, ClickInLongFrameSwitchesTnsOn) {
    Layout l = layout(44100, 7);
    for (int c : {300, 1000, 1700}) {
        SCOPED_TRACE(c);
        const std::vector<float> x = clickSpectrum(c, 20000.0f, c);
        std::vector<float> y = x;
        const TnsInfo info = encode(y, l);
        ASSERT_EQ(info.tnsDataPresent, 1);
        const TnsWindow& w = info.window[0];
        EXPECT_EQ(w.nFilt, 1);
        EXPECT_EQ(w.coefRes, 1);
        EXPECT_EQ(w.direction, 0);
        EXPECT_EQ(w.coefCompress, 0);
        EXPECT_EQ(w.length, 49 - 17);  // counted down from num_swb = 49 to the start band
        EXPECT_GE(w.order, 2);
        EXPECT_LE(w.order, 12);
        EXPECT_NE(w.coef[w.order - 1], 0);
        for (int m = 0; m < w.order; ++m) {
            EXPECT_GE(w.coef[m], -8);
            EXPECT_LE(w.coef[m], 7);
        }
        // Below the region nothing changes; inside, the decoder's view of the
        // coded coefficients undoes the filter.
        const int begin = l.psy->longBandStart[17];
        for (int k = 0; k < begin; ++k) ASSERT_EQ(y[k], x[k]) << k;
        float reflection[13] = {1.0f};
        for (int m = 1; m <= w.order; ++m) reflection[m] = tnsCoefficientValue(w.coef[m - 1]);
        std::vector<float> lpc(w.order + 1);
        tnsReflectionToLpc(w.order, reflection, lpc.data());
        // The region ends at TNS_MAX_BANDS (band 42), as decoders limit it.
        const int end = l.psy->longBandStart[42];
        for (int k = end; k < 1024; ++k) ASSERT_EQ(y[k], x[k]) << k;
        const std::vector<float> region(y.begin() + begin, y.begin() + end);
        const std::vector<double> back = unfilter(region, 0, lpc);
        double residual = 0, input = 0;
        for (int k = begin; k < end; ++k) {
            EXPECT_NEAR(back[k - begin], x[k], 0.5) << k;
            residual += double(y[k]) * y[k];
            input += double(x[k]) * x[k];
        }
        EXPECT_LT(residual, input / 4);
    }
    delete l.psy;
}

TEST(Tns, FlatNoiseLeavesTnsOff) {
    Layout l = layout(44100, 7);
    for (uint32_t seed = 60; seed < 65; ++seed) {
        std::vector<float> x = noise(seed, 1024, 1000.0f), y = x;
        const TnsInfo info = encode(y, l);
        EXPECT_EQ(info.tnsDataPresent, 0) << "seed " << seed;
        EXPECT_EQ(info.window[0].nFilt, 0);
        EXPECT_EQ(y, x);
    }
    delete l.psy;
}

// A first-order predictor passes the gain threshold but drops to order 1
// once the small higher coefficients are removed: no TNS.
TEST(Tns, SingleStrongCoefficientIsNotEnough) {
    Layout l = layout(44100, 7);
    const std::vector<float> e = noise(70, 1024, 100.0f);
    std::vector<float> x(1024);
    for (int i = 0; i < 1024; ++i) x[i] = e[i] + (i > 0 ? 0.9f * x[i - 1] : 0.0f);
    const int begin = l.psy->longBandStart[17];
    float reflection[13];
    EXPECT_GT(tnsLevinson(12, 1024 - begin, x.data() + begin, reflection, hostKernels().tns), 1.9f);
    std::vector<float> y = x;
    const TnsInfo info = encode(y, l);
    EXPECT_EQ(info.tnsDataPresent, 0);
    EXPECT_EQ(y, x);
    delete l.psy;
}

TEST(Tns, SilenceAboveStartBandLeavesTnsOff) {
    Layout l = layout(44100, 7);
    std::vector<float> x = clickSpectrum(500, 20000.0f, 3);
    for (int k = l.psy->longBandStart[17]; k < 1024; ++k) x[k] = 0.0f;
    std::vector<float> y = x;
    EXPECT_EQ(encode(y, l).tnsDataPresent, 0);
    EXPECT_EQ(y, x);
    delete l.psy;
}

// Through the encoder record: the channel's band starts, codedLongBands as
// the end of the region, and the channel's TnsInfo slot.
// A spectrum coded up to band 40 of 49: the filter stops at the coded bands,
// its length counts from the table's 49 bands as decoders read it.
TEST(Tns, FilterStopsAtCodedBands) {
    auto psy = std::make_unique<PsyModel>();
    psyInit(*psy, 48000);
    TnsConfig config{};
    tnsInit(config, 48000, 8, psy->longBandStart, 40);
    EXPECT_EQ(config.maxBands, 40);
    std::vector<float> spectrum = clickSpectrum(800, 20000.0f, 9);
    const std::vector<float> x = spectrum;
    TnsInfo info{};
    tnsEncodeLines(config, spectrum.data(), psy->longBandStart, 40, 49, config.startBand, info, hostKernels().tns);
    ASSERT_EQ(info.tnsDataPresent, 1);
    // Decoders count the length down from num_swb (49), so the region they
    // undo starts at the start band and ends at max_sfb (40).
    EXPECT_EQ(info.window[0].length, 49 - config.startBand);
    for (int k = psy->longBandStart[40]; k < 1024; ++k) ASSERT_EQ(spectrum[k], x[k]) << k;
}

}  // namespace
}  // namespace aacout
