// An encoder record for stage tests: cleared to zero, with the sized arrays of
// six channels of HE-AAC, so that every stage finds its records; nothing is
// set up. Released through freeEncoder.
#pragma once
#include <cstdlib>
#include <memory>

#include "api/creation.h"

namespace aacout::test {

inline void* AACOUT_CALL stageMalloc(uint32_t size) { return std::malloc(size); }
inline void AACOUT_CALL stageFree(void* block) { std::free(block); }

struct StageEncoderDeleter {
    void operator()(AacEncoder* encoder) const { freeEncoder(encoder); }
};
using StageEncoderPtr = std::unique_ptr<AacEncoder, StageEncoderDeleter>;

inline StageEncoderPtr makeStageEncoder() {
    return StageEncoderPtr(allocateEncoder(stageMalloc, stageFree, EncoderShape{6, 6, 1}));
}

}  // namespace aacout::test
