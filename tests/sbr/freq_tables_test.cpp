// SBR frequency band tables: start/stop subbands, master, high/low and noise
// tables of tuning rows, failure paths, patches and the index vector.
#include "sbr/freq_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace aacout {
namespace {

// A table of n bands has n + 1 borders, since the last entry is the upper end of the last band.
// The copy therefore reads v[0] to v[n], and n must be the band count, not the entry count. With n
// = 0 it still reads one entry.
std::vector<int> borders(const uint8_t* v, int n) {
    return std::vector<int>(v, v + n + 1);
}
// Same reading for tables with 32-bit entries. Both overloads widen to int, so either entry type
// can be compared with the same kind of expected vector.
std::vector<int> borders(const uint32_t* v, int n) {
    return std::vector<int>(v, v + n + 1);
}

// Builds the smallest header the set-up needs; fields not named here stay zero. The non-zero
// xoverBand is there so that a test can tell a set-up that writes 0 from one that leaves the field
// alone.
SbrHeaderConfig header(int startFreq, int stopFreq, int freqScale) {
    SbrHeaderConfig h{};
    h.startFreq = startFreq;
    h.stopFreq = stopFreq;
    h.freqScale = freqScale;
    h.alterScale = 1;
    h.xoverBand = 7;  // overwritten by the set-up
    return h;
}

// One tuning row with its expected tables. fs is the SBR output rate, twice the core rate, and a
// subband is fs / 128 Hz wide. Both frequencies are rounded to the nearest Hz: xoverHz is kx
// subbands and coreBandwidthHz is kx + 2. In row 36, 15 * 22050 / 128 = 2583.98 gives 2584, and 17
// * 22050 / 128 = 2928.5 gives 2929.
struct RowCase {
    int row;
    uint32_t fs;
    int startFreq, stopFreq, freqScale, noiseBands;
    int k0, k2;
    std::vector<int> master, low, noise;
    uint32_t xoverHz, coreBandwidthHz;
};

// The low table takes every second master border when the master count is even, as it is in these
// rows. Noise borders are picked from the low table: row 36 has 7 low bands for 2 noise bands, so
// the first takes 7 / 2 = 3 of them (15 to 25) and the second the remaining 4 (25 to 55). Rows 14,
// 36 and 64 may not be regrouped by hand without recomputing low and noise from master.
const RowCase ROW_CASES[] = {
    {21,
     44100,
     11,
     9,
     2,
     2,
     21,
     47,
     {21, 22, 23, 25, 27, 29, 31, 33, 35, 38, 41, 44, 47},
     {21, 23, 27, 31, 35, 41, 47},
     {21, 31, 47},
     7235,
     7924},
    {22, 44100, 15, 9, 2, 2, 32, 47, {32, 34, 36, 38, 41, 44, 47}, {32, 36, 41, 47}, {32, 47}, 11025, 11714},
    {14,
     32000,
     5,
     7,
     3,
     1,
     17,
     46,
     {17, 18, 20, 22, 24, 26, 28, 31, 34, 40, 46},
     {17, 20, 24, 28, 34, 46},
     {17, 46},
     4250,
     4750},
    {36,
     22050,
     3,
     10,
     3,
     1,
     15,
     55,
     {15, 16, 17, 19, 21, 23, 25, 27, 30, 33, 37, 41, 45, 50, 55},
     {15, 17, 21, 25, 30, 37, 45, 55},
     {15, 25, 55},
     2584,
     2929},
    {64,
     48000,
     14,
     12,
     2,
     3,
     27,
     59,
     {27, 29, 31, 33, 35, 37, 39, 42, 45, 48, 51, 55, 59},
     {27, 31, 35, 39, 45, 51, 59},
     {27, 35, 45, 59},
     10125,
     10875},
};

TEST(SbrFreqTables, TuningRowsGiveTheirTables) {
    for (const RowCase& c : ROW_CASES) {
        SCOPED_TRACE(c.row);
        SbrFreqTables t{};
        // h is a named variable because the set-up writes back into it, which the xoverBand check
        // below relies on.
        SbrHeaderConfig h = header(c.startFreq, c.stopFreq, c.freqScale);
        ASSERT_EQ(initFreqTables(t, h, c.fs), 0);
        EXPECT_EQ(h.xoverBand, 0);
        EXPECT_EQ(t.fs, c.fs);
        EXPECT_EQ(t.k0, c.k0);
        EXPECT_EQ(t.k2, c.k2);
        EXPECT_EQ(borders(t.master, t.numMaster), c.master);
        EXPECT_EQ(borders(t.high, t.numHigh), c.master);  // xoverBand 0
        EXPECT_EQ(borders(t.low, t.numLow), c.low);
        // With crossover band 0 no master band is cut off at the bottom, so SBR starts right at
        // k0.
        EXPECT_EQ(t.kx, c.k0);
        EXPECT_EQ(t.xoverHz, c.xoverHz);
        EXPECT_EQ(t.coreBandwidthHz, c.coreBandwidthHz);
        // Runs after initFreqTables because the noise borders are chosen from the low table built
        // there.
        ASSERT_EQ(computeNoiseBandTable(t, c.noiseBands), 0);
        EXPECT_EQ(borders(t.noise, t.NQ), c.noise);
    }
}

// The stop subband is the first vector entry plus the stopFreq smallest steps, not the entry at
// index stopFreq. At 16000 the steps are ten 1s and three 2s, so stopFreq 5 gives 48 + 5 = 53
// although vec[5] is 54. Both orders meet again at 64 for stopFreq 13.
TEST(SbrFreqTables, StopSubbandFollowsTheSortedStopVectorSteps) {
    struct StopCase {
        uint32_t fs;
        std::vector<int> vec;
    };
    const StopCase cases[] = {
        {16000, {48, 49, 50, 51, 52, 54, 55, 56, 57, 59, 60, 61, 63, 64}},
        {44100, {23, 25, 27, 29, 32, 34, 37, 40, 43, 47, 51, 55, 59, 64}},
    };
    for (const StopCase& c : cases) {
        std::vector<int> steps;
        for (int p = 0; p < 13; ++p) steps.push_back(c.vec[p + 1] - c.vec[p]);
        std::sort(steps.begin(), steps.end());
        int want = c.vec[0];
        for (int stopFreq = 0; stopFreq < 14; ++stopFreq) {
            int k0 = 0, k2 = 0;
            // The start must be high enough that k2 = 64 stays within the allowed SBR width. At
            // 44100 a startFreq of 0 gives k0 = 8, and 64 - 8 = 56 would fail for the larger
            // stopFreq values.
            const int startFreq = c.fs == 16000 ? 8 : 15;  // k0 24 and 32
            ASSERT_EQ(computeStartStopChannels(c.fs, startFreq, stopFreq, k0, k2), 0);
            EXPECT_EQ(k2, want) << c.fs << " stopFreq " << stopFreq;
            // There are only 13 steps between 14 entries, so the last round must not read
            // steps[13].
            if (stopFreq < 13) want += steps[stopFreq];
        }
    }
}

// stopFreq 14 and 15 bypass the stop vector and take k2 as 2 * k0 and 3 * k0: 31 becomes 62, and
// 12 becomes 36. The 48000 row uses stopFreq 0, where k2 = 21 falls below k0 = 31.
TEST(SbrFreqTables, StartSubbandsAndMultiplesOfK0) {
    struct Case {
        uint32_t fs;
        int startFreq, stopFreq, k0, k2;
    };
    const Case cases[] = {
        {16000, 15, 14, 31, 62}, {44100, 15, 14, 32, 64}, {48000, 15, 0, 31, 21},
        {22050, 0, 15, 12, 36},  {24000, 15, 14, 32, 64}, {32000, 0, 15, 10, 30},
    };
    for (const Case& c : cases) {
        int k0 = 0, k2 = 0;
        int result = computeStartStopChannels(c.fs, c.startFreq, c.stopFreq, k0, k2);
        EXPECT_EQ(k0, c.k0) << c.fs;
        EXPECT_EQ(k2, c.k2) << c.fs;
        // k2 below k0 passes here; the master table rejects it.
        EXPECT_EQ(result, 0) << c.fs;
    }
}

// The widest permitted k2 - k0 depends on the rate: 48 subbands at 22050 and 16000, 35 at 44100,
// 32 at 48000. The cases sit close to these limits, for example 36 against 35 and exactly 48
// against 48.
TEST(SbrFreqTables, BrokenLimitsFail) {
    int k0 = 0, k2 = 0;
    EXPECT_EQ(computeStartStopChannels(8000, 5, 5, k0, k2), 1);     // no table for this rate
    EXPECT_EQ(computeStartStopChannels(44100, 16, 5, k0, k2), 1);   // start out of range
    EXPECT_EQ(computeStartStopChannels(44100, 5, 16, k0, k2), 1);   // stop out of range
    // 3 * 31 = 93 is capped at 64 first, so the width tested is 33.
    EXPECT_EQ(computeStartStopChannels(48000, 15, 15, k0, k2), 1);  // 64 - 31 > 32
    EXPECT_EQ(computeStartStopChannels(44100, 0, 13, k0, k2), 1);   // 64 - 8 > 35
    EXPECT_EQ(computeStartStopChannels(22050, 0, 13, k0, k2), 1);   // 64 - 12 > 48
    EXPECT_EQ(computeStartStopChannels(44100, 14, 13, k0, k2), 1);  // 64 - 28 > 35
    EXPECT_EQ(computeStartStopChannels(44100, 15, 13, k0, k2), 0);  // 64 - 32 = 32
    EXPECT_EQ(computeStartStopChannels(16000, 0, 13, k0, k2), 0);   // 64 - 16 = 48, the limit
}

TEST(SbrFreqTables, MasterTableRegionsAndFailures) {
    uint8_t master[SBR_MAX_BORDERS];
    int32_t n = 0;
    // Two regions (4 * 46 >= 9 * 17): 8 bands up to k1 = 34, then 2 bands.
    ASSERT_EQ(computeMasterTable(17, 46, 3, 1, master, n), 0);
    EXPECT_EQ(n, 10);
    // k1 is 2 * k0, so the lower region covers exactly one octave, and its end must itself be a
    // border.
    EXPECT_EQ(master[8], 34);
    EXPECT_EQ(master[10], 46);
    // The upper region's widths are evened out when the lower region's widest
    // band is wider than its narrowest: row 36 (15..55) ends 41 45 50 55.
    ASSERT_EQ(computeMasterTable(15, 55, 3, 1, master, n), 0);
    EXPECT_EQ(borders(master, n), (std::vector<int>{15, 16, 17, 19, 21, 23, 25, 27, 30, 33, 37, 41, 45, 50, 55}));
    // 10 bands per octave over log2(31 / 30) = 0.047 octaves is about 0.47 band. Halved and
    // rounded, that is 0 pairs of bands.
    EXPECT_EQ(computeMasterTable(30, 31, 2, 1, master, n), 1);  // no band fits: N_M = 0
    // One octave asks for 10 bands, but two subbands can hold at most two, so some bands would
    // have zero width.
    EXPECT_EQ(computeMasterTable(2, 4, 2, 1, master, n), 1);    // 10 bands in 2 subbands
    EXPECT_EQ(computeMasterTable(20, 40, 0, 1, master, n), 1);  // linear scale not supported
    EXPECT_EQ(computeMasterTable(20, 20, 2, 1, master, n), 1);  // empty range
    EXPECT_EQ(computeMasterTable(20, 65, 2, 1, master, n), 1);  // above the QMF range
}

// With an odd number of high bands the first low band keeps a single high band, and later ones
// join two: 20, 21, 23, 26 gives 20, 21, 26. Crossover band 1 drops the lowest master band, which
// leaves an even count, so the low table pairs from the start: 21, 26.
TEST(SbrFreqTables, LowTableOfOddAndEvenHighCounts) {
    SbrFreqTables t{};
    t.fs = 44100;
    const uint8_t m[] = {20, 21, 23, 26};
    std::copy(m, m + 4, t.master);
    t.numMaster = 3;
    computeHighLowTables(t, 0);
    EXPECT_EQ(t.numHigh, 3);
    EXPECT_EQ(borders(t.low, t.numLow), (std::vector<int>{20, 21, 26}));
    computeHighLowTables(t, 1);
    EXPECT_EQ(borders(t.high, t.numHigh), (std::vector<int>{21, 23, 26}));
    EXPECT_EQ(borders(t.low, t.numLow), (std::vector<int>{21, 26}));
    EXPECT_EQ(t.kx, 21);
}

TEST(SbrFreqTables, NoiseBandsEdgeCases) {
    // Only low and numLow are filled in, so the noise range must come from the low table's first
    // and last borders, not from kx or k2.
    SbrFreqTables t{};
    const uint8_t low[] = {32, 36, 41, 47};
    std::copy(low, low + 4, t.low);
    t.numLow = 3;
    ASSERT_EQ(computeNoiseBandTable(t, 0), 0);  // bs_noise_bands 0: one band
    EXPECT_EQ(borders(t.noise, t.NQ), (std::vector<int>{32, 47}));
    ASSERT_EQ(computeNoiseBandTable(t, 3), 0);  // trunc(3 * 0.554 + 0.5) = 2
    // The first noise band takes 3 / 2 = 1 low band (32 to 36), the second the 2 that remain (36
    // to 47).
    EXPECT_EQ(borders(t.noise, t.NQ), (std::vector<int>{32, 36, 47}));
    t.numLow = 0;  // no low bands: no step can be taken
    EXPECT_EQ(computeNoiseBandTable(t, 2), 1);
}

// Expected patches for a tuning row. The source start is the target start minus the offset, and a
// patch ends where the next one starts. In row 21, subbands 1..20 are copied to 21..40, then
// 15..20 to 41..46. cutoffHz is the lower edge of the last covered subband: 46 * 22050 / 64 =
// 15848.
struct PatchCase {
    int row;
    uint32_t fs;
    int startFreq, stopFreq, freqScale;
    // sourceStartBand, targetStartBand, targetBandOffset, numBandsInPatch per patch
    std::vector<std::array<int, 4>> patches;
    int cutoffHz;
};

const PatchCase PATCH_CASES[] = {
    {21, 44100, 11, 9, 2, {{1, 21, 20, 20}, {15, 41, 26, 6}}, 15848},
    {14, 32000, 5, 7, 3, {{3, 17, 14, 14}, {1, 31, 30, 15}}, 11250},
    {64, 48000, 14, 12, 2, {{9, 27, 18, 18}, {13, 45, 32, 14}}, 21750},
};

TEST(SbrPatches, TuningRowsGiveTheirPatches) {
    for (const PatchCase& c : PATCH_CASES) {
        SCOPED_TRACE(c.row);
        SbrFreqTables t{};
        SbrHeaderConfig h = header(c.startFreq, c.stopFreq, c.freqScale);
        ASSERT_EQ(initFreqTables(t, h, c.fs), 0);
        // Needs kx and the master table, so initFreqTables has to succeed first.
        ASSERT_EQ(computePatches(t.patches, t.kx, t.master, t.numMaster, t.fs), 0);
        const SbrPatchTable& p = t.patches;
        EXPECT_EQ(p.shiftStartSb, 1);
        EXPECT_EQ(p.guard, 0);
        // Fatal on mismatch, because the loop below indexes the expected list with the computed
        // count.
        ASSERT_EQ(p.numPatches, static_cast<int>(c.patches.size()));
        for (int i = 0; i < p.numPatches; ++i) {
            EXPECT_EQ(p.patch[i].sourceStartBand, c.patches[i][0]) << i;
            EXPECT_EQ(p.patch[i].targetStartBand, c.patches[i][1]) << i;
            // With a guard of 0 no subbands are left free between patches, so the guard starts
            // where the target does.
            EXPECT_EQ(p.patch[i].guardStartBand, c.patches[i][1]) << i;
            EXPECT_EQ(p.patch[i].targetBandOffset, c.patches[i][2]) << i;
            EXPECT_EQ(p.patch[i].numBandsInPatch, c.patches[i][3]) << i;
            EXPECT_EQ(p.patch[i].sourceStopBand, c.patches[i][0] + c.patches[i][3]) << i;
        }
        EXPECT_EQ(patchCutoffHz(p, static_cast<int32_t>(c.fs / 2)), c.cutoffHz);
        // Subbands below the crossover map to themselves; from kx up, the index gives the source
        // subband to copy from.
        for (int k = 0; k < t.kx; ++k) EXPECT_EQ(p.index[k], k);
        for (int i = 0; i < p.numPatches; ++i)
            for (int m = 0; m < p.patch[i].numBandsInPatch; ++m)
                EXPECT_EQ(p.index[p.patch[i].targetStartBand + m], p.patch[i].sourceStartBand + m);
    }
}

TEST(SbrPatches, MoreThanSixPatchesFail) {
    // A narrow low band (kx = 8) copied in patches of 6 subbands cannot reach 64.
    uint8_t master[SBR_MAX_BORDERS];
    // 28 bands of 2 subbands run from 8 to 64. Sources 1..7 offer seven subbands, but the borders
    // lie at even distances from 8, so a patch holds six. The 56 subbands would take ten patches.
    const int32_t n = 28;
    for (int i = 0; i <= n; ++i) master[i] = static_cast<uint8_t>(8 + 2 * i);
    SbrPatchTable p{};
    EXPECT_EQ(computePatches(p, 8, master, n, 48000), 1);
    // Six patches are allowed: the same band up to 44 needs exactly six.
    EXPECT_EQ(computePatches(p, 8, master, 18, 48000), 0);
    // p was last used by the failed call, so this also checks that the table is built anew.
    EXPECT_EQ(p.numPatches, 6);
    EXPECT_EQ(p.patch[5].targetStartBand + p.patch[5].numBandsInPatch, 44);
}

// Patches of six cover 8..13 and 14..19, which leaves subband 20 alone above them.
TEST(SbrPatches, ShortLastPatchIsDropped) {
    const uint8_t master[] = {8, 10, 12, 14, 16, 18, 20, 21};
    SbrPatchTable p{};
    ASSERT_EQ(computePatches(p, 8, master, 7, 48000), 0);
    ASSERT_EQ(p.numPatches, 2);  // the third, one band wide (20..21), is dropped
    EXPECT_EQ(p.patch[1].targetStartBand + p.patch[1].numBandsInPatch, 20);
    EXPECT_EQ(p.index[19], p.patch[1].sourceStartBand + 5);
    EXPECT_EQ(p.index[20], 0);  // left as cleared
    // The cutoff follows the last patch that was kept, so it is based on subband 19 and not on the
    // master table's end at 21.
    EXPECT_EQ(patchCutoffHz(p, 24000), 19 * 24000 / 64);
}

// Three source subbands starting at 4 reach 7 at most, while the next border is 20. The patch
// width comes out as zero, and the function must return an error because the target position would
// stay the same on another pass.
TEST(SbrPatches, NoProgressFailsInsteadOfLooping) {
    // kx = 4 leaves sources 1..3: no master border fits above 4, and the goal
    // (20) is too far to be given up.
    const uint8_t master[] = {4, 20};
    SbrPatchTable p{};
    EXPECT_EQ(computePatches(p, 4, master, 1, 48000), 1);
}

// Columns of the 66-row SBR tuning table: row, core rate, startFreq, stopFreq,
// noiseBands, freqScale.
const int TUNING[66][6] = {
    {0, 8000, 10, 11, 1, 3},   {1, 8000, 11, 11, 1, 3},   {2, 8000, 15, 12, 2, 2},   {3, 8000, 15, 12, 2, 2},
    {4, 11025, 10, 11, 1, 3},  {5, 11025, 12, 12, 1, 3},  {6, 11025, 15, 11, 2, 3},  {7, 11025, 15, 12, 2, 2},
    {8, 11025, 15, 12, 3, 2},  {9, 12000, 10, 11, 1, 3},  {10, 12000, 10, 11, 1, 3}, {11, 12000, 14, 12, 2, 3},
    {12, 12000, 15, 12, 2, 2}, {13, 12000, 15, 12, 3, 2}, {14, 16000, 5, 7, 1, 3},   {15, 16000, 11, 12, 1, 3},
    {16, 16000, 13, 12, 2, 2}, {17, 16000, 15, 12, 2, 2}, {18, 16000, 15, 12, 3, 2}, {19, 22050, 3, 5, 1, 3},
    {20, 22050, 4, 8, 2, 3},   {21, 22050, 11, 9, 2, 2},  {22, 22050, 15, 9, 2, 2},  {23, 22050, 15, 9, 3, 2},
    {24, 22050, 15, 12, 3, 2}, {25, 24000, 5, 7, 1, 3},   {26, 24000, 8, 8, 1, 3},   {27, 24000, 11, 9, 2, 2},
    {28, 24000, 15, 9, 2, 2},  {29, 24000, 15, 9, 3, 2},  {30, 24000, 15, 12, 3, 2}, {31, 8000, 5, 10, 1, 3},
    {32, 8000, 11, 11, 2, 3},  {33, 8000, 15, 11, 2, 2},  {34, 8000, 15, 12, 3, 2},  {35, 8000, 15, 12, 3, 2},
    {36, 11025, 3, 10, 1, 3},  {37, 11025, 10, 11, 1, 3}, {38, 11025, 12, 12, 2, 2}, {39, 11025, 15, 12, 3, 3},
    {40, 11025, 15, 12, 3, 2}, {41, 11025, 15, 12, 3, 2}, {42, 12000, 2, 3, 1, 3},   {43, 12000, 9, 10, 1, 3},
    {44, 12000, 13, 12, 2, 2}, {45, 12000, 15, 12, 2, 2}, {46, 12000, 15, 12, 3, 2}, {47, 12000, 15, 12, 3, 2},
    {48, 16000, 5, 7, 1, 3},   {49, 16000, 10, 11, 2, 3}, {50, 16000, 14, 12, 2, 2}, {51, 16000, 15, 12, 3, 2},
    {52, 16000, 15, 12, 3, 2}, {53, 16000, 15, 12, 3, 2}, {54, 22050, 5, 6, 1, 3},   {55, 22050, 9, 9, 2, 2},
    {56, 22050, 12, 8, 2, 2},  {57, 22050, 14, 9, 3, 2},  {58, 22050, 15, 9, 3, 2},  {59, 22050, 15, 12, 3, 2},
    {60, 24000, 6, 7, 1, 3},   {61, 24000, 9, 8, 2, 2},   {62, 24000, 12, 8, 2, 2},  {63, 24000, 13, 9, 3, 2},
    {64, 24000, 14, 12, 3, 2}, {65, 24000, 15, 12, 3, 2},
};

// Checks properties that hold for any valid table instead of exact values, over the whole tuning
// table. Columns 4 and 5 are noise bands and frequency scale in that order, so the header takes
// r[5] and the noise table r[4].
TEST(SbrFreqTables, EveryTuningRowBuildsValidTables) {
    for (const auto& r : TUNING) {
        SCOPED_TRACE(r[0]);
        // The table lists core rates, while the frequency tables work at the doubled SBR rate:
        // 8000 becomes 16000.
        const uint32_t fs = 2 * static_cast<uint32_t>(r[1]);
        {
            SbrFreqTables t{};
            SbrHeaderConfig h = header(r[2], r[3], r[5]);
            ASSERT_EQ(initFreqTables(t, h, fs), 0);
            EXPECT_LE(t.numMaster, 14);
            // Strictly rising borders mean no band is empty.
            for (int i = 0; i < t.numMaster; ++i) ASSERT_LT(t.master[i], t.master[i + 1]);
            ASSERT_EQ(computeNoiseBandTable(t, r[4]), 0);
            for (int q = 0; q < t.NQ; ++q) ASSERT_LT(t.noise[q], t.noise[q + 1]);
            // The noise bands must end at the same subband as the SBR range, or the top subbands
            // would have no noise band.
            EXPECT_EQ(t.noise[t.NQ], static_cast<uint32_t>(t.k2));
            ASSERT_EQ(computePatches(t.patches, t.kx, t.master, t.numMaster, fs), 0);
            // Patches are contiguous from kx, copy from below kx, start at even offsets.
            const SbrPatchTable& p = t.patches;
            int next = t.kx;
            for (int i = 0; i < p.numPatches; ++i) {
                const SbrPatch& s = p.patch[i];
                EXPECT_EQ(s.targetStartBand, next);
                // An even offset gives source and target subbands the same parity, so an odd
                // subband is filled from an odd one.
                EXPECT_EQ(s.targetBandOffset % 2, 0);
                EXPECT_EQ(s.sourceStartBand, s.targetStartBand - s.targetBandOffset);
                // Subband 0 is not used as a source, in line with shiftStartSb being 1.
                EXPECT_GE(s.sourceStartBand, 1);
                // sourceStopBand is exclusive, so it may equal kx; the last subband read is kx -
                // 1, still in the core signal.
                EXPECT_LE(s.sourceStopBand, t.kx);
                next += s.numBandsInPatch;
            }
            // No row drops a short last patch: every subband below k2 has a source.
            EXPECT_EQ(next, t.k2);
            for (int k = t.kx; k < t.k2; ++k) EXPECT_LT(p.index[k], t.kx) << k;
        }
    }
}

}  // namespace
}  // namespace aacout
