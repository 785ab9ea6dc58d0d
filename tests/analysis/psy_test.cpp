// Psychoacoustic model: thresholds of silent and huge bands, spreading
// direction, pre-echo control across long, start, short and stop frames, and
// the grouping of short windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/psy.h"
#include "analysis/window_sequence.h"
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

float limited(float t, float previous) { return std::max(std::min(t, 2.0f * previous), 0.01f * t); }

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
    EXPECT_EQ(t[b + 2], std::max(psy->spreadUpLong[b + 2] * (psy->spreadUpLong[b + 1] * cap),
                                 psy->quietLong[b + 2]));
    EXPECT_EQ(t[b - 1], std::max(psy->spreadDownLong[b - 1] * cap, psy->quietLong[b - 1]));
    EXPECT_EQ(t[b - 2], std::max(psy->spreadDownLong[b - 2] * (psy->spreadDownLong[b - 1] * cap),
                                 psy->quietLong[b - 2]));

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

    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE);   // previous thresholds are 0
    for (int b = 0; b < n; ++b) EXPECT_EQ(t[b], 0.01f * u1[b]) << b;

    analyzeLong(*psy, x, ONLY_LONG_SEQUENCE);   // steady: not limited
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

// ------------------------------------------------------- band-energy kernels

// Band layouts for the kernels: every long and short table, and made-up ones
// whose neighbouring widths differ (four-band steps with tails of every
// length, the narrowest band in every position of a step) or that have fewer
// than four bands.
std::vector<std::vector<int32_t>> kernelLayouts() {
    std::vector<std::vector<int32_t>> layouts;
    for (const ScalefactorBandTable& table : SCALEFACTOR_BAND_TABLES) {
        std::vector<int32_t> start(MAX_LONG_BANDS + 1);
        bandStartsFromWidths(table.longWidth, table.longBandCount, start.data());
        start.resize(table.longBandCount + 1);
        layouts.push_back(start);
        start.assign(MAX_SHORT_BANDS + 1, 0);
        bandStartsFromWidths(table.shortWidth, table.shortBandCount, start.data());
        start.resize(table.shortBandCount + 1);
        layouts.push_back(start);
    }
    for (std::vector<int32_t> widths : {std::vector<int32_t>{4, 36, 8, 12, 60, 4, 4, 20, 16, 44, 8},
                                        std::vector<int32_t>{32, 16, 12, 4, 8, 8, 8, 4, 16, 24, 4, 28},
                                        std::vector<int32_t>{96}, std::vector<int32_t>{8, 4, 12},
                                        std::vector<int32_t>{}}) {
        std::vector<int32_t> start(widths.size() + 1, 0);
        bandStartsFromWidths(widths.data(), static_cast<int32_t>(widths.size()), start.data());
        layouts.push_back(start);
    }
    return layouts;
}

// Every vector form against the scalar references, bit for bit, on
// wide-range lines with zeros of both signs, at an offset into the lines
// (the spectra of short windows start at multiples of 128).
TEST(PsyKernels, BandEnergiesMatchScalar) {
    const PsyKernels& ref = scalarKernels().psy;
    const std::vector<std::vector<int32_t>> layouts = kernelLayouts();
    for (const KernelSet& set : kernelSets()) {
        for (size_t i = 0; i < layouts.size(); ++i) {
            const std::vector<int32_t>& start = layouts[i];
            const int32_t count = static_cast<int32_t>(start.size()) - 1;
            const std::vector<float> left = awkwardValues(128 + 1024, 40 + static_cast<uint32_t>(i));
            const std::vector<float> right = awkwardValues(128 + 1024, 80 + static_cast<uint32_t>(i));
            for (int32_t offset : {0, 128}) {
                float a[MAX_LONG_BANDS], b[MAX_LONG_BANDS], am[MAX_LONG_BANDS], as[MAX_LONG_BANDS];
                float bm[MAX_LONG_BANDS], bs[MAX_LONG_BANDS];
                ref.bandEnergies(left.data() + offset, start.data(), count, a);
                set.kernels.psy.bandEnergies(left.data() + offset, start.data(), count, b);
                ref.midSideEnergies(left.data() + offset, right.data() + offset, start.data(), count, am, as);
                set.kernels.psy.midSideEnergies(left.data() + offset, right.data() + offset, start.data(), count,
                                                bm, bs);
                EXPECT_TRUE(sameBits(a, b, count)) << set.name << " layout " << i << " offset " << offset;
                EXPECT_TRUE(sameBits(am, bm, count)) << set.name << " mid, layout " << i << " offset " << offset;
                EXPECT_TRUE(sameBits(as, bs, count)) << set.name << " side, layout " << i << " offset " << offset;
            }
        }
    }
}

// The mid/side choice per band against the scalar reference: awkward values
// (zeros of both signs give 0 / 0 and tell which of two equal thresholds the
// minimum takes; equal thresholds and energies give ties),
// every count of bands the tables give and the tails of four-band steps.
TEST(PsyKernels, DecideMidSideMatchesScalar) {
    const PsyKernels& ref = scalarKernels().psy;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t count : {0, 1, 3, 4, 5, 14, 49, 120}) {
            std::vector<float> in[6];
            for (int i = 0; i < 6; ++i) in[i] = awkwardValues(120, 300 + 10 * static_cast<uint32_t>(count) + i);
            for (int32_t k = 0; k < count; k += 3) {   // ties: equal thresholds, mid/side costs equal to left/right
                in[1][k] = in[0][k];
                in[4][k] = in[2][k];
                in[5][k] = in[3][k];
            }
            for (int32_t k = 1; k < count; k += 3) {   // min(+0, -0) is the first: +0, and mid/side wins
                in[0][k] = 0.0f;
                in[1][k] = -0.0f;
                for (int i = 2; i < 6; ++i) in[i][k] = 1.0f;
            }
            std::vector<float> a[4], b[4];
            for (int i = 0; i < 4; ++i) a[i] = b[i] = in[i];
            int32_t usedA[120], usedB[120];
            std::fill(usedA, usedA + 120, -1);
            std::fill(usedB, usedB + 120, -1);
            ref.decideMidSide(a[0].data(), a[1].data(), a[2].data(), a[3].data(), in[4].data(), in[5].data(), count,
                              usedA);
            set.kernels.psy.decideMidSide(b[0].data(), b[1].data(), b[2].data(), b[3].data(), in[4].data(),
                                          in[5].data(), count, usedB);
            EXPECT_TRUE(std::equal(usedA, usedA + 120, usedB)) << set.name << " count " << count;
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(sameBits(a[i].data(), b[i].data(), 120)) << set.name << " count " << count << " array " << i;
        }
    }
}

// The rotation of a run of bands into mid and side lines, every run length
// that bands give (multiples of four, vector bodies and tails) and beyond.
TEST(PsyKernels, RotateMidSideMatchesScalar) {
    const PsyKernels& ref = scalarKernels().psy;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t count : {0, 4, 8, 12, 20, 28, 96, 1020, 1024}) {
            std::vector<float> la = awkwardValues(1024, 90 + static_cast<uint32_t>(count));
            std::vector<float> ra = awkwardValues(1024, 190 + static_cast<uint32_t>(count));
            std::vector<float> lb = la, rb = ra;
            ref.rotateMidSide(la.data(), ra.data(), count);
            set.kernels.psy.rotateMidSide(lb.data(), rb.data(), count);
            EXPECT_TRUE(sameBits(la.data(), lb.data(), 1024)) << set.name << " count " << count;
            EXPECT_TRUE(sameBits(ra.data(), rb.data(), 1024)) << set.name << " count " << count;
        }
    }
}

// The scalar reference sums each band line by line in ascending order: a
// band whose first line is huge and whose other lines are small keeps the
// rounding of that order (a reordered sum would differ).
TEST(PsyKernels, BandSumsRunInLineOrder) {
    const int32_t start[3] = {0, 32, 64};
    std::vector<float> lines(64, 1.0f), right(64, 0.0f);
    lines[0] = 4096.0f;   // 2^24: adding 1 is lost, adding the ones first would not be
    for (const KernelSet& set : kernelSets()) {
        float energy[2], mid[2], side[2];
        set.kernels.psy.bandEnergies(lines.data(), start, 2, energy);
        EXPECT_EQ(energy[0], 16777216.0f) << set.name;
        EXPECT_EQ(energy[1], 32.0f) << set.name;
        set.kernels.psy.midSideEnergies(lines.data(), right.data(), start, 2, mid, side);
        EXPECT_EQ(mid[0], 4194304.0f) << set.name;   // (4096 / 2)^2 + 31 x 0.25, each quarter lost
        EXPECT_EQ(side[1], 8.0f) << set.name;
    }
}

}  // namespace
}  // namespace aacout
