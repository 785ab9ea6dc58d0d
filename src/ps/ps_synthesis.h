// 32-band (downsampled) QMF synthesis of the parametric stereo downmix into the
// time signal of the AAC core coder.
#pragma once
#include <cstdint>

namespace aacout {

// Runs qmfSynthesisSlot32 for slots 0..31: slot s reads qmfReal/qmfImag
// [64 s .. 64 s + 31] (slot stride 64) and writes output[32 s .. 32 s + 31].
// The scalar reference and its SSE2 and AVX forms, which give the same
// bits; PsKernels (ps/ps_analysis.h) chooses.
void psSynthesizeDownmixScalar(float* state, float* output, const float* qmfReal, const float* qmfImag);
// Built where AACOUT_SSE2 (simd/simd.h).
void psSynthesizeDownmixSse2(float* state, float* output, const float* qmfReal, const float* qmfImag);
// Eight slots per vector; built where AACOUT_AVX (ps_kernels_avx.cpp), run
// from CpuLevel::Avx on.
void psSynthesizeDownmixAvx(float* state, float* output, const float* qmfReal, const float* qmfImag);

// One slot: 32 complex sub-band samples into 32 time samples; state is the
// 640-value synthesis memory v.
void qmfSynthesisSlot32(float* state, float* output32, const float* real32, const float* imag32);

// output[k] = sum_{n=0}^{31} input[n] cos(pi/32 (n + 1/2)(k + 1/2)), unnormalised.
void dct4_32(const float* input, float* output);

}  // namespace aacout
