// The processor features that choose the kernels of an instance.
#pragma once
#include <cstdint>

namespace aacout {

// 1 for each instruction set whose kernels are built (simd/simd.h) and that
// this processor and operating system can run.
struct CpuFeatures {
    int32_t sse2;
    int32_t avx;
    int32_t avx2;  // only with avx
};

// The scalar reference kernels only.
constexpr CpuFeatures SCALAR_CPU{0, 0, 0};

// SSE2 where built (the x86-64 baseline); AVX where built and CPUID reports
// AVX and OSXSAVE and XCR0 shows that the system saves the SSE and AVX
// registers; AVX2 where AVX is usable and CPUID leaf 7 reports AVX2. Asked once per instance at creation (CPUID is slow under virtual
// machines); no load-time initialisation, no global state.
CpuFeatures detectCpuFeatures();

}  // namespace aacout
