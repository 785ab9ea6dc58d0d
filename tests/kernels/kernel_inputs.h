// Inputs and helpers shared by the kernel tests (tests/kernels/): the vector
// kernel sets to compare with the scalar references, and input generators
// beside awkwardValues (tests/support/kernel_sets.h).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "support/kernel_sets.h"

namespace aacout {

// The sets that are compared with the scalar references (the first set).
inline std::vector<KernelSet> vectorSets() {
    std::vector<KernelSet> sets = kernelSets();
    sets.erase(sets.begin());
    return sets;
}

// Input samples in the 16-bit range: a sine with noise, a silent stretch, a
// full-scale click and a quiet passage.
inline std::vector<float> testSignal(size_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i) {
        const double s = 12000.0 * std::sin(0.0713 * static_cast<double>(i));
        x[i] = static_cast<float>(std::lround(s) + noise(rng));
        if (i % 6000 > 4000 && i % 6000 < 4800) x[i] = 0.0f;
        if (i % 6000 > 5200) x[i] = static_cast<float>(noise(rng) / 1000);
        if (i % 9000 == 777) x[i] = -32768.0f;
    }
    return x;
}

// Normally distributed values of the given scale.
inline std::vector<float> randomValues(size_t count, float scale, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(count);
    for (float& x : v) x = dist(rng);
    return v;
}

}  // namespace aacout
