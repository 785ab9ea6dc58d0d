// Look-ahead transient detector and block-switching state machine.
#pragma once
#include <cstdint>

namespace aacout {

// Per-channel detector state (owner: transient detection).
struct TransientState {
    float hpX;          // last scaled input of the high-pass filter
    float hpY;          // last output of the high-pass filter
    float lastEnergy;   // energy of block 7 of the previous run (0.0001 at creation)
};

}  // namespace aacout
