// Scalefactor band tables: counts and widths for every core rate, agreement of
// the generated tables with the tabulated offsets, and psyInit's band layout.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/band_tables.h"
#include "analysis/psy.h"

namespace aacout {
namespace {

// Checks the library's band tables against sources kept apart from them: counts written here, an
// offsets file and closed formulas evaluated in double. The expected counts serve twice, matched
// by index with the library's table array and as the list of rates handed to psyInit. Tests that
// need a model build and zero their own, so they can run in any order.
struct RateCounts {
    int32_t rate, longBands, shortBands;
};

// Row i is compared with library table i, so the rows must keep the library's order and there must
// be one for each table.
constexpr RateCounts EXPECTED_COUNTS[] = {
    {8000, 40, 15},  {11025, 43, 15}, {12000, 43, 15}, {16000, 43, 15}, {22050, 47, 15}, {24000, 47, 15},
    {32000, 51, 14}, {44100, 49, 14}, {48000, 49, 14}, {64000, 47, 12}, {88200, 41, 12}, {96000, 41, 12},
};

int32_t sum(const int32_t* v, int32_t n) {
    int32_t s = 0;
    for (int32_t i = 0; i < n; ++i) s += v[i];
    return s;
}

TEST(BandTables, CountsAndWidthsForEveryRate) {
    for (int i = 0; i < BAND_TABLE_COUNT; ++i) {
        const ScalefactorBandTable& t = SCALEFACTOR_BAND_TABLES[i];
        SCOPED_TRACE(t.sampleRate);
        EXPECT_EQ(t.sampleRate, EXPECTED_COUNTS[i].rate);
        EXPECT_EQ(t.longBandCount, EXPECTED_COUNTS[i].longBands);
        EXPECT_EQ(t.shortBandCount, EXPECTED_COUNTS[i].shortBands);
        EXPECT_EQ(sum(t.longWidth, t.longBandCount), 1024);
        EXPECT_EQ(sum(t.shortWidth, t.shortBandCount), 128);
        // The loop runs to the array's capacity, not the band count, so that the unused tail is
        // checked to be zero as well.
        for (int b = 0; b < MAX_LONG_BANDS; ++b) {
            if (b < t.longBandCount) {
                EXPECT_GT(t.longWidth[b], 0);
                EXPECT_EQ(t.longWidth[b] % 4, 0);
            } else {
                EXPECT_EQ(t.longWidth[b], 0);
            }
        }
        for (int b = t.shortBandCount; b < MAX_SHORT_BANDS; ++b) EXPECT_EQ(t.shortWidth[b], 0);
    }
}

TEST(BandTables, LastLongBandAt44100And48000Is96Lines) {
    for (int32_t rate : {44100, 48000}) {
        const ScalefactorBandTable* t = findBandTable(rate);
        ASSERT_NE(t, nullptr);
        // With 49 long bands at both rates, index 48 is the last band.
        EXPECT_EQ(t->longWidth[48], 96);
    }
}

TEST(BandTables, GeneratedTablesMatchTabulatedOffsets) {
    const std::string path = std::string(AACOUT_FIXTURE_DIR) + "/tables/swb_offsets.tsv";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no " << path;
    std::map<std::pair<int, std::string>, std::vector<int32_t>> offsets;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int rate;
        std::string kind;
        fields >> rate >> kind;
        std::vector<int32_t>& v = offsets[{rate, kind}];
        // Extraction fails at the end of the line, which ends the loop; a second line with the
        // same rate and kind would append to the same list.
        for (int32_t o; fields >> o;) v.push_back(o);
    }
    // 12 rates times 2 kinds, long and short.
    ASSERT_EQ(offsets.size(), 24u);
    for (const ScalefactorBandTable& t : SCALEFACTOR_BAND_TABLES) {
        SCOPED_TRACE(t.sampleRate);
        // One element more than the bands, because the starts also hold the end of the last band.
        int32_t longStart[MAX_LONG_BANDS + 1], shortStart[MAX_SHORT_BANDS + 1];
        bandStartsFromWidths(t.longWidth, t.longBandCount, longStart);
        bandStartsFromWidths(t.shortWidth, t.shortBandCount, shortStart);
        // The extra parentheses around the lookup are needed: the comma inside the braces would
        // otherwise split the macro's arguments.
        EXPECT_EQ(std::vector<int32_t>(longStart, longStart + t.longBandCount + 1), (offsets[{t.sampleRate, "long"}]));
        EXPECT_EQ(std::vector<int32_t>(shortStart, shortStart + t.shortBandCount + 1),
                  (offsets[{t.sampleRate, "short"}]));
    }
}

TEST(BandTables, PsyInitSelectsTableAndBuildsStarts) {
    for (const RateCounts& c : EXPECTED_COUNTS) {
        SCOPED_TRACE(c.rate);
        PsyModel psy{};
        const ScalefactorBandTable* t = psyInit(psy, c.rate);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->sampleRate, c.rate);
        EXPECT_EQ(psy.table.longBandCount, c.longBands);
        EXPECT_EQ(psy.table.shortBandCount, c.shortBands);
        EXPECT_EQ(psy.longBandStart[0], 0);
        // The entry after the last band is the total line count, so the width of band b is start[b
        // + 1] - start[b] for the last band too.
        EXPECT_EQ(psy.longBandStart[c.longBands], 1024);
        EXPECT_EQ(psy.shortBandStart[c.shortBands], 128);
        for (int b = 0; b < c.longBands; ++b)
            EXPECT_EQ(psy.longBandStart[b + 1] - psy.longBandStart[b], t->longWidth[b]);
    }
}

TEST(BandTables, UnknownRateHasNoTable) {
    PsyModel psy{};
    EXPECT_EQ(findBandTable(44000), nullptr);
    EXPECT_EQ(psyInit(psy, 44000), nullptr);
    // The model was zeroed above, so a count of 0 shows that the failed call left no table behind.
    EXPECT_EQ(psy.table.longBandCount, 0);
}

// Bark values rise with frequency, stay below 28 Bark and match the
// closed form with the exact arctangent to within the approximation's error.
TEST(BandTables, BarkValuesAreMonotoneAndCloseToExactArctangent) {
    for (double f : {0.0, 100.0, 1000.0, 4000.0, 12000.0, 22050.0, 48000.0}) {
        const double exact = 13.3 * std::atan(0.00076 * f) + 3.5 * std::pow(std::atan(f / 7500.0), 2);
        EXPECT_NEAR(barkOfFrequency(static_cast<float>(f)), exact, 0.1) << f;
    }
    for (const RateCounts& c : EXPECTED_COUNTS) {
        PsyModel psy{};
        psyInit(psy, c.rate);
        for (int b = 1; b < c.longBands; ++b) EXPECT_GT(psy.barkLong[b], psy.barkLong[b - 1]);
        for (int b = 1; b < c.shortBands; ++b) EXPECT_GT(psy.barkShort[b], psy.barkShort[b - 1]);
        EXPECT_LT(psy.barkLong[c.longBands - 1], 28.0f);  // about 27.5 at 96 kHz
    }
}

// Hand-derived values at 44100 Hz: band 0 (Bark about 0.43, both neighbours
// at Bark index 0: 15 dB) and the last band (Bark index 24: 30 dB, 96 lines).
TEST(BandTables, ThresholdInQuietAt44100) {
    PsyModel psy{};
    psyInit(psy, 44100);
    // The level factors fit 10^((dB - 20) / 10): 15 dB gives 10^-0.5 and 30 dB gives 10. Each is
    // multiplied by the band's width, 4 and 96 lines. The tolerances differ because the values do,
    // about 21362 against 16.2 million, where adjacent floats are 1 apart.
    EXPECT_NEAR(psy.quietLong[0], std::pow(10.0, -0.5) * 4 * 16887.8, 0.05);
    EXPECT_NEAR(psy.quietLong[48], 10.0 * 96 * 16887.8, 20.0);
    for (int b = 0; b < 49; ++b) EXPECT_GT(psy.quietLong[b], 0.0f);
}

TEST(BandTables, SpreadingFactorsFollowBarkDistance) {
    PsyModel psy{};
    psyInit(psy, 48000);
    const int n = psy.table.longBandCount;
    // Up factors are stored at the higher band of a pair and down factors at the lower one, so the
    // first band has no up factor and the last no down factor.
    EXPECT_EQ(psy.spreadUpLong[0], 0.0f);
    EXPECT_EQ(psy.spreadDownLong[n - 1], 0.0f);
    for (int i = 1; i < n; ++i) {
        const double dz = static_cast<double>(psy.barkLong[i]) - psy.barkLong[i - 1];
        // The tolerance is relative, since the factors shrink quickly with distance: for dz = 0.5
        // the up factor is 10^-0.75, about 0.178, and the down factor 10^-1.5, about 0.032.
        EXPECT_NEAR(psy.spreadUpLong[i], std::pow(10.0, -1.5 * dz), 1e-5 * std::pow(10.0, -1.5 * dz));
        EXPECT_NEAR(psy.spreadDownLong[i - 1], std::pow(10.0, -3 * dz), 1e-5 * std::pow(10.0, -3 * dz));
    }
    const int s = psy.table.shortBandCount;
    EXPECT_EQ(psy.spreadUpShort[0], 0.0f);
    EXPECT_EQ(psy.spreadDownShort[s - 1], 0.0f);
    // For the same positive distance the down slope is twice as steep in the exponent, so its
    // factor must be the smaller.
    for (int i = 1; i < s; ++i) EXPECT_LT(psy.spreadDownShort[i - 1], psy.spreadUpShort[i]);
}

}  // namespace
}  // namespace aacout
