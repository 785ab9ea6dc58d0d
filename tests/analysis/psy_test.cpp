// Psychoacoustic model: thresholds of silent and huge bands, spreading
// direction, pre-echo control across long, start, short and stop frames, and
// the grouping of short windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/psy.h"
#include "common/window_sequence.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

constexpr int32_t RATE = 44100;

std::vector<float> noise(uint32_t seed, float scale) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(1024);
    for (float& x : v) x = dist(rng);
    return v;
}

std::vector<float> scaled(std::vector<float> v, float factor) {
    for (float& x : v) x *= factor;
    return v;
}

// Eight identical short windows.
std::vector<float> repeatedWindows(uint32_t seed, float scale) {
    std::vector<float> one = noise(seed, scale);
    std::vector<float> v(1024);
    for (int w = 0; w < 8; ++w) std::copy(one.begin(), one.begin() + 128, v.begin() + 128 * w);
    return v;
}

PsyModel* newModel() {
    PsyModel* psy = new PsyModel{};
    psyInit(*psy, RATE);
    return psy;
}

void analyzeLong(PsyModel& psy, const std::vector<float>& x, int32_t sequence, int channel = 0) {
    psyAnalyzeChannel(psy, x.data(), 1, 0, sequence, channel, hostKernels().psy);
}

void analyzeShort(PsyModel& psy, const std::vector<float>& x, int channel = 0) {
    psyAnalyzeChannel(psy, x.data(), 0, 1, EIGHT_SHORT_SEQUENCE, channel, hostKernels().psy);
}

// Long thresholds without pre-echo limit (a stop frame on a fresh model).
std::vector<float> unlimitedLong(const std::vector<float>& x) {
    PsyModel* psy = newModel();
    analyzeLong(*psy, x, LONG_STOP_SEQUENCE);
    const float* t = psy->channel[0].bandThreshold;
    std::vector<float> out(t, t + psy->table.longBandCount);
    delete psy;
    return out;
}

// Window-0 short thresholds without pre-echo limit (after a start frame).
std::vector<float> unlimitedShort(const std::vector<float>& x) {
    PsyModel* psy = newModel();
    analyzeLong(*psy, std::vector<float>(1024), LONG_START_SEQUENCE);
    analyzeShort(*psy, x);
    const float* t = psy->channel[0].shortThreshold[0];
    std::vector<float> out(t, t + psy->table.shortBandCount);
    delete psy;
    return out;
}

float limited(float t, float previous) {
    return std::max(std::min(t, 2.0f * previous), 0.01f * t);
}

TEST(Psy, SilentFrameHasZeroEnergyAndThresholdInQuiet) {
    PsyModel* psy = newModel();
    analyzeLong(*psy, std::vector<float>(1024), LONG_STOP_SEQUENCE, 3);
    for (int b = 0; b < psy->table.longBandCount; ++b) {
        EXPECT_EQ(psy->channel[3].bandEnergy[b], 0.0f);
        EXPECT_EQ(psy->channel[3].bandThreshold[b], psy->quietLong[b]);
    }
    delete psy;
}

TEST(Psy, BandEnergyIsSumOfSquares) {
    PsyModel* psy = newModel();
    std::vector<float> x = noise(7, 100.0f);
    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE);
    for (int b = 0; b < psy->table.longBandCount; ++b) {
        double e = 0;
        for (int k = psy->longBandStart[b]; k < psy->longBandStart[b + 1]; ++k) e += double(x[k]) * x[k];
        EXPECT_NEAR(psy->channel[0].bandEnergy[b], e, 1e-5 * e) << b;
    }
    delete psy;
}

// A huge band is capped (1e9 long, 1.5625e7 short) and spreads upward with
// upFactor and downward with downFactor, one band at a time.
TEST(Psy, HugeBandIsCappedAndSpreadsToNeighbours) {
    PsyModel* psy = newModel();
    const int b = 20;
    std::vector<float> x(1024);
    x[psy->longBandStart[b]] = 1e7f;
    analyzeLong(*psy, x, LONG_STOP_SEQUENCE);
    const float* t = psy->channel[0].bandThreshold;
    const float cap = 1e9f;
    EXPECT_EQ(t[b], cap);
    EXPECT_EQ(t[b + 1], std::max(psy->spreadUpLong[b + 1] * cap, psy->quietLong[b + 1]));
    EXPECT_EQ(t[b + 2], std::max(psy->spreadUpLong[b + 2] * (psy->spreadUpLong[b + 1] * cap), psy->quietLong[b + 2]));
    EXPECT_EQ(t[b - 1], std::max(psy->spreadDownLong[b - 1] * cap, psy->quietLong[b - 1]));
    EXPECT_EQ(t[b - 2],
              std::max(psy->spreadDownLong[b - 2] * (psy->spreadDownLong[b - 1] * cap), psy->quietLong[b - 2]));

    // Short window 0 after a start frame: no pre-echo limit applies.
    const int s = 6;
    std::vector<float> y(1024);
    y[psy->shortBandStart[s]] = 1e7f;
    analyzeLong(*psy, std::vector<float>(1024), LONG_START_SEQUENCE);
    analyzeShort(*psy, y);
    const float* u = psy->channel[0].shortThreshold[0];
    EXPECT_EQ(u[s], 1.5625e7f);
    EXPECT_EQ(u[s + 1], std::max(psy->spreadUpShort[s + 1] * 1.5625e7f, psy->quietShort[s + 1]));
    EXPECT_EQ(u[s - 1], std::max(psy->spreadDownShort[s - 1] * 1.5625e7f, psy->quietShort[s - 1]));
    EXPECT_EQ(psy->channel[0].shortEnergy[0][s], 1e14f);
    delete psy;
}

// The pre-echo limit through a sequence of frames: the first frame keeps 1 %,
// a steady signal is untouched, a rise is cut to twice the previous threshold,
// a stop frame is never cut, and a start frame is cut but releases the first
// short window after it.
TEST(Psy, PreEchoLimitAcrossLongStartShortStop) {
    PsyModel* psy = newModel();
    const int n = psy->table.longBandCount;
    const int ns = psy->table.shortBandCount;
    const float* t = psy->channel[0].bandThreshold;
    const std::vector<float> x = noise(11, 300.0f);
    const std::vector<float> u1 = unlimitedLong(x);
    const std::vector<float> u10 = unlimitedLong(scaled(x, 10.0f));
    const std::vector<float> u100 = unlimitedLong(scaled(x, 100.0f));
    const std::vector<float> u1000 = unlimitedLong(scaled(x, 1000.0f));

    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE);  // previous thresholds are 0
    for (int b = 0; b < n; ++b) EXPECT_EQ(t[b], 0.01f * u1[b]) << b;

    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE);  // steady: not limited
    for (int b = 0; b < n; ++b) EXPECT_EQ(t[b], u1[b]) << b;

    analyzeLong(*psy, scaled(x, 10.0f), ONLY_LONG_SEQUENCE);
    int cut = 0;
    for (int b = 0; b < n; ++b) {
        EXPECT_EQ(t[b], limited(u10[b], u1[b])) << b;
        cut += t[b] < u10[b];
    }
    EXPECT_GT(cut, n / 2);

    analyzeLong(*psy, scaled(x, 100.0f), LONG_STOP_SEQUENCE);
    for (int b = 0; b < n; ++b) EXPECT_EQ(t[b], u100[b]) << b;

    analyzeLong(*psy, scaled(x, 1000.0f), LONG_START_SEQUENCE);
    for (int b = 0; b < n; ++b) EXPECT_EQ(t[b], limited(u1000[b], u100[b])) << b;

    // Short frames: window 0 after the start frame is free; the windows carry
    // their thresholds from one to the next.
    const std::vector<float> y = repeatedWindows(13, 300.0f);
    const std::vector<float> s1 = unlimitedShort(y);
    const std::vector<float> s10 = unlimitedShort(scaled(y, 10.0f));
    analyzeShort(*psy, y);
    for (int w = 0; w < 8; ++w)
        for (int b = 0; b < ns; ++b) EXPECT_EQ(psy->channel[0].shortThreshold[w][b], s1[b]) << w << " " << b;
    analyzeShort(*psy, scaled(y, 10.0f));
    cut = 0;
    for (int b = 0; b < ns; ++b) {
        EXPECT_EQ(psy->channel[0].shortThreshold[0][b], limited(s10[b], s1[b])) << b;
        cut += psy->channel[0].shortThreshold[0][b] < s10[b];
        for (int w = 1; w < 8; ++w) EXPECT_EQ(psy->channel[0].shortThreshold[w][b], s10[b]) << w << " " << b;
    }
    EXPECT_GT(cut, ns / 2);
    delete psy;
}

TEST(Psy, ChannelsKeepSeparatePreEchoState) {
    PsyModel* psy = newModel();
    const std::vector<float> x = noise(5, 300.0f);
    const std::vector<float> u = unlimitedLong(x);
    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE, 1);
    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE, 1);
    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE, 2);
    for (int b = 0; b < psy->table.longBandCount; ++b) {
        EXPECT_EQ(psy->channel[1].bandThreshold[b], u[b]);
        EXPECT_EQ(psy->channel[2].bandThreshold[b], 0.01f * u[b]);
    }
    delete psy;
}

// Fills the per-window values of a channel from a short analysis plus
// distinct mid/side energies.
void prepareShort(PsyModel& psy, const std::vector<float>& x) {
    analyzeShort(psy, x);
    for (int w = 0; w < 8; ++w)
        for (int b = 0; b < MAX_SHORT_BANDS; ++b) psy.channel[0].shortMsEnergy[w][b] = float(100 * w + b);
}

TEST(Psy, OneGroupOfEightInterleavesWindowsPerBand) {
    PsyModel* psy = newModel();
    const int n = psy->table.shortBandCount;
    const std::vector<float> x = noise(21, 50.0f);
    prepareShort(*psy, x);
    const PsyChannel before = psy->channel[0];
    std::vector<float> spectrum = x;
    int32_t bandStart[128] = {};
    const int32_t lengths[8] = {8};
    groupShortWindows(*psy, bandStart, psy->shortBandStart, n, lengths, 1, spectrum.data(), 0);

    for (int b = 0; b <= n; ++b) EXPECT_EQ(bandStart[b], 8 * psy->shortBandStart[b]) << b;
    for (int b = 0; b < n; ++b) {
        const int width = psy->shortBandStart[b + 1] - psy->shortBandStart[b];
        for (int w = 0; w < 8; ++w)
            for (int k = 0; k < width; ++k)
                ASSERT_EQ(spectrum[bandStart[b] + w * width + k], x[128 * w + psy->shortBandStart[b] + k]);
        float e = 0, t = 0, m = 0;
        for (int w = 0; w < 8; ++w) {
            e += before.shortEnergy[w][b];
            t += before.shortThreshold[w][b];
            m += before.shortMsEnergy[w][b];
        }
        EXPECT_EQ(psy->channel[0].bandEnergy[b], e);
        EXPECT_EQ(psy->channel[0].bandThreshold[b], t);
        EXPECT_EQ(psy->channel[0].msEnergy[b], m);
    }
    delete psy;
}

// Three groups (3, 1, 4 windows) with the top two bands not coded: the lines
// of the dropped bands vanish and the tail of the spectrum is zero.
TEST(Psy, UnequalGroupsWithFewerCodedBands) {
    PsyModel* psy = newModel();
    const int n = psy->table.shortBandCount - 2;
    const int32_t* off = psy->shortBandStart;
    const std::vector<float> x = noise(22, 50.0f);
    prepareShort(*psy, x);
    const PsyChannel before = psy->channel[0];
    std::vector<float> spectrum = x;
    int32_t bandStart[128] = {};
    const int32_t lengths[8] = {3, 1, 4};
    groupShortWindows(*psy, bandStart, off, n, lengths, 3, spectrum.data(), 0);

    std::vector<float> expected;
    int first = 0;
    for (int g = 0; g < 3; ++g) {
        for (int b = 0; b < n; ++b) {
            const int k = g * n + b;
            EXPECT_EQ(bandStart[k + 1] - bandStart[k], (off[b + 1] - off[b]) * lengths[g]) << k;
            EXPECT_EQ(bandStart[k], int(expected.size())) << k;
            float e = 0, t = 0, m = 0;
            for (int w = first; w < first + lengths[g]; ++w) {
                for (int j = off[b]; j < off[b + 1]; ++j) expected.push_back(x[128 * w + j]);
                e += before.shortEnergy[w][b];
                t += before.shortThreshold[w][b];
                m += before.shortMsEnergy[w][b];
            }
            EXPECT_EQ(psy->channel[0].bandEnergy[k], e) << k;
            EXPECT_EQ(psy->channel[0].bandThreshold[k], t) << k;
            EXPECT_EQ(psy->channel[0].msEnergy[k], m) << k;
        }
        first += lengths[g];
    }
    EXPECT_EQ(bandStart[3 * n], 8 * off[n]);
    expected.resize(1024, 0.0f);
    EXPECT_EQ(spectrum, expected);
    delete psy;
}

}  // namespace
}  // namespace aacout
