// The one compile-time switch of the vector kernels. AACOUT_SSE2 is 1 where
// the SSE2 kernels are built (x86-64, where SSE2 is the baseline, and 32-bit
// x86 built with SSE2); AACOUT_AVX is 1 where the AVX and AVX2 kernels are
// built besides them. Which builds those are is decided in one place,
// CMakeLists.txt: 64-bit x86 with GCC or Clang outside Windows (where 32-byte
// stack alignment is not assured), which compiles the *_avx.cpp files with
// -mavx and the *_avx2.cpp files with -mavx2 (never -mfma) and then defines
// AACOUT_AVX_FILES. Building with AACOUT_NO_SIMD (the CMake option
// AACOUT_SIMD=OFF) builds the scalar kernels only.
//
// Whether a kernel runs is decided at run time, once per instance, from the
// processor's level (simd/cpu.h): every stage with vector kernels has a table
// of kernel pointers filled at creation by a step-up cascade (the scalar
// references, then `if (level >= CpuLevel::Sse2)`, `>= Avx`, `>= Avx2`).
// Each vector kernel performs, lane by lane, exactly the float operations of
// its scalar reference in the same order (lanes run over independent outputs,
// never over the terms of one sum; no fused multiply-add), so every choice
// gives the same bits.
#pragma once

#if !defined(AACOUT_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#  define AACOUT_SSE2 1
#else
#  define AACOUT_SSE2 0
#endif

#if AACOUT_SSE2 && defined(AACOUT_AVX_FILES)
#  define AACOUT_AVX 1
#else
#  define AACOUT_AVX 0
#endif

// The lane type of each width, one header per instruction set: Sse2Lanes
// (simd/sse2_lanes.h, here where AACOUT_SSE2) and AvxLanes (simd/avx_lanes.h,
// included by the *_avx*.cpp files only).
#if AACOUT_SSE2
#  include "simd/sse2_lanes.h"
#endif
