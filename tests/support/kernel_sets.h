// The kernel tables a test can run on this machine: the scalar references,
// then SSE2, SSE2 with AVX and with AVX and AVX2 where the build has them and the processor
// runs them. Kernel tests compare every vector set with the scalar one on the
// same inputs and carried state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/kernels.h"

namespace aacout {

struct KernelSet {
    std::string name;      // "scalar", "sse2", "avx", "avx2"
    CpuFeatures cpu;
    Kernels kernels;
};

// Every set this machine runs, the scalar one first.
std::vector<KernelSet> kernelSets();

// The scalar reference tables.
const Kernels& scalarKernels();

// The tables an instance created on this machine uses.
const Kernels& hostKernels();

// Whether two float arrays hold the same bits (+0 and -0 differ).
inline bool sameBits(const float* a, const float* b, size_t count) {
    return std::memcmp(a, b, sizeof(float) * count) == 0;
}

// Wide-range values with a share of +0, -0 and small integers.
std::vector<float> awkwardValues(size_t count, uint32_t seed);

}  // namespace aacout
