// Per-frame window decision over the channels of an encoder: block switching
// driven by real signals, pair rules, LFE channels, window shapes and grouping.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "analysis/window_decision.h"
#include "common/window_sequence.h"
#include "support/kernel_sets.h"

namespace {

using aacout::EIGHT_SHORT_SEQUENCE;
using aacout::LONG_START_SEQUENCE;
using aacout::LONG_STOP_SEQUENCE;
using aacout::ONLY_LONG_SEQUENCE;
constexpr int L = ONLY_LONG_SEQUENCE, A = LONG_START_SEQUENCE, S = EIGHT_SHORT_SEQUENCE, P = LONG_STOP_SEQUENCE;

TEST(AttackThreshold, PerCoreSampleRate) {
    const float expected[12] = {1000, 600, 260, 140, 78, 34, 10, 10, 10, 10, 10, 10};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(aacout::attackThresholdFor(i), expected[i]) << "index " << i;
}

// Level of a channel's noise from a global sample index on.
struct Step {
    int frame;  // call whose detector segment holds the step
    int block;  // block 0..7 of that segment
    float amplitude;
};

// The records the window decision reads and writes, for up to six channels.
struct WindowRecords {
    aacout::ChannelLayout layout;
    aacout::TransientState transient[aacout::MAX_CHANNELS];
    aacout::QuantChannel quant[aacout::MAX_CHANNELS];
    float currentBlock[aacout::MAX_CHANNELS][1024];
    float lookaheadBlock[aacout::MAX_CHANNELS][1024];
    float attackThreshold;

    // Channels in coding order: partner[c] names a pair member's other
    // channel (-9 otherwise), lfe[c] marks the LFE channel.
    void setUp(const std::vector<int>& partner, const std::vector<int>& lfe) {
        layout = aacout::ChannelLayout{};
        for (int c = 0; c < static_cast<int>(partner.size()); ++c) {
            if (lfe[c]) {
                aacout::appendElement(layout, aacout::ID_LFE, c);
            } else if (partner[c] == c + 1) {
                aacout::appendElement(layout, aacout::ID_CPE, c, c + 1);
                ++c;
            } else {
                aacout::appendElement(layout, aacout::ID_SCE, c);
            }
        }
        attackThreshold = aacout::attackThresholdFor(7);  // 44100 Hz
        aacout::initChannelWindows(quant, transient, aacout::MAX_CHANNELS);
    }
    void decide() {
        aacout::decideWindows(layout, attackThreshold,
                              aacout::WindowChannels{transient, quant, currentBlock, lookaheadBlock},
                              aacout::hostKernels().transient);
    }
};

// Drives decideWindows the way the frame driver does: every call moves the
// look-ahead block into the current block and reads the next input block.
class WindowDriver {
  public:
    WindowDriver(std::vector<int> partner, std::vector<int> lfe) : records_(std::make_unique<WindowRecords>()) {
        records_->setUp(partner, lfe);
        steps_.resize(partner.size());
    }

    void addStep(int channel, Step s) { steps_[channel].push_back(s); }

    // Runs `frames` calls and records every channel's QuantChannel after each.
    void run(int frames, uint32_t seed) {
        WindowRecords& e = *records_;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        history_.assign(frames, std::vector<aacout::QuantChannel>());
        for (int t = 0; t < frames; ++t) {
            for (int c = 0; c < e.layout.channels; ++c) {
                for (int i = 0; i < 1024; ++i) e.currentBlock[c][i] = e.lookaheadBlock[c][i];
                for (int i = 0; i < 1024; ++i) e.lookaheadBlock[c][i] = dist(rng) * level(c, 1024L * t + i);
            }
            e.decide();
            for (int c = 0; c < e.layout.channels; ++c) history_[t].push_back(e.quant[c]);
        }
    }

    const aacout::QuantChannel& at(int frame, int channel) const { return history_[frame][channel]; }
    std::vector<int> sequences(int channel) const {
        std::vector<int> v;
        for (const auto& r : history_) v.push_back(r[channel].windowSequence);
        return v;
    }
    const WindowRecords& records() const { return *records_; }

  private:
    // The segment of call t starts at global sample 1024 (t - 1) + 576.
    float level(int channel, long n) const {
        float amplitude = 0.0f;
        for (const Step& s : steps_[channel])
            if (n >= 1024L * (s.frame - 1) + 576 + 128 * s.block) amplitude = s.amplitude;
        return amplitude;
    }

    std::unique_ptr<WindowRecords> records_;
    std::vector<std::vector<Step>> steps_;
    std::vector<std::vector<aacout::QuantChannel>> history_;
};

std::vector<int> grouping(const aacout::QuantChannel& q) {
    std::vector<int> v;
    for (int g = 0; g < 8; ++g) {
        if (g < q.groupCount)
            v.push_back(q.groupLength[g]);
        else
            EXPECT_EQ(q.groupLength[g], 0) << "length beyond the group count";
    }
    return v;
}

TEST(InitChannelWindows, CreationValues) {
    auto encoder = std::make_unique<WindowRecords>();
    aacout::initChannelWindows(encoder->quant, encoder->transient, aacout::MAX_CHANNELS);
    for (int c = 0; c < aacout::MAX_CHANNELS; ++c) {
        const aacout::QuantChannel& q = encoder->quant[c];
        EXPECT_EQ(q.windowSequence, ONLY_LONG_SEQUENCE);
        EXPECT_EQ(q.windowShape, 0);
        EXPECT_EQ(q.previousWindowShape, 0);
        EXPECT_EQ(q.switchState, 0);
        EXPECT_EQ(q.nextGroupCount, 1);
        EXPECT_EQ(q.nextGroupLength[0], 8);
        for (int g = 1; g < 8; ++g) EXPECT_EQ(q.nextGroupLength[g], 0);
        EXPECT_EQ(encoder->transient[c].lastEnergy, 0.0001f);
    }
}

TEST(DecideWindows, MonoAttackPatterns) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> sequences;
    };
    const Case cases[] = {
        {"silence", {}, {L, L, L, L, L, L, L}},
        {"isolated attack", {{3, 2, 3000}}, {L, L, L, A, S, P, L}},
        {"two consecutive attacks", {{2, 3, 300}, {3, 6, 30000}}, {L, L, A, S, S, P, L}},
        {"attack while a stop frame is due", {{2, 1, 300}, {4, 5, 30000}}, {L, L, A, S, S, S, P}},
    };
    for (const Case& c : cases) {
        WindowDriver driver({-9}, {0});
        for (const Step& s : c.steps) driver.addStep(0, s);
        driver.run(static_cast<int>(c.sequences.size()), 31);
        EXPECT_EQ(driver.sequences(0), c.sequences) << c.name;
        for (size_t t = 0; t < c.sequences.size(); ++t) {
            const aacout::QuantChannel& q = driver.at(static_cast<int>(t), 0);
            int shape = c.sequences[t] == A || c.sequences[t] == S ? 1 : 0;
            EXPECT_EQ(q.windowShape, shape) << c.name << ", frame " << t;
            EXPECT_EQ(q.previousWindowShape, t == 0 ? 0 : driver.at(static_cast<int>(t) - 1, 0).windowShape)
                << c.name << ", frame " << t;
            if (c.sequences[t] != S) {
                EXPECT_EQ(grouping(q), std::vector<int>{1}) << c.name << ", frame " << t;
            }
        }
    }
}

// The grouping found by the detector in frame t is the one frame t+1 uses.
TEST(DecideWindows, ShortFrameUsesGroupingDetectedOneFrameEarlier) {
    WindowDriver driver({-9}, {0});
    driver.addStep(0, {2, 3, 300});
    driver.addStep(0, {3, 6, 30000});
    driver.run(6, 32);
    ASSERT_EQ(driver.sequences(0), (std::vector<int>{L, L, A, S, S, P}));
    EXPECT_EQ(grouping(driver.at(3, 0)), (std::vector<int>{3, 5}));
    EXPECT_EQ(grouping(driver.at(4, 0)), (std::vector<int>{6, 2}));
    EXPECT_EQ(grouping(driver.at(5, 0)), std::vector<int>{1});
}

TEST(DecideWindows, PairChannelsAlwaysAgree) {
    struct Case {
        const char* name;
        std::vector<Step> first, second;
        std::vector<int> shortGrouping;  // grouping of the short frame 3
    };
    const Case cases[] = {
        {"attack in the first channel only", {{2, 4, 3000}}, {}, {4, 4}},
        {"attack in the second channel only", {}, {{2, 4, 3000}}, {4, 4}},
        {"first has more groups", {{2, 2, 300}, {2, 5, 30000}}, {{2, 4, 3000}}, {2, 3, 3}},
        {"second has more groups", {{2, 4, 3000}}, {{2, 2, 300}, {2, 5, 30000}}, {2, 3, 3}},
        {"equal counts: the second channel's grouping", {{2, 2, 3000}}, {{2, 5, 3000}}, {5, 3}},
    };
    for (const Case& c : cases) {
        WindowDriver driver({-9, 2, 1}, {0, 0, 0});  // centre, then the pair 1/2
        for (const Step& s : c.first) driver.addStep(1, s);
        for (const Step& s : c.second) driver.addStep(2, s);
        driver.run(6, 33);
        EXPECT_EQ(driver.sequences(1), (std::vector<int>{L, L, A, S, P, L})) << c.name;
        EXPECT_EQ(driver.sequences(0), (std::vector<int>{L, L, L, L, L, L})) << c.name;
        for (int t = 0; t < 6; ++t) {
            const aacout::QuantChannel& a = driver.at(t, 1);
            const aacout::QuantChannel& b = driver.at(t, 2);
            EXPECT_EQ(a.windowSequence, b.windowSequence) << c.name << ", frame " << t;
            EXPECT_EQ(a.windowShape, b.windowShape) << c.name << ", frame " << t;
            EXPECT_EQ(a.previousWindowShape, b.previousWindowShape) << c.name << ", frame " << t;
            EXPECT_EQ(a.switchState, b.switchState) << c.name << ", frame " << t;
            EXPECT_EQ(grouping(a), grouping(b)) << c.name << ", frame " << t;
        }
        EXPECT_EQ(grouping(driver.at(3, 1)), c.shortGrouping) << c.name;
    }
}

// A pair whose channels would disagree on the shape (only possible with unequal
// switch states, forced here) uses the sine window on both.
TEST(DecideWindows, PairFallsBackToSineShape) {
    for (int shortChannel : {1, 2}) {
        auto encoder = std::make_unique<WindowRecords>();
        WindowRecords& e = *encoder;
        e.setUp({-9, 2, 1}, {0, 0, 0});
        e.quant[shortChannel].switchState = 2;  // short frame due in one channel only
        e.decide();
        EXPECT_EQ(e.quant[shortChannel].windowSequence, EIGHT_SHORT_SEQUENCE);
        EXPECT_EQ(e.quant[3 - shortChannel].windowSequence, ONLY_LONG_SEQUENCE);
        EXPECT_EQ(e.quant[1].windowShape, 0) << "short channel " << shortChannel;
        EXPECT_EQ(e.quant[2].windowShape, 0) << "short channel " << shortChannel;
    }
}

TEST(DecideWindows, LfeChannelStaysLong) {
    // 5.1 in coding order: centre, left/right, surround pair, LFE.
    WindowDriver driver({-9, 2, 1, 4, 3, -9}, {0, 0, 0, 0, 0, 1});
    for (int c = 0; c < 6; ++c) driver.addStep(c, {2, 3, 3000});
    driver.addStep(5, {3, 3, 30000});
    driver.run(6, 34);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(driver.sequences(c), (std::vector<int>{L, L, A, S, P, L})) << "channel " << c;
    for (int t = 0; t < 6; ++t) {
        const aacout::QuantChannel& q = driver.at(t, 5);
        EXPECT_EQ(q.windowSequence, ONLY_LONG_SEQUENCE) << "frame " << t;
        EXPECT_EQ(q.windowShape, 0) << "frame " << t;
        EXPECT_EQ(q.previousWindowShape, 0) << "frame " << t;
        EXPECT_EQ(q.switchState, 0) << "frame " << t;
        EXPECT_EQ(grouping(q), std::vector<int>{1}) << "frame " << t;
    }
    // The LFE detector never runs: its filter state is untouched.
    EXPECT_EQ(driver.records().transient[5].lastEnergy, 0.0001f);
    EXPECT_EQ(driver.records().transient[5].hpY, 0.0f);
}

TEST(DecideWindows, SinglesAreIndependent) {
    // Two single channel elements: an attack in one leaves the other long.
    WindowDriver driver({-9, -9}, {0, 0});
    driver.addStep(1, {2, 4, 3000});
    driver.run(5, 35);
    EXPECT_EQ(driver.sequences(0), (std::vector<int>{L, L, L, L, L}));
    EXPECT_EQ(driver.sequences(1), (std::vector<int>{L, L, A, S, P}));
}

}  // namespace
