// The kernel tables a test or a benchmark can run on this machine: one set
// per CPU level from the scalar references up to the highest level the build
// has and the processor runs. Kernel tests compare every vector set with the
// scalar one on the same inputs and carried state; the benchmarks time each
// set. Plain C++ (no GoogleTest), shared by tests/ and bench/.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/kernels.h"
#include "simd/cpu.h"

namespace aacout {

struct KernelSet {
    std::string name;  // cpuLevelName: "scalar", "sse2", "avx", "avx2"
    CpuLevel level;
    Kernels kernels;
};

// Every set this machine runs, the scalar one first.
inline std::vector<KernelSet> kernelSets() {
    const CpuLevel host = detectCpuLevel();
    std::vector<KernelSet> sets;
    for (int32_t l = 0; l <= static_cast<int32_t>(host); ++l) {
        const CpuLevel level = static_cast<CpuLevel>(l);
        KernelSet set{cpuLevelName(level), level, {}};
        initKernels(set.kernels, level);
        sets.push_back(set);
    }
    return sets;
}

// The tables of `level`, or null where the build or the processor lacks it.
inline const Kernels* kernelsAt(CpuLevel level) {
    static const std::vector<KernelSet> sets = kernelSets();
    const size_t i = static_cast<size_t>(level);
    return i < sets.size() ? &sets[i].kernels : nullptr;
}

// The scalar reference tables.
inline const Kernels& scalarKernels() {
    return *kernelsAt(CpuLevel::Scalar);
}

// The tables an instance created on this machine uses.
inline const Kernels& hostKernels() {
    return *kernelsAt(detectCpuLevel());
}

// Whether two float arrays hold the same bits (+0 and -0 differ).
inline bool sameBits(const float* a, const float* b, size_t count) {
    return std::memcmp(a, b, sizeof(float) * count) == 0;
}

// Wide-range values with a share of +0, -0 and small integers.
inline std::vector<float> awkwardValues(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 9), exponent(-20, 15);
    std::vector<float> v(count);
    for (float& x : v) {
        switch (kind(rng)) {
            case 0:
                x = 0.0f;
                break;
            case 1:
                x = -0.0f;
                break;
            case 2:
                x = static_cast<float>(static_cast<int>(unit(rng) * 100.0f));
                break;
            default:
                x = std::ldexp(unit(rng), exponent(rng));
        }
    }
    return v;
}

}  // namespace aacout
