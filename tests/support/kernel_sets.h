// The kernel tables a test can run on this machine: the scalar references,
// then SSE2 and SSE2 with AVX where the build has them and the processor
// runs them. Kernel tests compare every vector set with the scalar one on the
// same inputs and carried state.
#pragma once
#include <string>
#include <vector>

#include "api/kernels.h"

namespace aacout {

struct KernelSet {
    std::string name;      // "scalar", "sse2", "avx"
    CpuFeatures cpu;
    Kernels kernels;
};

// Every set this machine runs, the scalar one first.
std::vector<KernelSet> kernelSets();

// The scalar reference tables.
const Kernels& scalarKernels();

// The tables an instance created on this machine uses.
const Kernels& hostKernels();

}  // namespace aacout
