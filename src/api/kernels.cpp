// The instance's kernel tables (see api/kernels.h).
#include "api/kernels.h"

namespace aacout {

// Calls follow the member order of Kernels; a table added there needs its own call here, or its
// function pointers keep whatever the caller left in them.
void initKernels(Kernels& kernels, CpuLevel level) {
    initIntakeKernels(kernels.intake, level);
    initTransientKernels(kernels.transient, level);
    initTransformKernels(kernels.transform, level);
    initPsyKernels(kernels.psy, level);
    initTnsKernels(kernels.tns, level);
    initQuantizerKernels(kernels.quantizer, level);
    initNoiselessKernels(kernels.noiseless, level);
    // The HE-AAC stages from here on are filled whatever the coding mode, since only the level is
    // passed in.
    initDownsamplerKernels(kernels.downsampler, level);
    initQmfKernels(kernels.qmf, level);
    initEnvelopeKernels(kernels.envelope, level);
    initPsKernels(kernels.ps, level);
}

}  // namespace aacout
