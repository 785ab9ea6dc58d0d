// Time/frequency frame grid (FIXFIX, FIXVAR, VARFIX, VARVAR) of one SBR
// channel: slot energies, frame class, envelope and noise borders, and the
// sbr_grid() values.
#pragma once
#include <cstdint>

#include "sbr/freq_tables.h"
#include "sbr/transient_detector.h"

namespace aacout {

constexpr int32_t SBR_GRID_BORDERS = 12;
constexpr int32_t SBR_MAX_REL_BORDERS = 5;

constexpr int32_t SBR_CLASS_FIXFIX = 0;
constexpr int32_t SBR_CLASS_FIXVAR = 1;
constexpr int32_t SBR_CLASS_VARFIX = 2;
constexpr int32_t SBR_CLASS_VARVAR = 3;

struct SbrFrameInfo {
    int32_t numEnv;
    int32_t borders[SBR_GRID_BORDERS];  // -1 = no border; envelope e spans borders[e]..borders[e+1]
    int32_t freqRes[SBR_GRID_BORDERS];  // 0 low, 1 high, -1 not set (treated as high)
    int32_t spare;
    int32_t numNoiseEnv;  // 1 or 2
    int32_t noiseBorders[3];
    int32_t attackBorder;  // border of the attack the grid was built around, 0: none
};

// Values of sbr_grid() for the frame.
struct SbrGridValues {
    int32_t frameClass;
    int32_t classState;  // class of the previous frame
    int32_t varBord1, varBord0, numRel1, numRel0;
    int32_t rel1[SBR_MAX_REL_BORDERS];  // envelope lengths in slots (2, 4, 6, 8)
    int32_t rel0[SBR_MAX_REL_BORDERS];
    int32_t pointer;
};

struct SbrGridState {
    float energy[SBR_ENERGY_SLOTS][64];  // E[j][k]: mean power of subband k in energy slot j
    SbrTransientState transient;
    SbrFrameInfo frame;
    SbrGridValues values;
};

// Start values: no stored transients, prevSum 1.0, previous grid of two
// high-resolution envelopes with two noise envelopes.
void resetSbrGrid(SbrGridState& grid);

// Moves rows 16..31 of E to rows 0..15 and fills rows 16..31 from the 32 QMF
// slots (two QMF slots per energy slot).
void computeSlotEnergies(const float (*Re)[64], const float (*Im)[64], float (*E)[64]);

// Next frame class from the previous one and the transient flag; the new class
// becomes the class state.
void nextFrameClass(int32_t* frameClass, int32_t* classState, int32_t transientFlag);

// Copies the FIXFIX template of `numEnv` (1 or 2) envelopes into the frame info.
void setFixfixGrid(SbrFrameInfo& frame, int32_t numEnv);

// FIXVAR, VARFIX or VARVAR grid with its sbr_grid() values; the previous grid
// in `frame` is carried over where the class needs it. Whatever the stored
// transients, the grid's borders increase strictly from a leading border in
// 0..3 to a trailing one in 16..19, every relative length is one sbr_grid()
// can carry, and a VARFIX or VARVAR grid starts where the previous grid ended.
void buildVariableGrid(SbrGridValues& values, SbrTransientState& ts, int32_t frameClass, SbrFrameInfo& frame);

// A border two slots before the attack's border t of a FIXVAR or VARVAR grid,
// so that the slots just before the attack (which hold the leading edge of
// the QMF analysis window over the attack) form an envelope of their own and
// the envelope before them keeps the level of what precedes the attack.
// Where the extra envelope would not code (more envelopes than the class
// carries, or a length sbr_grid() cannot carry), the borders after the attack
// are laid anew: t + 2, then envelopes of at most 8 slots to the grid's end;
// failing that, envelopes of at most 8 slots from t; failing that too, the
// borders before t - 2 are given up one by one from the latest (never the
// first), each with the three choices after the attack. Where nothing codes,
// the grid stays as it is. The grid's first and last border and the
// look-ahead borders beyond its end stay; the grid values and noise borders
// follow the new grid.
void splitBeforeAttack(SbrGridValues& values, SbrFrameInfo& frame, int32_t frameClass, int32_t t);

// The grid steps of one frame after the slot energies: transients, class,
// borders (FIXVAR and VARVAR: at the attack slot of the stored transient,
// split before it, and attackBorder set to that slot when it is one of the
// grid's borders from 1 on; 0 otherwise) and grid values.
void updateSbrGrid(SbrGridState& grid, const SbrFreqTables& freq, const SbrGridKernels& kernels);

}  // namespace aacout
