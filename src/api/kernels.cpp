// The instance's kernel tables (see api/kernels.h).
#include "api/kernels.h"

namespace aacout {

void initKernels(Kernels& kernels, const CpuFeatures& cpu) {
    initIntakeKernels(kernels.intake, cpu);
    initTransientKernels(kernels.transient, cpu);
    initTransformKernels(kernels.transform, cpu);
    initPsyKernels(kernels.psy, cpu);
    initTnsKernels(kernels.tns, cpu);
    initQuantizerKernels(kernels.quantizer, cpu);
    initNoiselessKernels(kernels.noiseless, cpu);
    initDownsamplerKernels(kernels.downsampler, cpu);
    initQmfKernels(kernels.qmf, cpu);
    initEnvelopeKernels(kernels.envelope, cpu);
    initPsKernels(kernels.ps, cpu);
}

}  // namespace aacout
