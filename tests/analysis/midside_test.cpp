// Mid/side stereo: mid and side energies against a direct sum, the per-band
// decision rule with its mode, and whole-pair cases (identical, inverted).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/midside.h"
#include "analysis/psy.h"
#include "common/window_sequence.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// Feeds noise and hand-set band values to the mid/side code and checks the energies, the per-band
// choice and the rewritten spectra. A pair takes two neighbouring channels of the model: the first
// holds left and later mid, the second right and later side. computeMsEnergies fills the mid/side
// energies from the spectra; msDecide then weighs them against the left/right energies and
// thresholds, and overwrites the chosen bands in place. Tests therefore keep copies of the input
// wherever they check the spectra against it.
std::vector<float> noise(uint32_t seed, float scale) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(1024);
    for (float& x : v) x = dist(rng);
    return v;
}

// The caller owns the model and must delete it. The tests here use only EXPECT checks, which do
// not return early, so a failure still reaches the delete; an ASSERT would skip it.
PsyModel* newModel(int32_t rate = 48000) {
    PsyModel* psy = new PsyModel{};
    psyInit(*psy, rate);
    return psy;
}

// A sign of 1 gives the mid energy and -1 the side energy, over the half-open line range from
// begin to end. The factor 0.5 is applied before squaring, so lines of 3 and 1 give 4 for mid and
// 1 for side.
double bandEnergy(const std::vector<float>& a, const std::vector<float>& b, double sign, int begin, int end) {
    double e = 0;
    for (int k = begin; k < end; ++k) {
        const double v = (double(a[k]) + sign * b[k]) * 0.5;
        e += v * v;
    }
    return e;
}

TEST(MidSide, EnergiesMatchDirectSumsLongAndShort) {
    PsyModel* psy = newModel();
    const std::vector<float> l = noise(1, 100.0f), r = noise(2, 80.0f);
    computeMsEnergies(*psy, l.data(), r.data(), 1, 0, 1, hostKernels().psy);
    for (int b = 0; b < psy->table.longBandCount; ++b) {
        const int lo = psy->longBandStart[b], hi = psy->longBandStart[b + 1];
        const double m = bandEnergy(l, r, 1, lo, hi), s = bandEnergy(l, r, -1, lo, hi);
        EXPECT_NEAR(psy->channel[1].msEnergy[b], m, 1e-5 * m) << b;
        EXPECT_NEAR(psy->channel[2].msEnergy[b], s, 1e-5 * s) << b;
    }
    computeMsEnergies(*psy, l.data(), r.data(), 0, 1, 3, hostKernels().psy);
    for (int w = 0; w < 8; ++w) {
        for (int b = 0; b < psy->table.shortBandCount; ++b) {
            const int lo = 128 * w + psy->shortBandStart[b], hi = 128 * w + psy->shortBandStart[b + 1];
            const double m = bandEnergy(l, r, 1, lo, hi), s = bandEnergy(l, r, -1, lo, hi);
            EXPECT_NEAR(psy->channel[3].shortMsEnergy[w][b], m, 1e-5 * m) << w << " " << b;
            EXPECT_NEAR(psy->channel[4].shortMsEnergy[w][b], s, 1e-5 * s) << w << " " << b;
        }
    }
    delete psy;
}

// One band of a hand-set pair: thresholds, energies and mid/side energies.
struct DecisionCase {
    const char* name;
    // nrgM and nrgS are set by hand and need not match the spectrum used in the test, since
    // msDecide is given them as stored energies.
    float thrL, thrR, nrgL, nrgR, nrgM, nrgS;
    int expected;
};

// Each factor is threshold / max(energy, threshold), and mid/side uses the smaller threshold
// twice; the larger product wins. Uncorrelated at equal levels: left/right gives 1e-5 * 1e-5 =
// 1e-10, mid/side (2e-5)^2 = 4e-10, so mid/side is chosen. At 20 dB apart left/right gives 1e-5 *
// 1e-3 = 1e-8 against about 1.6e-9, so the band stays left/right.
const DecisionCase DECISION_CASES[] = {
    {"silent in both channels", 5, 7, 0, 0, 0, 0, 1},
    {"left loud, right silent", 10, 10, 1e6f, 0, 2.5e5f, 2.5e5f, 0},
    {"correlated: small side", 10, 10, 1e6f, 1e6f, 1e6f, 1.0f, 1},
    {"uncorrelated, equal levels", 10, 10, 1e6f, 1e6f, 5e5f, 5e5f, 1},
    {"uncorrelated, 20 dB apart", 10, 10, 1e6f, 1e4f, 2.525e5f, 2.525e5f, 0},
    // pLR = (1/2)(1/2) = 1/4 and pMS = 1 * (1/4): a tie chooses mid/side.
    {"tie", 4, 4, 8, 8, 4, 16, 1},
};

TEST(MidSide, DecisionRulePerBandAndMode) {
    PsyModel* psy = newModel();
    const int n = sizeof(DECISION_CASES) / sizeof(DECISION_CASES[0]);
    // Needs n + 1 entries, so eight slots allow at most seven cases. Each band is four lines wide.
    int32_t bandStart[8];
    for (int k = 0; k <= n; ++k) bandStart[k] = 4 * k;
    std::vector<float> l = noise(3, 10.0f), r = noise(4, 10.0f);
    const std::vector<float> l0 = l, r0 = r;
    PsyChannel& a = psy->channel[0];
    PsyChannel& b = psy->channel[1];
    for (int k = 0; k < n; ++k) {
        const DecisionCase& c = DECISION_CASES[k];
        a.bandThreshold[k] = c.thrL, b.bandThreshold[k] = c.thrR;
        a.bandEnergy[k] = c.nrgL, b.bandEnergy[k] = c.nrgR;
        a.msEnergy[k] = c.nrgM, b.msEnergy[k] = c.nrgS;
    }
    MsInfo info{};
    msDecide(*psy, l.data(), r.data(), info, n, bandStart, 0, hostKernels().psy);
    // Mode 1 means the bands disagree, so the case table must keep both outcomes for this check to
    // hold.
    EXPECT_EQ(info.msMaskPresent, 1);
    for (int k = 0; k < n; ++k) {
        const DecisionCase& c = DECISION_CASES[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info.msUsed[k], c.expected);
        // A mid/side band gives both channels the smaller threshold: the silent case turns 5 and 7
        // into 5 and 5. Unchosen bands keep their own values.
        const float minThr = std::min(c.thrL, c.thrR);
        EXPECT_EQ(a.bandThreshold[k], c.expected ? minThr : c.thrL);
        EXPECT_EQ(b.bandThreshold[k], c.expected ? minThr : c.thrR);
        EXPECT_EQ(a.bandEnergy[k], c.expected ? c.nrgM : c.nrgL);
        EXPECT_EQ(b.bandEnergy[k], c.expected ? c.nrgS : c.nrgR);
        for (int j = bandStart[k]; j < bandStart[k + 1]; ++j) {
            // Exact comparison works because halving adds no rounding at these levels; only the
            // sum or difference is rounded, once.
            EXPECT_EQ(l[j], c.expected ? (l0[j] + r0[j]) * 0.5f : l0[j]);
            EXPECT_EQ(r[j], c.expected ? (l0[j] - r0[j]) * 0.5f : r0[j]);
        }
    }
    // Lines past the last band must stay untouched.
    for (int j = bandStart[n]; j < 1024; ++j) EXPECT_EQ(l[j], l0[j]) << j;

    delete psy;
}

// A single band: mode 2 when it chooses mid/side, else mode 0.
TEST(MidSide, SingleBandModes) {
    PsyModel* psy = newModel();
    const int32_t bandStart[2] = {0, 4};
    for (const DecisionCase& c : DECISION_CASES) {
        SCOPED_TRACE(c.name);
        PsyChannel& a = psy->channel[4];
        PsyChannel& b = psy->channel[5];
        // msDecide may overwrite thresholds and energies, so they are set again for each case.
        a.bandThreshold[0] = c.thrL, b.bandThreshold[0] = c.thrR;
        a.bandEnergy[0] = c.nrgL, b.bandEnergy[0] = c.nrgR;
        a.msEnergy[0] = c.nrgM, b.msEnergy[0] = c.nrgS;
        std::vector<float> l(1024, 1.0f), r(1024, 3.0f);
        MsInfo info{};
        msDecide(*psy, l.data(), r.data(), info, 1, bandStart, 4, hostKernels().psy);
        EXPECT_EQ(info.msMaskPresent, c.expected ? 2 : 0);
        EXPECT_EQ(info.msUsed[0], c.expected);
        // info starts zeroed, so this shows that nothing is marked beyond the one band passed in.
        EXPECT_EQ(info.msUsed[1], 0);
    }
    delete psy;
}

// A whole long frame through the model, mid/side energies and decision.
MsInfo decidePair(PsyModel& psy, std::vector<float>& l, std::vector<float>& r) {
    psyAnalyzeChannel(psy, l.data(), 1, 0, ONLY_LONG_SEQUENCE, 1, hostKernels().psy);
    psyAnalyzeChannel(psy, r.data(), 1, 0, ONLY_LONG_SEQUENCE, 2, hostKernels().psy);
    computeMsEnergies(psy, l.data(), r.data(), 1, 0, 1, hostKernels().psy);
    MsInfo info{};
    // Must come last: it replaces l and r with mid and side in the chosen bands, and the steps
    // above need the original spectra. The thresholds and energies it reads come from those steps.
    msDecide(psy, l.data(), r.data(), info, psy.table.longBandCount, psy.longBandStart, 1, hostKernels().psy);
    return info;
}

// With no side energy its factor is 1, so mid/side gives thr/nrg, never below the left/right
// product (thr/nrg)^2. Mid equals the old left exactly, as (x + x) / 2 = x.
TEST(MidSide, IdenticalChannelsUseMidSideEverywhereWithZeroSide) {
    PsyModel* psy = newModel();
    std::vector<float> l = noise(5, 200.0f), r = l;
    const std::vector<float> l0 = l;
    const MsInfo info = decidePair(*psy, l, r);
    EXPECT_EQ(info.msMaskPresent, 2);
    for (int k = 0; k < psy->table.longBandCount; ++k) {
        EXPECT_EQ(info.msUsed[k], 1) << k;
        EXPECT_EQ(psy->channel[2].bandEnergy[k], 0.0f) << k;
        EXPECT_EQ(psy->channel[1].bandThreshold[k], psy->channel[2].bandThreshold[k]) << k;
    }
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, std::vector<float>(1024, 0.0f));
    delete psy;
}

// Here mid cancels to zero and side is (x - (-x)) / 2 = x, so the right buffer ends up holding the
// original left signal.
TEST(MidSide, InvertedChannelsMoveEverythingToSide) {
    PsyModel* psy = newModel(32000);
    std::vector<float> l = noise(6, 200.0f), r = l;
    for (float& v : r) v = -v;
    const std::vector<float> l0 = l;
    const MsInfo info = decidePair(*psy, l, r);
    EXPECT_EQ(info.msMaskPresent, 2);
    for (int k = 0; k < psy->table.longBandCount; ++k) EXPECT_EQ(psy->channel[1].bandEnergy[k], 0.0f) << k;
    EXPECT_EQ(l, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(r, l0);
    delete psy;
}

// Silent bands in both channels choose mid/side even when the rest of the
// frame (independent noise, one channel much louder) stays left/right.
TEST(MidSide, SilentBandsChooseMidSideInAMixedFrame) {
    PsyModel* psy = newModel();
    std::vector<float> l = noise(7, 300.0f), r = noise(8, 3.0f);
    // Bands 30 and up are silenced, so the model's long table must have more than 30 bands.
    const int silentFrom = psy->longBandStart[30];
    for (int k = silentFrom; k < 1024; ++k) l[k] = r[k] = 0.0f;
    const MsInfo info = decidePair(*psy, l, r);
    EXPECT_EQ(info.msMaskPresent, 1);
    for (int k = 30; k < psy->table.longBandCount; ++k) EXPECT_EQ(info.msUsed[k], 1) << k;
    int lrBands = 0;
    for (int k = 0; k < 30; ++k) lrBands += info.msUsed[k] == 0;
    // Mid and side each carry about a quarter of the loud channel's energy, which favours
    // left/right. The bound still lets up to nine of the 30 noisy bands choose mid/side.
    EXPECT_GT(lrBands, 20);
    delete psy;
}

}  // namespace
}  // namespace aacout
