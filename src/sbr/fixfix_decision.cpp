// The FIXFIX decision of the SBR frame grid: one or two envelopes from the
// frame's high band energy and the ratios of its quarter energies.
#include "sbr/fixfix_decision.h"

namespace aacout {

namespace {

// The frame's high band energy as the decision defines it: 2 * the running
// sum over slots 0..15 (outer) and subbands lo..hi-1 (inner).
float highBandTotal(const float (*E)[64], int32_t lo, int32_t hi) {
    float sum = 0.0f;
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) {
        for (int32_t k = lo; k < hi; ++k) sum += E[j][k];
    }
    return 2.0f * sum;
}

// The same energy summed column by column (the compiler runs the columns side
// by side). The terms are energies, none negative, so a float sum of them in
// any order lies within (n - 1) * 2^-24 of their real sum (n <= 16 * 64
// terms: within 6.2e-5): an estimate more than 1e-3 away from a limit lies on
// the same side of it as the running sum.
float highBandEstimate(const float (*E)[64], int32_t lo, int32_t hi) {
    // Columns in groups of four from lo rounded down (the compiler makes each
    // group one vector addition); those outside lo..hi-1 are not used.
    alignas(16) float columns[64] = {};
    const int32_t first = lo & ~3;
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) {
        for (int32_t k = first; k < hi; k += 4) {
            columns[k] += E[j][k];
            columns[k + 1] += E[j][k + 1];
            columns[k + 2] += E[j][k + 2];
            columns[k + 3] += E[j][k + 3];
        }
    }
    float sum = 0.0f;
    for (int32_t k = lo; k < hi; ++k) sum += columns[k];
    return 2.0f * sum;
}

bool nearLimit(float value, float limit) {
    return !(value < 0.999f * limit || value > 1.001f * limit);  // NaN counts as near
}

}  // namespace

// Two envelopes where the high band energy jumps between quarters of the
// frame (a ratio of quarter energies summed over the bands above 100), or
// where the frame is loud (total above 1e10); one where it is quiet (total
// below 1e6), whatever the ratios. The total decides first, so the quarter
// energies and their ratios are formed only for a frame between the two
// limits, and the ratios only until one exceeds the limit.
int32_t decideFixfixEnvelopes(const SbrFreqTables& freq, SbrTransientState& ts, const float (*E)[64],
                              const SbrGridKernels& kernels) {
    constexpr int32_t MAX_BANDS = SBR_MAX_BORDERS - 1;
    const int32_t bands = freq.numHigh;
    const int32_t lo = freq.high[0];
    const int32_t hi = freq.high[bands];
    // The bands are adjacent: subbands lo..hi-1 of each slot. Only the sides
    // of the two limits matter; the running sum is formed only where the
    // estimate lies too close to one of them to tell.
    const float estimate = highBandEstimate(E, lo, hi);
    const bool exact = nearLimit(estimate, 1e6f) || nearLimit(estimate, 1e10f);
    const float total = exact ? highBandTotal(E, lo, hi) : estimate;
    int32_t n = 1;
    if (total < 1e6f) {
        n = 1;
    } else if (total > 1e10f) {
        n = 2;
    } else {
        alignas(16) float L[MAX_BANDS][4];
        kernels.quarterEnergies(E, freq.high, bands, L);
        float r[4];
        kernels.quarterRatios(L, bands, r);
        for (int32_t c = 0; c < 4; ++c) {
            if (r[c] > 100.0f) n = 2;
        }
    }
    ts.fixfixEnvelopes = n;
    return n;
}

}  // namespace aacout
