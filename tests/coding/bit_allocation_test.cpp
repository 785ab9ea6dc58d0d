// Bit distribution: constant and variable bit rate budgets of single channels
// and pairs, the pair split after the entropies, the 6044-bit ceiling, the
// minimums with and without an SBR payload, and the frame loop's pools.
#include <gtest/gtest.h>

#include <memory>

#include "common/window_sequence.h"
#include "coding/bit_allocation.h"

namespace aacout {
namespace {

constexpr int32_t LONG = ONLY_LONG_SEQUENCE;
constexpr int32_t SHORT = EIGHT_SHORT_SEQUENCE;

struct Case {
    const char* name;
    int32_t meanBits, vbrBits, allowance, bitrateType;
    int32_t entropy0, entropy1;
    int32_t sequence, nextSequence;
    int32_t isPair, sbrBits;
    int32_t budget0, budget1;  // budget1 checked for pairs only
    int32_t forced;
};

const Case CASES[] = {
    // Constant bit rate, single channel.
    {"cbr single", 1500, 0, 200, 0, 0, 0, LONG, LONG, 0, 0, 1700, 0, 0},
    {"cbr single ceiling", 6000, 0, 500, 0, 0, 0, LONG, LONG, 0, 0, 6044, 0, 0},
    {"cbr single minimum", 60, 0, 0, 0, 0, 0, LONG, LONG, 0, 0, 100, 0, 40},
    {"cbr single sbr minimum", 100, 0, 0, 0, 0, 0, LONG, LONG, 0, 40, 140, 0, 40},
    // Variable bit rate, single channel: (vbr x pe x f + vbr / 2) x 0.75, at most 1.6 vbr.
    {"vbr single long", 0, 1000, 0, 5, 2000, 0, LONG, LONG, 0, 0, 562, 0, 0},
    {"vbr single short", 0, 1000, 0, 5, 2000, 0, SHORT, LONG, 0, 0, 675, 0, 0},
    {"vbr single ceiling", 0, 1000, 0, 9, 20000, 0, LONG, LONG, 0, 0, 1600, 0, 0},
    {"vbr single no reservoir", 0, 1000, 5000, 1, 2000, 0, LONG, LONG, 0, 0, 562, 0, 0},
    // Pairs: r = 4 p0 / (1 + p0 + p1) - 1.5 within 0.1 .. 0.9 of the pair's bits.
    {"cbr pair zero entropies", 1000, 0, 0, 0, 0, 0, LONG, LONG, 1, 0, 201, 1799, 0},
    {"cbr pair r limited to 0.9", 1000, 0, 0, 0, 3000, 1000, LONG, LONG, 1, 0, 1799, 201, 0},
    {"cbr pair balanced", 1000, 0, 0, 0, 2000, 2000, LONG, LONG, 1, 0, 1000, 1000, 0},
    {"cbr pair ceiling", 6000, 0, 500, 0, 1000, 1000, LONG, LONG, 1, 0, 6044, 6044, 0},
    {"cbr pair minimums", 150, 0, 0, 0, 0, 0, LONG, LONG, 1, 0, 200, 200, 100},
    {"cbr pair sbr minimums", 200, 0, 0, 0, 0, 0, LONG, LONG, 1, 40, 280, 280, 160},
    // s = trunc((p0 + p1) / 2); vbr x s x f + vbr / 2 for both, f from the second channel.
    {"vbr pair long", 0, 1000, 0, 5, 2000, 2000, LONG, LONG, 1, 0, 750, 750, 0},
    {"vbr pair second short", 0, 1000, 0, 5, 2001, 1999, LONG, SHORT, 1, 0, 900, 900, 0},
};

TEST(AllocateChannelBits, TableOfCases) {
    for (const Case& c : CASES) {
        int32_t entropy[3] = {77, c.entropy0, c.entropy1};
        int32_t sbrBits[3] = {999, c.sbrBits, c.sbrBits};
        int32_t budget[3] = {-1, -1, -1};
        const int32_t forced = allocateChannelBits(c.meanBits, c.vbrBits, c.allowance, c.bitrateType, entropy,
                                                   c.sequence, c.nextSequence, 1, c.isPair, sbrBits, budget);
        EXPECT_EQ(budget[1], c.budget0) << c.name;
        EXPECT_EQ(budget[2], c.isPair ? c.budget1 : -1) << c.name;
        EXPECT_EQ(budget[0], -1) << c.name;
        EXPECT_EQ(forced, c.forced) << c.name;
    }
}

TEST(AllocateChannelBits, PairMinimumUsesFirstChannelsSbrShare) {
    const int32_t entropy[2] = {0, 0};
    const int32_t sbrBits[2] = {40, 0};
    int32_t budget[2] = {0, 0};
    const int32_t forced = allocateChannelBits(100, 0, 0, 0, entropy, LONG, LONG, 0, 1, sbrBits, budget);
    EXPECT_EQ(budget[0], 280);
    EXPECT_EQ(budget[1], 280);
    EXPECT_EQ(forced, 360);
}

TEST(DistributeFrameBits, PoolsPerElementAndForcedBits) {
    ChannelLayout layout{};  // single, pair, LFE
    appendElement(layout, ID_SCE, 2);
    appendElement(layout, ID_CPE, 0, 1);
    appendElement(layout, ID_LFE, 3);
    QuantChannel quant[4] = {};
    int32_t mean[4] = {500, 800, 800, 40};
    const int32_t vbr[4] = {};
    const float share[4] = {0.2f, 0.35f, 0.35f, 0.1f};
    const int32_t entropy[4] = {0, 1000, 1000, 0};
    const int32_t sbrBits[4] = {};
    quant[1].windowSequence = quant[2].windowSequence = SHORT;
    FrameBitSources sources{0, 1000, 300, mean, vbr, share, entropy, sbrBits};
    int32_t budget[4] = {};
    const int32_t forced = distributeFrameBits(layout, quant, sources, budget);
    EXPECT_EQ(budget[0], 700);  // 500 + 0.2 x 1000
    // 800 + trunc(0.35f x 300) = 800 + trunc(104.9999982) = 904 each (the float share is
    // slightly below 0.35); r = 4000 / 2001 - 1.5, d = trunc(r x 1808 - 904) = -1.
    EXPECT_EQ(budget[1], 903);
    EXPECT_EQ(budget[2], 905);
    EXPECT_EQ(budget[3], 140);  // 40 + 0.1 x 1000, the single minimum is 100
    EXPECT_EQ(forced, 0);

    mean[3] = 0;
    sources.reservoirFill = 0;
    sources.shortBlockReserve = 0;
    EXPECT_EQ(distributeFrameBits(layout, quant, sources, budget), 100);
    EXPECT_EQ(budget[3], 100);
}

}  // namespace
}  // namespace aacout
