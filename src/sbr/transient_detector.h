// SBR transient detection of one channel: the energy time line, the stored
// transient positions with their loud flags, and the attack slot a stored
// transient announces.
#pragma once
#include <cstdint>

#include "sbr/grid_kernels.h"

namespace aacout {

constexpr int32_t SBR_ENERGY_SLOTS = 32;  // rows 0..15 frame being coded, 16..31 look-ahead
constexpr int32_t SBR_FRAME_SLOTS = 16;   // energy slots of one SBR frame
constexpr int32_t SBR_MAX_TRANSIENTS = 6;
constexpr int32_t SBR_TRANSIENT_START_BAND = 20;  // first subband of the transient detector's sums
constexpr int32_t SBR_LOOKAHEAD_LIMIT = 20;       // transients below this slot are in the frame

struct SbrTransientState {
    int32_t consumed;                       // stored positions used by the last variable grid
    int32_t count;                          // stored positions
    int32_t transientFlag;                  // a transient lies in 0..19 of the time line
    int32_t positions[SBR_MAX_TRANSIENTS];  // ascending energy slots, -1 = empty
    int32_t loud[SBR_MAX_TRANSIENTS];       // parallel to positions
    int32_t highPrev[SBR_FRAME_SLOTS];      // loud high band flags, rows 0..15
    int32_t highCur[SBR_FRAME_SLOTS];       // loud high band flags, rows 16..31
    float prevSum;                          // high band sum of the last slot (1.0 at start)
    int32_t fixfixEnvelopes;                // envelopes of the last FIXFIX decision
};

// Updates the stored transient positions from the look-ahead rows E[16..31]
// (`newRows` points at row 16); sets transientFlag and the loud flags.
void detectTransients(SbrTransientState& ts, const float (*newRows)[64], const SbrGridKernels& kernels);

// The slot of the attack that a transient stored at `position` (0..19 of the
// 32-row time line E) announces. The detector's rule stores the first slot of
// a tenfold rise, which for a loud attack holds only the leading edge of the
// QMF analysis window over it (some 20 dB below the attack), or the attack
// itself where the slot before lay below the detector's floor (then part of
// the attack may lie one slot earlier). The attack slot is the first slot,
// from `position` on or at most two slots before it (never before `start`,
// nor before 1), whose detector sum reaches 1/50 (-17 dB) of the largest sum
// of `position` and the three slots after it; at most 19.
int32_t attackSlot(const float (*E)[64], int32_t position, int32_t start);

}  // namespace aacout
