// Reads the sbr_grid() of every SBR fill element of an ADTS stream the way a
// decoder does (ISO/IEC 14496-3 sbr_grid semantics): frame class, envelope
// count and the absolute time borders t_env[0..numEnv] in SBR time slots, so
// that tests can check them without trusting the encoder's own grid records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace aacout::test {

struct DecodedSbrGrid {
    int frameClass = -1;  // 0 FIXFIX, 1 FIXVAR, 2 VARFIX, 3 VARVAR
    int numEnv = 0;
    int pointer = 0;           // bs_pointer
    std::vector<int> borders;  // t_env[0..numEnv]
    std::vector<int> freqRes;  // per envelope
};

struct BitReader;

// Reads one sbr_grid() (bs_frame_class first); false on a truncated input.
bool readSbrGrid(BitReader& reader, DecodedSbrGrid& grid);

// The grids of one SBR element in one frame: one for a single channel or a
// coupled pair (whose channels share it), two for an independent pair.
struct SbrElementGrids {
    bool pair = false;
    bool coupled = false;
    std::vector<DecodedSbrGrid> grids;
};

struct SbrStreamGrids {
    std::string error;                                 // empty when every frame parsed
    std::vector<std::vector<SbrElementGrids>> frames;  // per frame, per SBR fill element
};

// Parses every frame of the ADTS stream; an SBR fill element belongs to the
// single channel or channel pair element before it.
SbrStreamGrids readSbrGrids(const std::vector<uint8_t>& adts);

// Problems of one grid as a text (empty when fine): borders not strictly
// increasing, a leading border outside 0..3 or a trailing one outside 16..19.
std::string gridProblem(const DecodedSbrGrid& grid);

}  // namespace aacout::test
