// SBR transient detection of one channel: the stored transient positions
// and loud flags from the high band sums of the slot energies, and the attack
// slot a stored transient announces.
#include "sbr/transient_detector.h"

namespace aacout {

namespace {

constexpr float HIGH_BAND_LOUD = 5e10f;                            // slot sum marking a loud high band
constexpr float TRANSIENT_RATIO = 10.0f;                           // energy rise of a transient slot
constexpr float TRANSIENT_FLOOR = 1e7f;                            // minimum energy before the rise
constexpr float ATTACK_FLOOR = TRANSIENT_RATIO * TRANSIENT_FLOOR;  // or at the rise
constexpr int32_t TRANSIENT_SPACING = 6;                           // minimum distance of stored transients
constexpr int32_t ATTACK_SPAN = 3;                                 // slots after a transient that hold its peak
constexpr float ATTACK_EDGE = 0.02f;  // least share (-17 dB) of the peak in the attack's slot

// Drops the positions used by the last variable grid and moves the rest one
// frame back.
void ageTransients(SbrTransientState& ts) {
    const int32_t used = ts.consumed;
    for (int32_t i = 0; i < SBR_MAX_TRANSIENTS; ++i) {
        const int32_t from = i + used;
        const bool inside = from < SBR_MAX_TRANSIENTS;
        ts.positions[i] = inside ? ts.positions[from] : -1;
        ts.loud[i] = inside ? ts.loud[from] : 0;
    }
    ts.count -= used;
    for (int32_t i = 0; i < SBR_MAX_TRANSIENTS; ++i) {
        if (ts.positions[i] > 0) ts.positions[i] -= 16;
    }
}

// Time line of the loud flags: highPrev[0..15] then highCur[0..15]. A
// position below 0 (none arises: variable grids use up every position below
// 20) would only count the flags inside the time line.
void setLoudFlags(SbrTransientState& ts) {
    for (int32_t i = 0; i < SBR_MAX_TRANSIENTS; ++i) {
        const int32_t p = ts.positions[i];
        int32_t set = 0;
        if (p != -1 && p < SBR_LOOKAHEAD_LIMIT) {
            for (int32_t m = p; m < p + 8; ++m) {
                if (m < 0) continue;
                set += m < SBR_FRAME_SLOTS ? ts.highPrev[m] : ts.highCur[m - SBR_FRAME_SLOTS];
            }
        }
        ts.loud[i] = set >= 4 ? 1 : 0;
    }
}

}  // namespace

void detectTransients(SbrTransientState& ts, const float (*newRows)[64], const SbrGridKernels& kernels) {
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) ts.highPrev[j] = ts.highCur[j];
    ageTransients(ts);
    float sums[SBR_FRAME_SLOTS];
    kernels.highBandSums(newRows, sums);
    float previous = ts.prevSum;
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) {
        const float s = 1.0f + sums[j];
        ts.highCur[j] = s > HIGH_BAND_LOUD ? 1 : 0;
        const float ratio = s / previous;
        // The floor on the slot before the rise keeps dither-level noise
        // from raising transients; an attack out of near silence, whose slot
        // before lies below it, counts when the rise itself reaches the level
        // that a rise from the floor would have (otherwise such an attack
        // never gets a border, and a fixed envelope spreads it over the
        // whole half frame before it).
        if (ratio > TRANSIENT_RATIO && (previous > TRANSIENT_FLOOR || s > ATTACK_FLOOR)) {
            const int32_t p = j + 16;
            const bool room = ts.count < SBR_MAX_TRANSIENTS;
            if (room && (ts.count == 0 || p - ts.positions[ts.count - 1] >= TRANSIENT_SPACING)) {
                ts.positions[ts.count] = p;
                ts.count += 1;
            }
        }
        previous = s;
    }
    ts.prevSum = previous;
    ts.transientFlag = (ts.positions[0] != -1 && ts.positions[0] < SBR_LOOKAHEAD_LIMIT) ? 1 : 0;
    setLoudFlags(ts);
}

namespace {

// The detector's sum of energy slot j of the 32-row time line.
float slotSum(const float (*E)[64], int32_t j) {
    float sum = 0.0f;
    for (int32_t k = SBR_TRANSIENT_START_BAND; k < 64; ++k) sum += E[j][k];
    return 1.0f + sum;
}

}  // namespace

int32_t attackSlot(const float (*E)[64], int32_t position, int32_t start) {
    if (position < 0 || position >= SBR_LOOKAHEAD_LIMIT) return position;
    float peak = 0.0f;
    for (int32_t j = position; j <= position + ATTACK_SPAN && j < SBR_ENERGY_SLOTS; ++j) {
        const float s = slotSum(E, j);
        if (s > peak) peak = s;
    }
    int32_t t = position;
    while (t + 1 < SBR_LOOKAHEAD_LIMIT && slotSum(E, t) < peak * ATTACK_EDGE) ++t;
    // A rise through the detector's floor can leave a part of the attack in
    // the slots before the stored position.
    const int32_t lowest = start > 1 ? start : 1;
    while (t > lowest && t > position - ATTACK_SPAN + 1 && slotSum(E, t - 1) >= peak * ATTACK_EDGE) --t;
    return t;
}

}  // namespace aacout
