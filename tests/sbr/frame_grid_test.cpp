// SBR transient detector, frame class state machine and frame grids.
#include "sbr/frame_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sbr/fixfix_decision.h"
#include "sbr/grid_walk.h"

namespace aacout {
namespace {

// Tests SBR frame grids from single calls up to whole frame sequences. Hand-placed transients or
// synthetic energy rows go in, and the resulting borders, resolutions, widths and classes are
// compared with worked values or with general rules. A grid state carries over: borders left
// beyond slot 16 return in the next frame 16 slots lower, so build calls on one state must run in
// frame order. The detector passes positions to the grid builder through the transient state, and
// the builder answers with the number consumed, which the next detector call drops. Sequences and
// cases therefore begin from a fresh or copied state.
SbrGridState freshGrid() {
    SbrGridState g;
    // The clear has to come before the reset; the other way round it would wipe whatever starting
    // values resetSbrGrid puts in.
    std::memset(&g, 0, sizeof g);
    resetSbrGrid(g);
    return g;
}

// The caller gives the count instead of relying on numEnv, so a test can also look at entries
// behind the last border in use. Asking for 5 entries of a one-envelope grid shows 0, 16, then the
// look-ahead borders 18 and 22, then the -1 that marks an empty entry.
std::vector<int32_t> borders(const SbrFrameInfo& f, int32_t count) {
    return std::vector<int32_t>(f.borders, f.borders + count);
}

std::vector<int32_t> freqRes(const SbrFrameInfo& f) {
    return std::vector<int32_t>(f.freqRes, f.freqRes + f.numEnv);
}

// One more border than noise envelopes: 0, 8, 16 bounds two noise envelopes.
std::vector<int32_t> noiseBorders(const SbrFrameInfo& f) {
    return std::vector<int32_t>(f.noiseBorders, f.noiseBorders + f.numNoiseEnv + 1);
}

// Stores one transient at position t as detectTransients would leave it.
void placeTransient(SbrTransientState& ts, int32_t t, int32_t loud) {
    ts.positions[0] = t;
    ts.loud[0] = loud;
    // Entries after index 0 keep what they held. A test that needs more transients writes them
    // itself and raises the count afterwards.
    ts.count = 1;
    // Positions 16 to 19 lie behind the 16-slot frame but still raise the flag, because the frame
    // looks four slots ahead. Negative positions raise it as well.
    ts.transientFlag = t < 20 ? 1 : 0;
}

// Expected result of one FIXVAR build from a fresh state. The first border is fixed at 0 and the
// last is 16 + varBord1. rel1 holds envelope widths read backwards from that last border, and the
// first envelope is left out because it follows from the rest. For t = 5 the end is 17, and 17 - 6
// = 11, 11 - 4 = 7, 7 - 2 = 5 gives the inner borders.
struct FixvarCase {
    int32_t t, loud;
    std::vector<int32_t> borders, freqRes;
    int32_t varBord1;
    std::vector<int32_t> rel1, noise;
};

TEST(SbrFrameGrid, FixvarGridsFromFreshState) {
    // The transient slot becomes a border, followed by a 2-slot attack envelope and, where there
    // is room, a 4-slot one: 5, 7, 11 or 13, 15, 19. In the two rows for slot 0 loudness changes
    // nothing but the third resolution. At slot 16 the attack lies wholly in the next frame, which
    // leaves one envelope and no widths.
    const std::vector<FixvarCase> cases = {
        {0, 0, {0, 2, 6, 8, 16}, {0, 0, 0, -1}, 0, {8, 2, 4}, {0, 8, 16}},
        {0, 1, {0, 2, 6, 8, 16}, {0, 0, 1, -1}, 0, {8, 2, 4}, {0, 8, 16}},
        {5, 0, {0, 5, 7, 11, 17}, {0, 0, 0, 0}, 1, {6, 4, 2}, {0, 11, 17}},
        {8, 1, {0, 8, 10, 14, 16}, {0, 0, 0, 1}, 0, {2, 4, 2}, {0, 14, 16}},
        {13, 1, {0, 13, 15, 19}, {0, 0, 0}, 3, {4, 2}, {0, 15, 19}},
        {16, 1, {0, 16}, {0}, 0, {}, {0, 16}},
    };
    for (const FixvarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << " loud=" << c.loud);
        // Each case needs its own state, since borders carried over from the previous case would
        // otherwise enter this grid.
        SbrGridState g = freshGrid();
        placeTransient(g.transient, c.t, c.loud);
        buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
        const int32_t n = static_cast<int32_t>(c.borders.size()) - 1;
        EXPECT_EQ(g.frame.numEnv, n);
        EXPECT_EQ(borders(g.frame, n + 1), c.borders);
        EXPECT_EQ(freqRes(g.frame), c.freqRes);
        EXPECT_EQ(g.values.varBord1, c.varBord1);
        EXPECT_EQ(g.values.numRel1, static_cast<int32_t>(c.rel1.size()));
        // The length comes from the expected list, so a wrong numRel1 is reported by the check
        // before this one and does not change how much is read here. For slot 16 both sides are
        // empty.
        EXPECT_EQ(std::vector<int32_t>(g.values.rel1, g.values.rel1 + c.rel1.size()), c.rel1);
        EXPECT_EQ(noiseBorders(g.frame), c.noise);
        EXPECT_EQ(g.values.pointer, 1);
        EXPECT_EQ(g.transient.consumed, 1);
    }
}

TEST(SbrFrameGrid, LateLoudTransientLeavesLookaheadBordersForNextFrame) {
    SbrGridState g = freshGrid();
    placeTransient(g.transient, 16, 1);
    buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
    EXPECT_EQ(borders(g.frame, 5), (std::vector<int32_t>{0, 16, 18, 22, -1}));

    // Next frame without a transient: VARFIX starts where the FIXVAR grid
    // ended (16, now 0) with the attack envelope 0..2, carries 18 and 22 back
    // as 2 and 6 and fills the rest with envelopes of at most 8 slots.
    g.transient.positions[0] = -1;
    // Only the transient is taken away. The values and the carried borders stay in g, because the
    // VARFIX grid is built from them.
    g.transient.count = 0;
    buildVariableGrid(g.values, g.transient, SBR_CLASS_VARFIX, g.frame);
    EXPECT_EQ(g.frame.numEnv, 4);
    EXPECT_EQ(borders(g.frame, 6), (std::vector<int32_t>{0, 2, 6, 8, 16, -1}));
    EXPECT_EQ(freqRes(g.frame), (std::vector<int32_t>{0, 0, 1, -1}));
    EXPECT_EQ(g.values.varBord0, 0);
    // Leading widths run forward from the first border: 0 + 2 = 2, 2 + 4 = 6, 6 + 2 = 8. The last
    // envelope, 8..16, follows from the fixed end, so four envelopes need three widths. The border
    // at 8 exists because 6..16 would be 10 slots long, over the limit of 8.
    EXPECT_EQ(g.values.numRel0, 3);
    EXPECT_EQ(std::vector<int32_t>(g.values.rel0, g.values.rel0 + 3), (std::vector<int32_t>{2, 4, 2}));
    EXPECT_EQ(noiseBorders(g.frame), (std::vector<int32_t>{0, 8, 16}));
    // The FIXVAR build for slot 16 leaves 1 here, as the table test shows, so a build without a
    // transient has to write the 0 itself. A leftover 1 would make the next detector call drop a
    // transient that no grid has used.
    EXPECT_EQ(g.transient.consumed, 0);
}

// A loud transient at 17 ends its FIXVAR frame at 17; the VARVAR frame after
// it (transient at 8) starts at 1 with the attack envelope 1..3.
TEST(SbrFrameGrid, VarvarStartsWhereTheLateTransientFrameEnded) {
    SbrGridState g = freshGrid();
    placeTransient(g.transient, 17, 1);
    buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
    ASSERT_EQ(borders(g.frame, 5), (std::vector<int32_t>{0, 17, 19, 23, -1}));
    ASSERT_EQ(g.frame.numEnv, 1);

    // Same state as before: the borders 17, 19 and 23 that the first build left behind turn into
    // 1, 3 and 7 of this frame.
    placeTransient(g.transient, 8, 0);
    buildVariableGrid(g.values, g.transient, SBR_CLASS_VARVAR, g.frame);
    // The carried borders 1, 3, 7 meet the new attack 8..10. Two leading widths (2, 4) reach from
    // 1 to 7, two trailing widths (6, 2) reach back from 16 to 8, and the one-slot envelope 7..8
    // between them is implied. That makes 2 + 2 + 1 = 5 envelopes.
    EXPECT_EQ(borders(g.frame, 7), (std::vector<int32_t>{1, 3, 7, 8, 10, 16, -1}));
    EXPECT_EQ(freqRes(g.frame), (std::vector<int32_t>{0, 0, 1, 0, 0}));
    EXPECT_EQ(g.values.varBord0, 1);
    EXPECT_EQ(g.values.numRel0, 2);
    EXPECT_EQ(g.values.varBord1, 0);
    EXPECT_EQ(g.values.numRel1, 2);
    EXPECT_EQ(std::vector<int32_t>(g.values.rel1, g.values.rel1 + 2), (std::vector<int32_t>{6, 2}));
}

TEST(SbrFrameGrid, VarvarAfterLoudTransient) {
    SbrGridState g = freshGrid();
    placeTransient(g.transient, 12, 1);
    buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
    ASSERT_EQ(borders(g.frame, 4), (std::vector<int32_t>{0, 12, 14, 18}));

    placeTransient(g.transient, 6, 1);
    buildVariableGrid(g.values, g.transient, SBR_CLASS_VARVAR, g.frame);
    EXPECT_EQ(g.frame.numEnv, 4);
    EXPECT_EQ(borders(g.frame, 5), (std::vector<int32_t>{2, 6, 8, 12, 16}));
    EXPECT_EQ(freqRes(g.frame), (std::vector<int32_t>{1, 0, 0, 1}));
    EXPECT_EQ(g.values.varBord0, 2);
    EXPECT_EQ(g.values.numRel0, 0);
    EXPECT_EQ(g.values.varBord1, 0);
    EXPECT_EQ(g.values.numRel1, 3);
    EXPECT_EQ(std::vector<int32_t>(g.values.rel1, g.values.rel1 + 3), (std::vector<int32_t>{4, 4, 2}));
    EXPECT_EQ(noiseBorders(g.frame), (std::vector<int32_t>{2, 12, 16}));
    EXPECT_EQ(g.transient.consumed, 1);
}

TEST(SbrFrameGrid, EarlyLoudTransientIsMergedToFourEnvelopes) {
    // t = 1 (loud) fills to 0 1 3 7 9 17: five envelopes, one merge removes 7.
    SbrGridState g = freshGrid();
    placeTransient(g.transient, 1, 1);
    buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
    EXPECT_EQ(g.frame.numEnv, 4);
    EXPECT_EQ(borders(g.frame, 6), (std::vector<int32_t>{0, 1, 3, 9, 17, -1}));
    EXPECT_EQ(g.values.varBord1, 1);
    EXPECT_EQ(std::vector<int32_t>(g.values.rel1, g.values.rel1 + 3), (std::vector<int32_t>{8, 6, 2}));
}

TEST(SbrFrameGrid, SecondTransientInsideFrameIsConsumed) {
    SbrGridState g = freshGrid();
    SbrTransientState& ts = g.transient;
    placeTransient(ts, 2, 0);
    ts.positions[1] = 10;
    ts.positions[2] = 24;
    ts.count = 3;
    buildVariableGrid(g.values, ts, SBR_CLASS_FIXVAR, g.frame);
    // Positions 2 and 10 both lie in this frame and are used up together. Position 24 belongs to
    // the next frame and stays in the list, where ageing by 16 slots will make it 8.
    EXPECT_EQ(ts.consumed, 2);
}

// The first half of the next class repeats the second half of the current one: after a fixed end
// comes a fixed start, after a variable end a variable start. The transient flag alone picks the
// second half. FIXVAR with flag 0 thus gives VARFIX, and with flag 1 VARVAR.
TEST(SbrFrameGrid, FrameClassStateMachine) {
    struct Case {
        int32_t state, flag, next;
    };
    const Case cases[] = {
        {SBR_CLASS_FIXFIX, 0, SBR_CLASS_FIXFIX}, {SBR_CLASS_FIXFIX, 1, SBR_CLASS_FIXVAR},
        {SBR_CLASS_VARFIX, 0, SBR_CLASS_FIXFIX}, {SBR_CLASS_VARFIX, 1, SBR_CLASS_FIXVAR},
        {SBR_CLASS_FIXVAR, 0, SBR_CLASS_VARFIX}, {SBR_CLASS_FIXVAR, 1, SBR_CLASS_VARVAR},
        {SBR_CLASS_VARVAR, 0, SBR_CLASS_VARFIX}, {SBR_CLASS_VARVAR, 1, SBR_CLASS_VARVAR},
    };
    for (const Case& c : cases) {
        // No class has the value -1, so a call that fails to write its output is caught.
        int32_t frameClass = -1;
        int32_t state = c.state;
        nextFrameClass(&frameClass, &state, c.flag);
        EXPECT_EQ(frameClass, c.next) << c.state << "/" << c.flag;
        EXPECT_EQ(state, c.next);
    }
}

// High band rows (subbands 20..63 hold `sum`/44 each) for detectTransients.
struct Rows {
    // Subbands below 20 stay zero, so nothing from them adds to a row's sum.
    float e[16][64] = {};
    void set(int32_t j, float sum) {
        // 44 subbands share the sum, so the numbers in the tests are row totals and can be set
        // directly against the detector's 1e7 floor.
        for (int32_t k = 20; k < 64; ++k) e[j][k] = sum / 44.0f;
    }
};

TEST(SbrTransients, CandidatesCloserThanSixSlotsAreIgnored) {
    for (int32_t spacing : {5, 6}) {
        SCOPED_TRACE(spacing);
        SbrGridState g = freshGrid();
        Rows r;
        for (int32_t j = 0; j < 16; ++j) r.set(j, 2e7f);
        r.set(3, 1e9f);            // candidate at 19
        r.set(3 + spacing, 1e9f);  // rise again from 2e7
        detectTransients(g.transient, r.e, SBR_GRID_SCALAR_KERNELS);
        const SbrTransientState& ts = g.transient;
        EXPECT_EQ(ts.positions[0], 19);
        EXPECT_EQ(ts.transientFlag, 1);
        if (spacing == 5) {
            EXPECT_EQ(ts.count, 1);
            EXPECT_EQ(ts.positions[1], -1);
        } else {
            EXPECT_EQ(ts.count, 2);
            EXPECT_EQ(ts.positions[1], 25);
        }
        EXPECT_EQ(ts.loud[0], 0);
    }
}

// A tenfold rise counts where the slot before it holds at least the 1e7
// floor, or where the rise reaches ten times that floor: an attack out of
// near silence is a transient, a rise of low-level noise is not.
TEST(SbrTransients, RiseNeedsEnergyBeforeItOrALoudSlot) {
    struct Case {
        float floor, peak;
        int32_t count;
    };
    const Case cases[] = {
        {5e6f, 9e7f, 0},    // 18 times the slot before, below 1e8
        {5e6f, 1.1e8f, 1},  // out of a quiet frame to above 1e8
        {1.1e7f, 1.2e8f, 1}, {1e3f, 1e9f, 1}, {1e3f, 5e4f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.floor << " to " << c.peak);
        SbrGridState g = freshGrid();
        Rows r;
        for (int32_t j = 0; j < 16; ++j) r.set(j, c.floor);
        r.set(8, c.peak);
        detectTransients(g.transient, r.e, SBR_GRID_SCALAR_KERNELS);
        EXPECT_EQ(g.transient.count, c.count);
        if (c.count == 1) EXPECT_EQ(g.transient.positions[0], 24);
    }
}

TEST(SbrTransients, PositionsAgeByOneFrameAndLoudnessUsesBothFrames) {
    SbrGridState g = freshGrid();
    SbrTransientState& ts = g.transient;
    Rows r;
    for (int32_t j = 0; j < 16; ++j) r.set(j, 2e7f);
    for (int32_t j = 12; j < 16; ++j) r.set(j, 1e11f);  // loud from slot 28
    detectTransients(ts, r.e, SBR_GRID_SCALAR_KERNELS);
    ASSERT_EQ(ts.positions[0], 28);
    EXPECT_EQ(ts.transientFlag, 0);  // beyond the frame and its look-ahead
    EXPECT_EQ(ts.loud[0], 0);

    Rows quiet;
    for (int32_t j = 0; j < 16; ++j) quiet.set(j, 1e11f);
    for (int32_t j = 0; j < 4; ++j) quiet.set(j, 2e7f);
    detectTransients(ts, quiet.e, SBR_GRID_SCALAR_KERNELS);
    // 28 became 12; the rise at new slot 4 (position 20) is 8 slots later.
    EXPECT_EQ(ts.positions[0], 12);
    EXPECT_EQ(ts.positions[1], 20);
    EXPECT_EQ(ts.transientFlag, 1);
    // Time line 12..19: highPrev[12..15] set, highCur[0..3] not: exactly 4.
    EXPECT_EQ(ts.loud[0], 1);
    EXPECT_EQ(ts.loud[1], 0);  // 20 is not below 20

    // A FIXVAR grid consumes the first; the next call drops it and ages 20 to 4.
    ts.consumed = 1;
    detectTransients(ts, quiet.e, SBR_GRID_SCALAR_KERNELS);
    EXPECT_EQ(ts.positions[0], 4);
    EXPECT_EQ(ts.positions[1], 20);
    EXPECT_EQ(ts.count, 2);
}

SbrFreqTables simpleTables() {
    SbrFreqTables f;
    std::memset(&f, 0, sizeof f);
    // Seven borders for six bands, spanning 47 - 32 = 15 subbands; the energy totals in the
    // fixed-class test rest on that span.
    const uint8_t high[] = {32, 34, 36, 38, 41, 44, 47};
    f.numHigh = 6;
    std::memcpy(f.high, high, sizeof high);
    return f;
}

// Fills rows row0 up to but not including row1, across all 64 subbands, so the result does not
// depend on where the band table starts or stops.
void fillEnergy(float (*E)[64], int32_t row0, int32_t row1, float value) {
    for (int32_t j = row0; j < row1; ++j) {
        for (int32_t k = 0; k < 64; ++k) E[j][k] = value;
    }
}

TEST(SbrFixfix, EnvelopeCountFromEnergyAndJumps) {
    const SbrFreqTables f = simpleTables();
    struct Case {
        const char* name;
        float first, second;  // energy per cell in rows 0..7 and 8..15
        int32_t n;
    };
    // 15 subbands x 16 rows; total = 2 * 240 * value.
    const Case cases[] = {
        {"silence", 0.0f, 0.0f, 1},
        {"steady moderate", 1e5f, 1e5f, 1},
        {"steady loud", 1e8f, 1e8f, 2},
        {"jump in the second half", 10.0f, 3e5f, 2},
        {"jump but quiet overall", 0.0f, 2e3f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float E[32][64] = {};
        fillEnergy(E, 0, 8, c.first);
        fillEnergy(E, 8, 16, c.second);
        fillEnergy(E, 16, 32, 1e12f);  // look-ahead rows are ignored
        SbrTransientState ts = {};
        EXPECT_EQ(decideFixfixEnvelopes(f, ts, E, SBR_GRID_SCALAR_KERNELS), c.n);
        EXPECT_EQ(ts.fixfixEnvelopes, c.n);
    }
}

// Frames whose high band total (2 * the running sum over slots, then
// subbands) lies within a few units in the last place of either limit: the
// count must follow that sum's side of the limit exactly. At 1e6 rows 8..15
// are 1000 times louder than rows 0..7, a jump, so that a frame above takes
// two envelopes; at 1e10 the energy is steady, so that a frame below takes one.
TEST(SbrFixfix, TotalsAtTheLimitsFollowTheRunningSum) {
    const SbrFreqTables f = simpleTables();
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.5f, 1.5f);
    auto runningTotal = [&](const float(*E)[64]) {
        float sum = 0.0f;
        for (int32_t j = 0; j < 16; ++j) {
            for (int32_t k = f.high[0]; k < f.high[f.numHigh]; ++k) sum += E[j][k];
        }
        return 2.0f * sum;
    };
    int32_t sides[2][2] = {};  // [limit][above]
    for (const float limit : {1e6f, 1e10f}) {
        const bool jump = limit < 1e7f;
        float base[32][64] = {};
        for (int32_t j = 0; j < 16; ++j) {
            for (int32_t k = 0; k < 64; ++k) base[j][k] = u(rng) * (jump && j >= 8 ? 1000.0f : 1.0f);
        }
        const float baseTotal = runningTotal(base);
        for (int32_t step = -40; step <= 40; ++step) {
            const float scale = limit / baseTotal * (1.0f + 3e-8f * static_cast<float>(step));
            float E[32][64] = {};
            for (int32_t j = 0; j < 16; ++j) {
                for (int32_t k = 0; k < 64; ++k) E[j][k] = base[j][k] * scale;
            }
            const float total = runningTotal(E);
            const int32_t expected = total < 1e6f ? 1 : total > 1e10f ? 2 : (jump ? 2 : 1);
            ++sides[limit > 1e7f ? 1 : 0][total > limit ? 1 : 0];
            SbrTransientState ts = {};
            EXPECT_EQ(decideFixfixEnvelopes(f, ts, E, SBR_GRID_SCALAR_KERNELS), expected)
                << "limit " << limit << " total " << total;
        }
    }
    for (const auto& limit : sides) {
        EXPECT_GT(limit[0], 0);
        EXPECT_GT(limit[1], 0);
    }
}

TEST(SbrFixfix, Templates) {
    SbrFrameInfo f = {};
    setFixfixGrid(f, 1);
    EXPECT_EQ(borders(f, 3), (std::vector<int32_t>{0, 16, -1}));
    EXPECT_EQ(freqRes(f), (std::vector<int32_t>{1}));
    EXPECT_EQ(noiseBorders(f), (std::vector<int32_t>{0, 16}));
    setFixfixGrid(f, 2);
    EXPECT_EQ(borders(f, 4), (std::vector<int32_t>{0, 8, 16, -1}));
    EXPECT_EQ(freqRes(f), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(noiseBorders(f), (std::vector<int32_t>{0, 8, 16}));
    // Four envelopes keep two noise floors, split at the middle border (a
    // decoder derives L_Q = 2 from bs_num_env).
    setFixfixGrid(f, 4);
    EXPECT_EQ(borders(f, 6), (std::vector<int32_t>{0, 4, 8, 12, 16, -1}));
    EXPECT_EQ(noiseBorders(f), (std::vector<int32_t>{0, 8, 16}));
}

TEST(SbrSlotEnergies, MeanPowerOfSlotPairsAndHistoryShift) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    float Re[32][64], Im[32][64];
    for (int32_t l = 0; l < 32; ++l) {
        for (int32_t k = 0; k < 64; ++k) {
            Re[l][k] = u(rng);
            Im[l][k] = u(rng);
        }
    }
    float E[32][64] = {};
    fillEnergy(E, 16, 32, 3.0f);
    computeSlotEnergies(Re, Im, E);
    for (int32_t j = 0; j < 16; ++j) {
        for (int32_t k = 0; k < 64; ++k) {
            ASSERT_EQ(E[j][k], 3.0f);
            const double p =
                0.5 * (double(Re[2 * j][k]) * Re[2 * j][k] + double(Im[2 * j][k]) * Im[2 * j][k] +
                       double(Re[2 * j + 1][k]) * Re[2 * j + 1][k] + double(Im[2 * j + 1][k]) * Im[2 * j + 1][k]);
            ASSERT_NEAR(E[16 + j][k], p, 1e-5 * p + 1e-6);
        }
    }
}

TEST(SbrFrameGrid, SilenceGivesOneFixfixEnvelope) {
    SbrGridState g = freshGrid();
    const SbrFreqTables f = simpleTables();
    for (int32_t frame = 0; frame < 3; ++frame) {
        updateSbrGrid(g, f, SBR_GRID_SCALAR_KERNELS);
        EXPECT_EQ(g.values.frameClass, SBR_CLASS_FIXFIX);
        EXPECT_EQ(g.frame.numEnv, 1);
        EXPECT_EQ(g.transient.count, 0);
    }
}

// Over random bursts (onsets at least 10 slots apart, so that no more than two
// transients fall into one frame and its look-ahead) every grid stays
// expressible in sbr_grid().
TEST(SbrFrameGrid, RandomTransientsKeepGridsCodable) {
    int32_t classCount[4] = {};
    int32_t envelopeCounts[6] = {};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        SbrGridState g = freshGrid();
        const SbrFreqTables f = simpleTables();
        int32_t sinceOnset = 10;
        int32_t burstLeft = 0;
        float burstLevel = 0.0f;
        for (int32_t frame = 0; frame < 60; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            for (int32_t j = 16; j < 32; ++j) {
                ++sinceOnset;
                if (burstLeft == 0 && sinceOnset >= 10 && rng() % 4 == 0) {
                    sinceOnset = 0;
                    burstLeft = 1 + static_cast<int32_t>(rng() % 8);
                    burstLevel = rng() % 2 == 0 ? 1e12f : 1e8f;  // loud or not
                }
                const float level = burstLeft > 0 ? burstLevel : 1e6f;
                if (burstLeft > 0) --burstLeft;
                for (int32_t k = 0; k < 64; ++k) {
                    g.energy[j - 16][k] = g.energy[j][k];
                    g.energy[j][k] = level;
                }
            }
            updateSbrGrid(g, f, SBR_GRID_SCALAR_KERNELS);
            const SbrFrameInfo& fi = g.frame;
            const SbrGridValues& v = g.values;
            const int32_t n = fi.numEnv;
            ASSERT_GE(n, 1);
            ASSERT_LE(n, 5);
            for (int32_t e = 0; e < n; ++e) {
                const int32_t len = fi.borders[e + 1] - fi.borders[e];
                ASSERT_GT(len, 0);
            }
            ASSERT_GE(fi.borders[0], 0);
            ASSERT_LE(fi.borders[0], 3);
            ASSERT_GE(fi.borders[n], 16);
            ASSERT_LE(fi.borders[n], 19);
            ++classCount[v.frameClass];
            ++envelopeCounts[n];
            if (v.frameClass == SBR_CLASS_FIXFIX) continue;
            ASSERT_LE(v.numRel0, 3);
            ASSERT_LE(v.numRel1, 3);
            ASSERT_GE(v.varBord0, 0);
            ASSERT_LE(v.varBord0, 3);
            ASSERT_GE(v.varBord1, 0);
            ASSERT_LE(v.varBord1, 3);
            const bool lead = v.frameClass != SBR_CLASS_FIXVAR;
            const bool trail = v.frameClass != SBR_CLASS_VARFIX;
            if (lead) {
                for (int32_t i = 0; i < v.numRel0; ++i) {
                    ASSERT_TRUE(v.rel0[i] == 2 || v.rel0[i] == 4 || v.rel0[i] == 6 || v.rel0[i] == 8) << v.rel0[i];
                }
            }
            if (trail) {
                for (int32_t i = 0; i < v.numRel1; ++i) {
                    ASSERT_TRUE(v.rel1[i] == 2 || v.rel1[i] == 4 || v.rel1[i] == 6 || v.rel1[i] == 8) << v.rel1[i];
                }
            }
            const int32_t rels = (lead ? v.numRel0 : 0) + (trail ? v.numRel1 : 0);
            ASSERT_EQ(rels + 1, n);
        }
    }
    for (int32_t c = 0; c < 4; ++c) EXPECT_GT(classCount[c], 5) << "class " << c;
    for (int32_t n = 1; n <= 4; ++n) EXPECT_GT(envelopeCounts[n], 5) << n << " envelopes";
}

// Random walks over the frame patterns of up to three quiet or loud
// transients: every grid codes exactly, starts where the previous one ended
// and gives its transient a border. (tests/long/sbr_grid_exhaustive_test.cpp
// walks every reachable state.)
TEST(SbrFrameGridWalk, RandomWalksKeepGridsCodableAndContinuous) {
    const SbrFreqTables freq = gridwalk::walkTables();
    const auto patterns = gridwalk::spikePatterns();
    gridwalk::GridChecker checker;
    int32_t classes[4] = {};
    int32_t envelopes[6] = {};
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        std::mt19937 rng(seed);
        SbrGridState g = gridwalk::freshGrid();
        for (int32_t frame = 0; frame < 400; ++frame) {
            // Half of the frames quiet, so that fixed classes come back.
            const size_t pick = rng() % 2 == 0 ? 0 : rng() % patterns.size();
            SbrGridState next;
            const std::string problem = gridwalk::step(checker, g, patterns[pick], freq, next);
            ASSERT_EQ(problem, "") << "seed " << seed << " frame " << frame << " state " << gridwalk::stateKey(g);
            ++classes[next.values.frameClass];
            ++envelopes[next.frame.numEnv];
            // The walk moves on only after the assertion, whose message takes its state key from g
            // before this assignment.
            g = next;
        }
    }
    for (int32_t c = 0; c < 4; ++c) EXPECT_GT(classes[c], 1000) << "class " << c;
    for (int32_t n = 1; n <= 5; ++n) EXPECT_GT(envelopes[n], 100) << n << " envelopes";
}

// Whatever the stored transient (also positions no detector output leads to:
// before the frame start, inside the carried borders, at the look-ahead end)
// and whatever the previous variable grid, FIXVAR and VARVAR grids code
// exactly and start where the previous grid ended.
TEST(SbrFrameGridWalk, AnyTransientPositionGivesACodableGrid) {
    gridwalk::GridChecker checker;
    // Previous grids: FIXVAR grids of every transient position and loudness.
    std::vector<SbrGridState> previous;
    for (int32_t t = 0; t < 20; ++t) {
        for (int32_t loud = 0; loud < 2; ++loud) {
            SbrGridState g = gridwalk::freshGrid();
            placeTransient(g.transient, t, loud);
            // The builder takes the class as an argument. It is set in the state by hand because
            // these calls bypass updateSbrGrid and its class state machine.
            g.values.frameClass = g.values.classState = SBR_CLASS_FIXVAR;
            buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
            // 16 is the end of a grid that stops on the frame boundary, so a FIXVAR grid has to
            // start at 0. Later checks pass the end of the real predecessor.
            ASSERT_EQ(checker.problem(g, 16), "") << "FIXVAR t=" << t << " loud=" << loud;
            previous.push_back(g);
        }
    }
    int32_t checked = 0;
    for (const SbrGridState& p : previous) {
        for (int32_t t = -20; t < 20; ++t) {
            for (int32_t loud = 0; loud < 2; ++loud) {
                for (int32_t cls : {SBR_CLASS_VARVAR, SBR_CLASS_VARFIX}) {
                    // Works on a copy, since a build changes the state and p must serve again for
                    // the next position, loudness and class.
                    SbrGridState g = p;
                    placeTransient(g.transient, t, loud);
                    g.values.frameClass = g.values.classState = cls;
                    buildVariableGrid(g.values, g.transient, cls, g.frame);
                    ASSERT_EQ(checker.problem(g, gridwalk::gridEnd(p)), "") << "t=" << t << " loud=" << loud;
                    // And the frame after it, with another transient.
                    for (int32_t t2 : {-3, 0, 4, 9, 16, 19}) {
                        SbrGridState h = g;
                        placeTransient(h.transient, t2, 1);
                        // VARVAR is used here even after VARFIX, a step that nextFrameClass does
                        // not take, so the builder is tested apart from the state machine.
                        h.values.frameClass = h.values.classState = SBR_CLASS_VARVAR;
                        buildVariableGrid(h.values, h.transient, SBR_CLASS_VARVAR, h.frame);
                        ASSERT_EQ(checker.problem(h, gridwalk::gridEnd(g)), "") << "t=" << t << " then " << t2;
                        ++checked;
                    }
                }
            }
            // FIXVAR from a fresh state again, now with negative positions too, which the list of
            // predecessors does not contain.
            SbrGridState g = gridwalk::freshGrid();
            placeTransient(g.transient, t, 1);
            g.values.frameClass = g.values.classState = SBR_CLASS_FIXVAR;
            buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
            ASSERT_EQ(checker.problem(g, 16), "") << "FIXVAR t=" << t;
        }
    }
    // 40 predecessors (20 positions, two loudness values), 40 positions, two loudness values, two
    // classes and six follow-up positions: 38400 grids, which proves that no loop was cut short.
    EXPECT_EQ(checked, 40 * 40 * 2 * 2 * 6);
}

}  // namespace
}  // namespace aacout
