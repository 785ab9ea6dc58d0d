// Energy around attacks, decoded against input: the signal in a band (smooth
// raised-cosine edges, so that the filter itself puts little before an
// attack), its power in blocks of 64 samples, the attacks of the input (a
// block more than 20 dB above the mean of the 20 blocks before it), and for
// each attack the decoded power relative to the input's in the blocks before
// it and at it. "Before" ends three blocks (192 samples, one and a half SBR
// time slots) ahead of the attack's block: what any coder with SBR's time
// resolution puts there is the attack's own edge, not a spread of it. Both
// powers count one unit per sample more (the level of the 16-bit LSB), so
// that near-digital silence before an attack compares as equal.
#pragma once
#include <cstddef>
#include <vector>

namespace aacout::test {

constexpr long kAttackBlock = 64;       // samples per block
constexpr int kAttackHistory = 20;      // blocks an attack rises above
constexpr double kAttackJumpDb = 20.0;  // rise over their mean
constexpr int kAttackBefore = 14;       // blocks "before the attack": from the 14th before it
constexpr int kAttackGap = 3;           // to the 4th before it
constexpr int kAttackAt = 2;            // blocks "at the attack": it and the next
constexpr double kAttackFloor = 1.0;    // power added per sample to both sides

// x limited to [loHz, hiHz) with raised-cosine edges `edgeHz` wide centred
// on the limits (zero phase, one transform over the whole signal).
std::vector<double> smoothBandPass(const std::vector<double>& x, int rate, double loHz, double hiHz, double edgeHz);

// Mean square of each block of kAttackBlock samples.
std::vector<double> attackBlocks(const std::vector<double>& x);

// Blocks of the input where an attack starts: the block's power exceeds the
// mean of the kAttackHistory blocks before it by kAttackJumpDb, and the
// previous attack is at least kAttackHistory blocks back.
std::vector<long> findAttackBlocks(const std::vector<double>& blocks);

struct AttackEnergy {
    long block = 0;         // the attack's first block
    double beforeDb = 0.0;  // decoded / input power over blocks a - kAttackBefore .. a - kAttackGap - 1
    double atDb = 0.0;      // decoded / input power over the kAttackAt blocks from it
};

// The figures of each attack block of `input` against `decoded` (same time
// line; both block powers of the same band).
std::vector<AttackEnergy> attackEnergies(const std::vector<double>& input, const std::vector<double>& decoded,
                                         const std::vector<long>& attacks);

// Median of values (0 for none).
double medianOf(std::vector<double> values);

}  // namespace aacout::test
