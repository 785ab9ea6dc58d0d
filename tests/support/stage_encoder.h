// An encoder record for stage tests: cleared to zero, with the sized arrays of
// six channels of HE-AAC and a parametric stereo record, so that every stage
// finds its records, and the kernels an instance on this machine runs;
// nothing else is set up.
#pragma once
#include <cstdlib>
#include <memory>

#include "api/creation.h"

namespace aacout::test {

inline void* AACOUT_CALL stageMalloc(uint32_t size) {
    return std::malloc(size);
}
inline void AACOUT_CALL stageFree(void* block) {
    std::free(block);
}

struct StageEncoderDeleter {
    void operator()(AacEncoder* encoder) const {
        std::free(encoder->ps);
        freeEncoder(encoder);
    }
};
using StageEncoderPtr = std::unique_ptr<AacEncoder, StageEncoderDeleter>;

inline StageEncoderPtr makeStageEncoder() {
    AacEncoder* encoder = allocateEncoder(stageMalloc, stageFree, EncoderShape{6, 6, CodingMode::HeAac});
    if (encoder != nullptr) {
        encoder->ps = static_cast<PsEncoder*>(std::calloc(1, sizeof(PsEncoder)));
        initKernels(encoder->kernels, detectCpuLevel());
    }
    return StageEncoderPtr(encoder);
}

}  // namespace aacout::test
