// Kernels of the PCM intake: interleaved little-endian 16-bit samples into
// float blocks. Every int16 value converts to float exactly, so the scalar
// reference and the SSE2 and AVX2 forms give the same bits by construction.
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

struct IntakeKernels {
    // count sample pairs (left, right: four bytes each) into left[0..count-1]
    // and right[0..count-1].
    void (*convertStereo)(const uint8_t* bytes, int32_t count, float* left, float* right);
    // count samples (two bytes each) into block[0..count-1].
    void (*convertMono)(const uint8_t* bytes, int32_t count, float* block);
};

// The scalar references from Scalar on, SSE2 from Sse2, AVX2 from Avx2.
void initIntakeKernels(IntakeKernels& kernels, CpuLevel level);

// The kernels defined outside intake_kernels.cpp: the AVX2 forms
// (intake_kernels_avx2.cpp) and the scalar references they finish with.
void convertStereoAvx2(const uint8_t* bytes, int32_t count, float* left, float* right);
void convertMonoAvx2(const uint8_t* bytes, int32_t count, float* block);
void convertStereoReference(const uint8_t* bytes, int32_t count, float* left, float* right);
void convertMonoReference(const uint8_t* bytes, int32_t count, float* block);

}  // namespace aacout
