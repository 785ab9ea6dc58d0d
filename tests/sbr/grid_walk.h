// Frame-grid walks for the grid tests: energy rows with transient spikes, the
// set of every spike pattern of one frame, a key of the grid state that
// decides later grids, and a checker that writes each grid with writeSbrGrid,
// reads it back as a decoder reads sbr_grid() and compares.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sbr/frame_grid.h"
#include "sbr/sbr_payload.h"
#include "support/aac_reader.h"
#include "support/sbr_grid_reader.h"

namespace aacout::gridwalk {

inline SbrGridState freshGrid() {
    SbrGridState g;
    std::memset(&g, 0, sizeof g);
    resetSbrGrid(g);
    return g;
}

// Six high-resolution bands over subbands 32..47.
inline SbrFreqTables walkTables() {
    SbrFreqTables f;
    std::memset(&f, 0, sizeof f);
    const uint8_t high[] = {32, 34, 36, 38, 41, 44, 47};
    f.numHigh = 6;
    std::memcpy(f.high, high, sizeof high);
    return f;
}

// Trailing border of a grid as the next frame starts from it: FIXVAR and
// VARVAR end at borders[numEnv] (16..19), FIXFIX and VARFIX at 16.
inline int32_t gridEnd(const SbrGridState& g) {
    const int32_t c = g.values.classState;
    const bool variableEnd = c == SBR_CLASS_FIXVAR || c == SBR_CLASS_VARVAR;
    return variableEnd ? g.frame.borders[g.frame.numEnv] : 16;
}

class GridChecker {
  public:
    GridChecker() : state_(new SbrChannelState()) {}

    // Empty when the grid is fine; `previousEnd` is the trailing border of the
    // previous frame's grid (16 before the first frame).
    std::string problem(const SbrGridState& g, int32_t previousEnd) {
        state_->grid.frame = g.frame;
        state_->grid.values = g.values;
        uint8_t bytes[64] = {};
        BitBuffer buffer{bytes, sizeof bytes, 0};
        const int32_t bits = writeSbrGrid(*state_, &buffer, 1);
        if (bits != buffer.bitPosition) return "counted bits differ from written bits";
        test::BitReader reader(bytes, sizeof bytes);
        test::DecodedSbrGrid d;
        if (!test::readSbrGrid(reader, d)) return "unreadable";
        if (static_cast<int32_t>(reader.position) != bits) return "read bits differ from written bits";
        std::string text = test::gridProblem(d);
        const SbrFrameInfo& f = g.frame;
        if (d.numEnv != f.numEnv) text += " numEnv read " + std::to_string(d.numEnv);
        if (d.frameClass == SBR_CLASS_VARVAR && d.numEnv > 5) text += " more than 5 envelopes";
        if (d.frameClass != SBR_CLASS_VARVAR && d.numEnv > 4) text += " more than 4 envelopes";
        for (int32_t i = 0; i <= f.numEnv && i <= d.numEnv; ++i) {
            if (d.borders[i] != f.borders[i])
                text += " border " + std::to_string(i) + " read " + std::to_string(d.borders[i]);
        }
        for (int32_t e = 0; e < f.numEnv && e < d.numEnv; ++e) {
            if (d.freqRes[e] != (f.freqRes[e] == 0 ? 0 : 1)) text += " freqRes " + std::to_string(e);
        }
        if (!d.borders.empty() && d.borders.front() != previousEnd - 16) {
            text +=
                " starts at " + std::to_string(d.borders.front()) + " after an end at " + std::to_string(previousEnd);
        }
        if (f.numEnv >= 2 && d.numEnv == f.numEnv) {
            // bs_pointer 1 puts the middle noise border on t_env[numEnv - 1].
            if (f.numNoiseEnv != 2 || d.pointer != 1 || f.noiseBorders[1] != d.borders[d.numEnv - 1])
                text += " middle noise border";
        }
        if (text.empty()) return text;
        text += " | borders";
        for (int32_t i = 0; i < SBR_GRID_BORDERS && f.borders[i] != -1; ++i) text += " " + std::to_string(f.borders[i]);
        return text + " class " + std::to_string(g.values.frameClass);
    }

  private:
    std::unique_ptr<SbrChannelState> state_;
};

// One frame of high-band energy rows: a floor of 2e7 with spikes (1e9 for one
// slot, or loud: 1e11 for four slots) at chosen slots.
struct Spike {
    int32_t slot;
    bool loud;
};

inline void setRows(SbrGridState& g, const std::vector<Spike>& spikes) {
    for (int32_t j = 0; j < 16; ++j) {
        for (int32_t k = 0; k < 64; ++k) {
            g.energy[j][k] = g.energy[j + 16][k];
            g.energy[j + 16][k] = 2e7f / 44.0f;
        }
    }
    for (const Spike& s : spikes) {
        const int32_t slots = s.loud ? 4 : 1;
        for (int32_t j = s.slot; j < s.slot + slots && j < 16; ++j) {
            for (int32_t k = 0; k < 64; ++k) g.energy[16 + j][k] = (s.loud ? 1e11f : 1e9f) / 44.0f;
        }
    }
}

// Every set of up to three spikes at least 6 slots apart, each quiet or loud:
// 413 frame patterns.
inline std::vector<std::vector<Spike>> spikePatterns() {
    std::vector<std::vector<int32_t>> sets = {{}};
    for (int32_t a = 0; a < 16; ++a) {
        sets.push_back({a});
        for (int32_t b = a + 6; b < 16; ++b) {
            sets.push_back({a, b});
            for (int32_t c = b + 6; c < 16; ++c) sets.push_back({a, b, c});
        }
    }
    std::vector<std::vector<Spike>> patterns;
    for (const auto& set : sets) {
        for (uint32_t mask = 0; mask < (1u << set.size()); ++mask) {
            std::vector<Spike> p;
            for (size_t i = 0; i < set.size(); ++i) p.push_back({set[i], ((mask >> i) & 1) != 0});
            patterns.push_back(p);
        }
    }
    return patterns;
}

// The part of the grid state that decides later grids, as a map key.
inline std::string stateKey(const SbrGridState& g) {
    std::string key;
    auto add = [&key](int32_t v) { key += std::to_string(v) + ","; };
    add(g.values.classState);
    add(g.frame.numEnv);
    for (int32_t i = 0; i < SBR_GRID_BORDERS; ++i) {
        add(g.frame.borders[i]);
        add(g.frame.freqRes[i]);
    }
    const SbrTransientState& ts = g.transient;
    add(ts.count);
    add(ts.consumed);
    for (int32_t i = 0; i < SBR_MAX_TRANSIENTS; ++i) {
        add(ts.positions[i]);
        add(ts.loud[i]);
    }
    for (int32_t j = 0; j < 16; ++j) add(ts.highCur[j]);
    add(ts.prevSum > 1e10f ? 2 : (ts.prevSum > 1e8f ? 1 : 0));
    return key;
}

// One frame of the walk from `from` with `pattern`: the new grid state and
// the problem of its grid ("" when fine). Beyond the checker: a transient
// that the grid uses (FIXVAR, VARVAR) is one of its borders, in the frame or
// in the look-ahead.
inline std::string step(GridChecker& checker, const SbrGridState& from, const std::vector<Spike>& pattern,
                        const SbrFreqTables& freq, SbrGridState& to) {
    to = from;
    setRows(to, pattern);
    updateSbrGrid(to, freq, SBR_GRID_SCALAR_KERNELS);
    std::string problem = checker.problem(to, gridEnd(from));
    const int32_t c = to.values.frameClass;
    if (problem.empty() && (c == SBR_CLASS_FIXVAR || c == SBR_CLASS_VARVAR)) {
        const int32_t t = to.transient.positions[0];
        bool found = false;
        for (int32_t i = 0; i < SBR_GRID_BORDERS; ++i) found = found || to.frame.borders[i] == t;
        if (!found) problem = "transient at " + std::to_string(t) + " has no border";
    }
    return problem;
}

}  // namespace aacout::gridwalk
