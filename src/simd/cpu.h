// The processor level that chooses the kernels of an instance.
#pragma once
#include <cstdint>

namespace aacout {

// The instruction sets whose kernels an instance may run, each implying the
// ones before it: an AVX2 processor runs the AVX and SSE2 kernels too. A stage
// takes, for each entry of its table, the kernel of the highest level it has
// at or below the instance's level (the step-up cascade of every init*Kernels).
// A new level goes at the end, above the one it implies.
enum class CpuLevel : int32_t {
    Scalar = 0,  // the scalar references only
    Sse2,        // SSE2 (the x86-64 baseline)
    Avx,         // AVX, with the system saving the AVX registers
    Avx2,        // AVX2
};

// The highest level this processor and operating system run, capped at the
// highest one whose kernels are built (simd/simd.h): SSE2 where built; AVX
// where built and CPUID reports AVX and OSXSAVE and XCR0 shows that the system
// saves the SSE and AVX registers; AVX2 where AVX is usable and CPUID leaf 7
// reports AVX2. Asked once per instance at creation (CPUID is slow under
// virtual machines); no load-time initialisation, no global state.
CpuLevel detectCpuLevel();

// The name of a level, for tests and benchmarks: "scalar", "sse2", "avx", "avx2".
const char* cpuLevelName(CpuLevel level);

}  // namespace aacout
