// Every SBR frame grid state that the transient detector and the grid can
// reach from a fresh channel, explored breadth first over every frame pattern
// of up to three quiet or loud transients (about 250,000 states and 100
// million frames, a few minutes): each grid codes exactly, starts where the
// previous one ended and gives its transient a border.
#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_set>

#include "sbr/grid_walk.h"

namespace aacout {
namespace {

// A state without its energy rows (the rows of the next frame are the
// pattern's; the previous rows only decide the FIXFIX envelope count).
struct CompactState {
    SbrTransientState transient;
    SbrFrameInfo frame;
    SbrGridValues values;
};

CompactState compact(const SbrGridState& g) {
    return {g.transient, g.frame, g.values};
}

SbrGridState expand(const CompactState& c) {
    SbrGridState g = gridwalk::freshGrid();
    g.transient = c.transient;
    g.frame = c.frame;
    g.values = c.values;
    for (auto& row : g.energy)
        for (float& v : row) v = 2e7f / 44.0f;
    return g;
}

TEST(SbrFrameGridExhaustive, EveryReachableGridIsCodableAndContinuous) {
    const SbrFreqTables freq = gridwalk::walkTables();
    const auto patterns = gridwalk::spikePatterns();
    gridwalk::GridChecker checker;
    std::unordered_set<std::string> seen;
    std::vector<CompactState> frontier = {compact(gridwalk::freshGrid())};
    seen.insert(gridwalk::stateKey(gridwalk::freshGrid()));
    long transitions = 0;
    while (!frontier.empty()) {
        std::vector<CompactState> next;
        for (const CompactState& c : frontier) {
            const SbrGridState from = expand(c);
            for (const auto& pattern : patterns) {
                SbrGridState to;
                const std::string problem = gridwalk::step(checker, from, pattern, freq, to);
                ++transitions;
                ASSERT_EQ(problem, "") << "state " << gridwalk::stateKey(from);
                if (seen.insert(gridwalk::stateKey(to)).second) next.push_back(compact(to));
            }
        }
        frontier.swap(next);
    }
    std::printf("%zu states, %ld frames\n", seen.size(), transitions);
    EXPECT_GT(seen.size(), 1000u);
}

}  // namespace
}  // namespace aacout
