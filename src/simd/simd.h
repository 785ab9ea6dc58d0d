// The one compile-time switch of the vector kernels. AACOUT_SSE2 is 1 where
// the SSE2 kernels are built (x86-64, where SSE2 is the baseline, and 32-bit
// x86 built with SSE2); AACOUT_AVX is 1 where the AVX kernels are built
// besides them: 64-bit x86 with GCC or Clang outside Windows (where 32-byte
// stack alignment is not assured), the build compiling the AVX files with
// -mavx (AACOUT_AVX_FILES, set by CMakeLists.txt). Building with
// AACOUT_NO_SIMD (the CMake option AACOUT_SIMD=OFF) builds the scalar
// kernels only. The AVX2 kernels are built wherever the AVX ones are, in
// files of their own compiled with -mavx2 (never -mfma).
//
// Whether a kernel runs is decided at run time, once per instance, from the
// processor's features (simd/cpu.h): every stage with vector kernels has a
// table of kernel pointers filled at creation. Each vector kernel performs,
// lane by lane, exactly the float operations of its scalar reference in the
// same order (lanes run over independent outputs, never over the terms of
// one sum; no fused multiply-add), so every choice gives the same bits.
#pragma once

#if !defined(AACOUT_NO_SIMD) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define AACOUT_SSE2 1
#else
#define AACOUT_SSE2 0
#endif

#if AACOUT_SSE2 && defined(AACOUT_AVX_FILES) && defined(__x86_64__) && defined(__GNUC__) && \
    !defined(_WIN32)
#define AACOUT_AVX 1
#else
#define AACOUT_AVX 0
#endif

#if AACOUT_SSE2
#include <emmintrin.h>

namespace aacout {

// Four independent copies of one float computation side by side, one per lane
// (four QMF slots): kernels written once as templates on float run on Lanes4
// with the same operations in every lane.
struct Lanes4 {
    __m128 v;
};
inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes4 operator*(Lanes4 a, float b) { return {_mm_mul_ps(a.v, _mm_set1_ps(b))}; }
inline Lanes4 operator-(Lanes4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }

}  // namespace aacout
#endif
