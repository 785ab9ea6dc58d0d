// Transient detector (attack flag, grouping of the next frame's short windows)
// and the block-switching state machine.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/transient.h"
#include "common/window_sequence.h"
#include "support/kernel_sets.h"

namespace {

using aacout::EIGHT_SHORT_SEQUENCE;
using aacout::LONG_START_SEQUENCE;
using aacout::LONG_STOP_SEQUENCE;
using aacout::ONLY_LONG_SEQUENCE;
using aacout::TransientState;

// ------------------------------------------------------------- state machine

TEST(NextWindowSequence, TransitionTable) {
    // attack is the detector's flag passed in with the current state. next is the state the call
    // must leave behind for the following frame.
    struct Row {
        int state, attack, sequence, next;
    };
    // All six pairs of states 0, 2 and 3 with attack 0 or 1. State 0 follows a long or stop frame,
    // 2 means that a short frame must come next, and 3 that a short frame has just been sent and a
    // stop frame is due unless another attack arrives.
    const Row rows[] = {
        {0, 0, ONLY_LONG_SEQUENCE, 0},   {0, 1, LONG_START_SEQUENCE, 2}, {2, 0, EIGHT_SHORT_SEQUENCE, 3},
        {2, 1, EIGHT_SHORT_SEQUENCE, 2}, {3, 0, LONG_STOP_SEQUENCE, 0},  {3, 1, EIGHT_SHORT_SEQUENCE, 2},
    };
    for (const Row& r : rows) {
        // The sequence starts at -1, which no row expects, so a call that leaves it unwritten
        // fails. The state is read and written through the same variable.
        int32_t sequence = -1, state = r.state;
        aacout::nextWindowSequence(sequence, state, r.attack);
        EXPECT_EQ(sequence, r.sequence) << "state " << r.state << " attack " << r.attack;
        EXPECT_EQ(state, r.next) << "state " << r.state << " attack " << r.attack;
    }
}

// Runs the machine over whole frame series, so each state comes from the previous call and not
// from a table. For the isolated attack the states after each frame are 0, 2, 3, 0, 0, which gives
// L, A, S, P, L.
TEST(NextWindowSequence, AttackPatterns) {
    const int L = ONLY_LONG_SEQUENCE, A = LONG_START_SEQUENCE, S = EIGHT_SHORT_SEQUENCE, P = LONG_STOP_SEQUENCE;
    struct Case {
        const char* name;
        std::vector<int> attacks, sequences;
    };
    // An attack sets the sequence of its own frame to A when the state is 0, and the short frame
    // follows one later. In the stop-frame-due case the second attack meets state 3, so S replaces
    // P and the stop frame moves back by two frames.
    const Case cases[] = {
        {"silence", {0, 0, 0, 0}, {L, L, L, L}},
        {"isolated attack", {0, 1, 0, 0, 0}, {L, A, S, P, L}},
        {"two consecutive attacks", {1, 1, 0, 0, 0}, {A, S, S, P, L}},
        {"attack while a stop frame is due", {1, 0, 1, 0, 0, 0}, {A, S, S, S, P, L}},
        {"attack right after a stop frame", {1, 0, 0, 1, 0, 0}, {A, S, P, A, S, P}},
        {"attacks in every frame", {1, 1, 1, 1}, {A, S, S, S}},
    };
    for (const Case& c : cases) {
        // Set once per case and carried through all its frames; resetting it inside the loop would
        // lose the short and stop frames that an attack leaves due.
        int32_t state = 0;
        for (size_t t = 0; t < c.attacks.size(); ++t) {
            int32_t sequence = -1;
            aacout::nextWindowSequence(sequence, state, c.attacks[t]);
            EXPECT_EQ(sequence, c.sequences[t]) << c.name << ", frame " << t;
        }
    }
}

// ------------------------------------------------------------ attack decision

TEST(DetectAttack, ThresholdIsStrictAndFloorApplies) {
    const float threshold = 10.0f;
    struct Case {
        const char* name;
        float energy, ratio;  // block 5; the other blocks have ratio 1 and energy 1
        int attack;
    };
    // Both comparisons are strict and must hold in the same block. In the third case the other
    // blocks have energy 1, well above the floor, yet their ratio of 1 stays below 10, so block
    // 5's huge ratio at exactly 0.0001 gives no attack.
    const Case cases[] = {
        {"ratio equal to threshold", 1.0f, threshold, 0},
        {"ratio just above threshold", 1.0f, std::nextafter(threshold, 100.0f), 1},
        {"huge ratio at the energy floor", 0.0001f, 1e6f, 0},
        {"huge ratio just above the floor", std::nextafter(0.0001f, 1.0f), 1e6f, 1},
    };
    for (const Case& c : cases) {
        float energy[8], ratio[8];
        // Neutral blocks: energy 1 clears the floor and ratio 1 stays below the threshold, so
        // block 5 alone decides the result.
        for (int b = 0; b < 8; ++b) energy[b] = ratio[b] = 1.0f;
        energy[5] = c.energy;
        ratio[5] = c.ratio;
        EXPECT_EQ(aacout::detectAttack(energy, ratio, threshold), c.attack) << c.name;
    }
    // Block 0's ratio (against the previous run's last block) counts as well.
    float energy[8] = {1, 1, 1, 1, 1, 1, 1, 1}, ratio[8] = {50, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(aacout::detectAttack(energy, ratio, threshold), 1);
    // All blocks at or below the floor: never an attack.
    float quiet[8] = {1e-6f, 1e-6f, 1e-6f, 1e-6f, 1e-4f, 1e-6f, 1e-6f, 1e-6f};
    // Block 4 has ratio 100 but an energy of exactly 1e-4. With the threshold at 0.0f each ratio
    // here would pass, so the floor is the only thing that prevents an attack.
    float quietRatio[8] = {1, 1, 1, 1, 100, 0.01f, 1, 1};
    EXPECT_EQ(aacout::detectAttack(quiet, quietRatio, 0.0f), 0);
}

// ------------------------------------------------------------------- grouping

TEST(GroupShortBlocks, Groupings) {
    // A rise by 2.7 and a fall to 1/2.7 count as the same jump once the fall is inverted, so
    // alternating them puts a boundary before each block from 1 to 7 until the threshold reaches
    // 3.0.
    const float a = 2.7f, ia = 1.0f / 2.7f;
    struct Case {
        const char* name;
        float ratio[8];
        std::vector<int> lengths;
    };
    // A boundary falls before block b when its ratio, inverted if below 1, is at least the
    // threshold. The threshold starts at 2.0 and rises by 0.5 while there are four or more groups.
    // Ratios of 2.2, 2.6 and 2.2 at blocks 2, 4 and 6 make four groups at 2.0; at 2.5 only block 4
    // is left, giving 4 and 4.
    const Case cases[] = {
        {"equal energies", {1, 1, 1, 1, 1, 1, 1, 1}, {8}},
        {"jump of exactly 2.0 between blocks 3 and 4", {1, 1, 1, 1, 2.0f, 1, 1, 1}, {4, 4}},
        {"jump just below 2.0", {1, 1, 1, 1, std::nextafter(2.0f, 0.0f), 1, 1, 1}, {8}},
        {"drop to half counts as a jump", {1, 1, 1, 1, 0.5f, 1, 1, 1}, {4, 4}},
        {"block 0 never starts a group", {1000, 1, 1, 1, 1, 1, 1, 1}, {8}},
        {"two jumps", {1, 1, 3, 1, 1, 0.2f, 1, 1}, {2, 3, 3}},
        {"jump at block 1 and block 7", {1, 5, 1, 1, 1, 1, 1, 5}, {1, 6, 1}},
        {"alternating by 2.7: 8 groups at 2.0 and 2.5, one at 3.0", {1, a, ia, a, ia, a, ia, a}, {8}},
        {"three groups at 2.0 are final", {1, 1, 1, 2.2f, 1, 1, 2.2f, 1}, {3, 3, 2}},
        {"four groups at 2.0, two at 2.5", {1, 1, 2.2f, 1, 2.6f, 1, 2.2f, 1}, {4, 4}},
        {"five groups at 2.0, two at 2.5", {1, 2.2f, 1, 2.6f, 1, 2.2f, 1, 2.2f}, {3, 5}},
        {"five groups at 2.0, ratio exactly 2.5 survives", {1, 2.2f, 1, 2.5f, 1, 0.45f, 1, 2.2f}, {3, 5}},
    };
    for (const Case& c : cases) {
        // A copy, because groupShortBlocks writes to its ratios and the case's own values are
        // needed for the check on block 0.
        float ratio[8];
        for (int b = 0; b < 8; ++b) ratio[b] = c.ratio[b];
        int32_t count = -1, length[8];
        // Filled with -1 so that the check for zeros beyond the last group shows whether the
        // function clears the unused entries itself.
        for (int32_t& l : length) l = -1;
        aacout::groupShortBlocks(ratio, count, length);
        ASSERT_EQ(count, static_cast<int>(c.lengths.size())) << c.name;
        for (int g = 0; g < 8; ++g) EXPECT_EQ(length[g], g < count ? c.lengths[g] : 0) << c.name << ", group " << g;
        // Ratios below 1 are inverted in place; block 0 is left alone.
        EXPECT_EQ(ratio[0], c.ratio[0]) << c.name;
        for (int b = 1; b < 8; ++b) EXPECT_GE(ratio[b], 1.0f) << c.name << ", block " << b;
    }
}

// The grouping search as a plain step loop (threshold raised by 0.5 until fewer
// than four groups), capped so that it ends; returns false where it would not.
bool steppedGrouping(float (&ratio)[8], int32_t& count, int32_t (&length)[8]) {
    float g = 2.0f;
    // The cap lies beyond the point where the threshold stalls: going from 2.0 to 2^23 in steps of
    // 0.5 takes about 2^24 steps, and 2^25 are allowed. Returning false therefore means that the
    // threshold is stuck with four or more groups left.
    for (int step = 0; step < (1 << 25); ++step, g += 0.5f) {
        // Only the first pass changes anything, since all seven ratios are at least 1 afterwards.
        // Block 0 is skipped because it has no boundary in front of it.
        for (int b = 1; b < 8; ++b)
            if (!(ratio[b] >= 1.0f)) ratio[b] = 1.0f / ratio[b];
        for (int32_t& l : length) l = 0;
        count = 1;
        length[0] = 1;
        for (int b = 1; b < 8; ++b) {
            // A ratio at the threshold opens a group of one block; a smaller one lengthens the
            // current group. The lengths thus always add up to 8.
            if (ratio[b] >= g)
                length[count++] = 1;
            else
                ++length[count - 1];
        }
        if (count < 4) return true;
    }
    return false;
}

// Compares groupShortBlocks with the plain search on random ratios, then at the upper end of the
// range in which that search still finishes.
TEST(GroupShortBlocks, SameGroupingAsTheSteppedSearch) {
    // Ratios spread over many decades, ties, and exact multiples of the step.
    std::mt19937 rng(7);
    // Exponents for powers of ten from 0.001 to 10000. After inversion no ratio exceeds about
    // 10000, so the reference needs at most some 20000 steps per trial.
    std::uniform_real_distribution<float> decades(-3.0f, 4.0f);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int trial = 0; trial < 4000; ++trial) {
        float ratio[8], reference[8];
        for (int b = 0; b < 8; ++b) {
            const int k = kind(rng);
            // One kind in six gives 1, and one gives an exact threshold value from 2.0 to 21.5,
            // where a comparison with > instead of >= would change the grouping.
            ratio[b] = k == 0   ? 1.0f
                       : k == 1 ? 2.0f + 0.5f * static_cast<float>(rng() % 40)
                                : std::pow(10.0f, decades(rng));
            // Repeats the previous ratio to make ties: equal ratios lose their boundaries at the
            // same step, so the group count can fall by more than one. From block 2 on only, as
            // block 0's ratio sets no boundary.
            if (k == 2 && b > 1) ratio[b] = ratio[b - 1];
            reference[b] = ratio[b];
        }
        int32_t count = -1, length[8], refCount = -1, refLength[8];
        ASSERT_TRUE(steppedGrouping(reference, refCount, refLength));
        aacout::groupShortBlocks(ratio, count, length);
        ASSERT_EQ(count, refCount) << "trial " << trial;
        for (int g = 0; g < 8; ++g) ASSERT_EQ(length[g], refLength[g]) << "trial " << trial;
    }
    // The last thresholds the stepped search reaches, just below 2^23.
    float ratio[8] = {1, 8388607.5f, 1, 8388607.5f, 1, 8388607.0f, 8388607.5f, 1}, reference[8];
    for (int b = 0; b < 8; ++b) reference[b] = ratio[b];
    int32_t count, length[8], refCount, refLength[8];
    // Boundaries at blocks 1, 3, 5 and 6 give five groups up to 8388607.0. At 8388607.5 block 5
    // still drops out, leaving four, and the next threshold, 2^23, is above all ratios, so one
    // group remains.
    ASSERT_TRUE(steppedGrouping(reference, refCount, refLength));
    aacout::groupShortBlocks(ratio, count, length);
    EXPECT_EQ(refCount, 1);
    EXPECT_EQ(count, refCount);
}

TEST(GroupShortBlocks, EndsOnRatiosTheSteppedSearchNeverPasses) {
    // Click trains after near silence: block energies from 1e-6 to ~128 give
    // ratios up to ~1.3e8, three of them in one run. Adding 0.5 to a float
    // threshold stops changing it at 2^23, so a stepped search never ends.
    struct Case {
        float ratio[8];
        std::vector<int> lengths;
    };
    const float big = 1.3e8f, huge = 3.0e8f, top = 8388608.0f;
    // All three cases keep three boundaries at 2^23, one too many for the search to end. In the
    // second, 9.0e6 has to go as the smallest of the three, which leaves boundaries at blocks 2
    // and 4. In the third, 1 / top inverts to exactly 2^23, since it is a power of two.
    const Case cases[] = {
        {{1, big, 1, big, 1, big, 1, 1}, {8}},               // three equal clicks: no boundary left
        {{1, 2.2f, huge, 1, big, 1, 9.0e6f, 1}, {2, 2, 4}},  // the two largest keep their boundaries
        {{1, top, 1, 1 / top, 1, top, 1, 1}, {8}},           // exactly 2^23, also as a drop
    };
    for (const Case& c : cases) {
        float ratio[8], reference[8];
        for (int b = 0; b < 8; ++b) ratio[b] = reference[b] = c.ratio[b];
        int32_t count = -1, length[8], refCount, refLength[8];
        // Confirms that the case really is out of the stepped search's reach; it runs through all
        // 2^25 steps to do so.
        EXPECT_FALSE(steppedGrouping(reference, refCount, refLength));
        aacout::groupShortBlocks(ratio, count, length);
        ASSERT_EQ(count, static_cast<int>(c.lengths.size()));
        for (int g = 0; g < 8; ++g) EXPECT_EQ(length[g], g < count ? c.lengths[g] : 0) << "group " << g;
    }
}

// -------------------------------------------------------------- whole detector

struct Detection {
    int32_t attack = -1, count = -1, length[8] = {};
};

// Runs the detector once with this machine's kernels. The state is updated in place, so successive
// calls on one state act as successive frames.
Detection detect(TransientState& state, const std::vector<float>& current, const std::vector<float>& lookahead,
                 float threshold) {
    Detection d;
    aacout::detectTransient(state, current.data(), lookahead.data(), threshold, d.attack, d.count, d.length,
                            aacout::hostKernels().transient);
    return d;
}

// The values are assigned by position, so they depend on the order of the members in
// TransientState.
TransientState freshState() {
    return TransientState{0.0f, 0.0f, 0.0001f};
}

// The 1024-sample segment seen by one run is current[576..1023] + lookahead[0..575].
void setSegment(std::vector<float>& current, std::vector<float>& lookahead, int s, float v) {
    (s < 448 ? current[576 + s] : lookahead[s - 448]) = v;
}

std::vector<float> noise(std::mt19937& rng, int n, float amplitude) {
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// A threshold of 0 leaves the energy floor as the only guard. Each silent block has energy 1e-6,
// the value its sum starts from, which is below the floor of 1e-4.
TEST(DetectTransient, SilenceNeverAttacks) {
    TransientState state = freshState();
    std::vector<float> zero(1024, 0.0f);
    for (int run = 0; run < 4; ++run) {
        Detection d = detect(state, zero, zero, 0.0f);
        EXPECT_EQ(d.attack, 0);
        EXPECT_EQ(d.count, 1);
        EXPECT_EQ(d.length[0], 8);
        EXPECT_EQ(state.lastEnergy, 1e-6f);
    }
}

TEST(DetectTransient, OnlyTheSegmentIsAnalysed) {
    std::mt19937 rng(5);
    std::vector<float> current = noise(rng, 1024, 30000.0f), lookahead = noise(rng, 1024, 30000.0f);
    // Clears the segment and leaves loud noise in current[0..575] and lookahead[576..1023].
    // Reading any of it would raise the energy or leave a trace in the filter state.
    for (int s = 0; s < 1024; ++s) setSegment(current, lookahead, s, 0.0f);
    TransientState state = freshState();
    Detection d = detect(state, current, lookahead, 0.0f);
    EXPECT_EQ(d.attack, 0);
    EXPECT_EQ(state.lastEnergy, 1e-6f) << "samples outside current[576..] + lookahead[..575] were read";
    EXPECT_EQ(state.hpX, 0.0f);
    EXPECT_EQ(state.hpY, 0.0f);
}

TEST(DetectTransient, StepFromSilenceGroupsAtTheStep) {
    const uint32_t seed = 21;
    std::mt19937 rng(seed);
    for (int block = 0; block < 8; ++block) {
        std::vector<float> current(1024, 0.0f), lookahead(1024, 0.0f);
        std::vector<float> loud = noise(rng, 1024, 3000.0f);
        // Blocks are 128 samples long, so for block 3 the noise starts at segment sample 384 and
        // the expected groups are 3 and 5.
        for (int s = 128 * block; s < 1024; ++s) setSegment(current, lookahead, s, loud[s]);
        TransientState state = freshState();
        std::vector<float> zero(1024, 0.0f);
        detect(state, zero, zero, 10.0f);  // settle lastEnergy at the silent level
        Detection d = detect(state, current, lookahead, 10.0f);
        EXPECT_EQ(d.attack, 1) << "step at block " << block << " seed " << seed;
        // A step at block 0 is an attack against the previous run, but it cannot split the groups,
        // so all eight blocks stay together.
        std::vector<int> expected = block == 0 ? std::vector<int>{8} : std::vector<int>{block, 8 - block};
        ASSERT_EQ(d.count, static_cast<int>(expected.size())) << "step at block " << block;
        for (int g = 0; g < 8; ++g) EXPECT_EQ(d.length[g], g < d.count ? expected[g] : 0) << "step at block " << block;
    }
}

TEST(DetectTransient, AttackDependsOnThreshold) {
    const uint32_t seed = 22;
    std::mt19937 rng(seed);
    // A level step of x4.5 in amplitude, about x20 in energy, at block 4.
    std::vector<float> current = noise(rng, 1024, 1000.0f), lookahead = noise(rng, 1024, 1000.0f);
    // Segment sample 512 is the start of block 4. These samples all map to lookahead[64..575], so
    // current keeps its original level and can also serve as the lookahead of the lead-in run.
    for (int s = 512; s < 1024; ++s)
        setSegment(current, lookahead, s, 4.5f * (s < 448 ? current[576 + s] : lookahead[s - 448]));
    // The two thresholds lie on either side of the energy step of 4.5 * 4.5 = 20.25, so the same
    // signal must give an attack at 10 and none at 34.
    for (float threshold : {10.0f, 34.0f}) {
        TransientState state = freshState();
        std::vector<float> steady = noise(rng, 1024, 1000.0f);
        detect(state, steady, current, threshold);  // continuous lead-in: no attack
        Detection d = detect(state, current, lookahead, threshold);
        EXPECT_EQ(d.attack, threshold < 20.0f ? 1 : 0) << "threshold " << threshold << " seed " << seed;
    }
}

// Direct float32 evaluation of the high-pass filter over a continuous signal:
// consecutive runs must see consecutive stretches with the filter running on.
TEST(DetectTransient, FilterRunsWithoutGapsAcrossRuns) {
    const uint32_t seed = 23;
    std::mt19937 rng(seed);
    std::vector<float> signal = noise(rng, 4 * 1024, 20000.0f);
    TransientState state = freshState();
    // Declared outside the run loop because the reference filter, like the detector's state, has
    // to carry its last input and output into the next run.
    float xPrev = 0, yPrev = 0;
    for (int run = 0; run < 3; ++run) {
        std::vector<float> current(signal.begin() + 1024 * run, signal.begin() + 1024 * (run + 1));
        std::vector<float> lookahead(signal.begin() + 1024 * (run + 1), signal.begin() + 1024 * (run + 2));
        detect(state, current, lookahead, 10.0f);
        // Block 7 covers samples 896 to 1023. Its sum starts at 1e-6 and adds the squares in
        // sample order, because the result is compared for exact equality and another order could
        // round differently.
        float e7 = 1e-6f;
        for (int i = 0; i < 1024; ++i) {
            float x = signal[1024 * run + 576 + i] * 3.051851e-5f;
            float y = 0.7548f * x - 0.7548f * xPrev + 0.5095f * yPrev;
            xPrev = x;
            yPrev = y;
            if (i >= 896) e7 += y * y;
        }
        EXPECT_EQ(state.lastEnergy, e7) << "run " << run << " seed " << seed;
        EXPECT_EQ(state.hpX, xPrev) << "run " << run;
        EXPECT_EQ(state.hpY, yPrev) << "run " << run;
    }
}

TEST(DetectTransient, TinyFilterStateIsFlushed) {
    struct Case {
        float lastSample;
        bool flushed;
    };
    // x = s / 32767: 3e-6 -> 9.2e-11 (flushed), 1e-5 -> 3.1e-10 (kept); y follows.
    for (Case c : {Case{3e-6f, true}, Case{1e-5f, false}}) {
        std::vector<float> current(1024, 0.0f), lookahead(1024, 0.0f);
        // The last sample of the segment, so it alone determines the filter state left after the
        // run: x is the scaled sample and y is 0.7548 times x, about 6.9e-11 in the flushed case
        // and 2.3e-10 in the kept one.
        lookahead[575] = c.lastSample;
        TransientState state = freshState();
        detect(state, current, lookahead, 10.0f);
        EXPECT_EQ(state.hpX == 0.0f, c.flushed) << c.lastSample;
        EXPECT_EQ(state.hpY == 0.0f, c.flushed) << c.lastSample;
    }
}

}  // namespace
