// SBR tuning table: row lookup, the layout tuning check with its bit-rate
// split, and the per-channel header values.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "sbr/sbr_tuning.h"

namespace aacout {
namespace {

// The header record is shared with the payload writer and the frequency
// tables: fourteen 32-bit fields in this order.
static_assert(offsetof(SbrHeaderConfig, ampRes) == 0);
static_assert(offsetof(SbrHeaderConfig, startFreq) == 4);
static_assert(offsetof(SbrHeaderConfig, stopFreq) == 8);
static_assert(offsetof(SbrHeaderConfig, xoverBand) == 12);
static_assert(offsetof(SbrHeaderConfig, headerExtra1) == 16);
static_assert(offsetof(SbrHeaderConfig, headerExtra2) == 20);
static_assert(offsetof(SbrHeaderConfig, freqScale) == 24);
static_assert(offsetof(SbrHeaderConfig, alterScale) == 28);
static_assert(offsetof(SbrHeaderConfig, noiseBands) == 32);
static_assert(offsetof(SbrHeaderConfig, limiterBands) == 36);
static_assert(offsetof(SbrHeaderConfig, limiterGains) == 40);
static_assert(offsetof(SbrHeaderConfig, interpolFreq) == 44);
static_assert(offsetof(SbrHeaderConfig, smoothingMode) == 48);
static_assert(offsetof(SbrHeaderConfig, noiseMaxLevel) == 52);
static_assert(sizeof(SbrHeaderConfig) == 56);

// Rows are grouped by (channels, core rate), groups in ascending order; each
// group covers one gap-free bit-rate range whose last row ends one above a
// round top rate; header values lie in their bitstream ranges.
TEST(SbrTuningTable, GroupsAreOrderedAndGapFree) {
    int groups = 0;
    for (int32_t i = 0; i < SBR_TUNING_ROWS; ++i) {
        SCOPED_TRACE(i);
        const SbrTuningRow& r = SbrTuningTable[i];
        const bool groupStart =
            i == 0 || SbrTuningTable[i - 1].channels != r.channels || SbrTuningTable[i - 1].coreRate != r.coreRate;
        const bool groupEnd = i == SBR_TUNING_ROWS - 1 || SbrTuningTable[i + 1].channels != r.channels ||
                              SbrTuningTable[i + 1].coreRate != r.coreRate;
        if (groupStart) {
            ++groups;
            if (i > 0) {
                const SbrTuningRow& p = SbrTuningTable[i - 1];
                EXPECT_TRUE(p.channels < r.channels || (p.channels == r.channels && p.coreRate < r.coreRate));
            }
        } else {
            EXPECT_EQ(SbrTuningTable[i - 1].bitRateTo, r.bitRateFrom);
        }
        EXPECT_LT(r.bitRateFrom, r.bitRateTo);
        EXPECT_EQ(r.bitRateFrom % 1000, 0);
        EXPECT_EQ(r.bitRateTo % 1000, groupEnd ? 1 : 0);
        EXPECT_TRUE(r.channels == 1 || r.channels == 2);
        EXPECT_GE(r.startFreq, 0);
        EXPECT_LE(r.startFreq, 15);
        EXPECT_GE(r.stopFreq, 0);
        EXPECT_LE(r.stopFreq, 15);
        EXPECT_GE(r.noiseBands, 0);
        EXPECT_LE(r.noiseBands, 3);
        EXPECT_GE(r.freqScale, 0);
        EXPECT_LE(r.freqScale, 3);
        EXPECT_TRUE(r.noiseMaxLevel == -3 || r.noiseMaxLevel == 6);
    }
    EXPECT_EQ(groups, 12);  // six core rates, mono and pair
}

// Each row is the one found at both ends of its own range.
TEST(SbrTuningTable, EveryRowIsFoundAtItsBounds) {
    for (int32_t i = 0; i < SBR_TUNING_ROWS; ++i) {
        const SbrTuningRow& r = SbrTuningTable[i];
        EXPECT_EQ(findSbrTuningRow(r.bitRateFrom, r.channels, r.coreRate), i);
        EXPECT_EQ(findSbrTuningRow(r.bitRateTo - 1, r.channels, r.coreRate), i);
    }
}

struct RowCase {
    int32_t bitRate, channels, coreRate;
    int32_t row;  // -1: none
};

TEST(SbrTuningTable, LookupEdges) {
    const RowCase cases[] = {
        {32000, 1, 22050, 21},   {31999, 1, 22050, 20}, {40000, 1, 8000, 3},   {40001, 1, 8000, -1},
        {9999, 1, 8000, -1},     {10000, 1, 8000, 0},   {64000, 2, 24000, 64}, {96000, 2, 24000, 65},
        {96001, 2, 24000, -1},   {15999, 2, 8000, -1},  {38095, 1, 24000, 27}, {60952, 2, 24000, 63},
        {32000, 1, 44100, -1},   {32000, 3, 24000, -1}, {32000, 0, 24000, -1}, {-1, 1, 8000, -1},
        {INT_MAX, 2, 24000, -1}, {48000, 1, 11025, 8},  {47999, 1, 16000, 17},
    };
    for (const RowCase& c : cases)
        EXPECT_EQ(findSbrTuningRow(c.bitRate, c.channels, c.coreRate), c.row)
            << c.bitRate << " bps, " << c.channels << " ch, " << c.coreRate << " Hz";
}

// For every layout and core rate the accepted total bit rates form one range
// [lowest, highest]. The bounds come from the split of the total over the
// elements (SCE weight 1, CPE 1.6, LFE 0.2, each share truncated; a pair's
// share halved toward zero and doubled for the lookup).
struct AcceptedRange {
    int32_t channels, coreRate, lowest, highest;
};

constexpr AcceptedRange ACCEPTED_RANGES[] = {
    {1, 8000, 10000, 40000},   {1, 11025, 10000, 48000},  {1, 12000, 10000, 48000},  {1, 16000, 16000, 56000},
    {1, 22050, 16000, 64000},  {1, 24000, 16000, 64000},  {2, 8000, 16000, 56001},   {2, 11025, 16000, 64001},
    {2, 12000, 16000, 64001},  {2, 16000, 24000, 80001},  {2, 22050, 32000, 96001},  {2, 24000, 32000, 96001},
    {3, 8000, 26000, 91003},   {3, 11025, 26000, 104003}, {3, 12000, 26000, 104003}, {3, 16000, 41600, 130003},
    {3, 22050, 52000, 156003}, {3, 24000, 52000, 156003}, {4, 8000, 36000, 126004},  {4, 11025, 36000, 144004},
    {4, 12000, 36000, 144004}, {4, 16000, 57600, 180004}, {4, 22050, 72000, 216004}, {4, 24000, 72000, 216004},
    {5, 8000, 42000, 147005},  {5, 11025, 42000, 168005}, {5, 12000, 42000, 168005}, {5, 16000, 67200, 210005},
    {5, 22050, 84000, 252005}, {5, 24000, 84000, 252005}, {6, 8000, 44000, 154005},  {6, 11025, 44000, 176005},
    {6, 12000, 44000, 176005}, {6, 16000, 70401, 220005}, {6, 22050, 88000, 264005}, {6, 24000, 88000, 264005},
};

TEST(SbrTuningCheck, AcceptedTotalsPerLayout) {
    for (const AcceptedRange& a : ACCEPTED_RANGES) {
        SCOPED_TRACE(testing::Message() << a.channels << " ch, core " << a.coreRate << " Hz");
        EXPECT_EQ(checkSbrTuning(a.channels, a.coreRate, a.lowest - 1), -1);
        EXPECT_EQ(checkSbrTuning(a.channels, a.coreRate, a.lowest), 0);
        EXPECT_EQ(checkSbrTuning(a.channels, a.coreRate, (a.lowest + a.highest) / 2), 0);
        EXPECT_EQ(checkSbrTuning(a.channels, a.coreRate, a.highest), 0);
        EXPECT_EQ(checkSbrTuning(a.channels, a.coreRate, a.highest + 1), -1);
    }
}

TEST(SbrTuningCheck, SplitDetails) {
    // One CPE: trunc(64000 / 1) / 2 = 32000 per channel, lookup 64000.
    EXPECT_EQ(checkSbrTuning(2, 24000, 64000), 0);
    // The pair's share is halved toward zero before the lookup, so 96001 is
    // looked up as 96000 and passes although row 65 ends below 96001.
    EXPECT_EQ(checkSbrTuning(2, 24000, 96001), 0);
    EXPECT_EQ(checkSbrTuning(2, 24000, 96002), -1);
    // A pair below the first row of its core rate.
    EXPECT_EQ(checkSbrTuning(2, 22050, 31999), -1);
    // Five channels at 160000: SCE 38095 (row 27), CPE 2 x 30476 = 60952 (row 63).
    EXPECT_EQ(checkSbrTuning(5, 24000, 160000), 0);
    // Six channels: the LFE weighs 0.2 / 0.125 (88000 passes, 87999 leaves the
    // pair 31998) and gets no lookup of its own.
    EXPECT_EQ(checkSbrTuning(6, 24000, 88000), 0);
    EXPECT_EQ(checkSbrTuning(6, 24000, 87999), -1);
    EXPECT_EQ(checkSbrTuning(5, 24000, 87999), 0);
    // 70400 / (1 + 3.2 + 0.2) falls just short of 16000 in double arithmetic.
    EXPECT_EQ(checkSbrTuning(6, 16000, 70400), -1);
    EXPECT_EQ(checkSbrTuning(6, 16000, 70401), 0);
    // Layouts outside 1..6 and rates without rows.
    for (int32_t channels : {0, 7, -1}) EXPECT_EQ(checkSbrTuning(channels, 24000, 64000), -1);
    for (int32_t rate : {5512, 32000, 44100, 48000}) EXPECT_EQ(checkSbrTuning(2, rate, 64000), -1);
}

TEST(SbrHeader, FixedValuesAndTuningRow) {
    for (int32_t row = 0; row < SBR_TUNING_ROWS; ++row) {
        SCOPED_TRACE(row);
        SbrHeaderConfig h;
        std::memset(&h, 0x5a, sizeof h);
        ASSERT_EQ(initSbrHeader(h, row), 0);
        const SbrTuningRow& t = SbrTuningTable[row];
        EXPECT_EQ(h.ampRes, 0);
        EXPECT_EQ(h.startFreq, t.startFreq);
        EXPECT_EQ(h.stopFreq, t.stopFreq);
        EXPECT_EQ(h.xoverBand, 0);
        EXPECT_EQ(h.headerExtra1, 0);
        EXPECT_EQ(h.headerExtra2, 0);
        EXPECT_EQ(h.freqScale, t.freqScale);
        EXPECT_EQ(h.alterScale, 1);
        EXPECT_EQ(h.noiseBands, t.noiseBands);
        EXPECT_EQ(h.limiterBands, 2);
        EXPECT_EQ(h.limiterGains, 2);
        EXPECT_EQ(h.interpolFreq, 1);
        EXPECT_EQ(h.smoothingMode, 1);
        EXPECT_EQ(h.noiseMaxLevel, t.noiseMaxLevel);
    }
    // Row 20 (mono, core 22050 Hz, 24000..31999 bps) spelled out.
    SbrHeaderConfig h{};
    ASSERT_EQ(initSbrHeader(h, findSbrTuningRow(31999, 1, 22050)), 0);
    const SbrHeaderConfig row20{0, 4, 8, 0, 0, 0, 3, 1, 2, 2, 2, 1, 1, 6};
    EXPECT_EQ(std::memcmp(&h, &row20, sizeof h), 0);
}

TEST(SbrHeader, InvalidRowKeepsTheFixedValues) {
    for (int32_t row : {-1, SBR_TUNING_ROWS, INT_MIN}) {
        SbrHeaderConfig h;
        std::memset(&h, 0x5a, sizeof h);
        EXPECT_EQ(initSbrHeader(h, row), 1);
        const SbrHeaderConfig expected{0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 2, 1, 1, 0};
        EXPECT_EQ(std::memcmp(&h, &expected, sizeof h), 0) << row;
    }
}

}  // namespace
}  // namespace aacout
