// Kernel tables of the MDCT filterbank and of TNS: each entry has a scalar
// reference and, where built (simd/simd.h), SSE2 and AVX forms that run the
// same float32 operations in the same order per element, so every form gives
// identical bits. The tables are filled once per instance from the
// processor's level (simd/cpu.h).
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

struct TransformTables;

// The N input samples of one MDCT as four quarters of N / 4 samples each
// (they need not be contiguous: a long transform reads the overlap and the
// current block in place), each quarter multiplied sample by sample by its
// quarter of the window, or taken as it is where the window pointers are null
// (samples windowed already).
struct MdctBlock {
    const float* samples[4];
    const float* window[4];
};

struct TransformKernels {
    // One radix-2 stage of span `span` over M interleaved complex values: in
    // every block of span values, butterfly k (k < span / 2) with twiddle
    // (wr[k], wi[k]) = tables.fftStage[.][span / 2 - 1 + k].
    void (*fftStage)(float* data, int32_t M, int32_t span, const TransformTables& tables);
    // Stage `span` (span >= 4) followed by stage 2 span (2 span <= M): the
    // same butterflies as two fftStage calls, the vector forms doing both on
    // their values at once in registers.
    void (*fftStagePair)(float* data, int32_t M, int32_t span, const TransformTables& tables);
    // Stages span, 2 span and 4 span (span >= 4, 4 span <= M) as three fftStage calls,
    // the vector forms running all three on their values in registers.
    void (*fftStageTriple)(float* data, int32_t M, int32_t span, const TransformTables& tables);
    // The first three stages of the FFT of M (64 or 512) values read in
    // bit-reversed order: out[p] = in[reversed[p]] for every complex value p
    // (reversed: the bit reversal of log2 M bits), then the stages of span 2,
    // 4 and 8 on out, as three fftStage calls.
    void (*fftFirstStages)(const float* in, float* out, int32_t M, const int16_t* reversed,
                           const TransformTables& tables);
    // The MDCT's windowing, folding and pre-twiddle of the N (2048 or 256)
    // samples of x into the N/4 complex values a (interleaved), with the
    // twiddles (c, s) of i of that size (tables.twiddleLong or twiddleShort).
    void (*mdctPreTwiddle)(const MdctBlock& x, int32_t N, const TransformTables& tables, float* a);
    // The post-twiddle of a, tr[i] = 2 (a_re c + a_im s) and
    // ti[i] = 2 (a_im c - a_re s), into the N/2 coefficients
    // out[2 i] = -tr[i], out[N/2 - 1 - 2 i] = ti[i].
    void (*mdctPostTwiddle)(const float* a, int32_t N, const TransformTables& tables, float* out);
};

struct TnsKernels {
    // sum[k] += x[i] x[i + k] for i = 0 .. count - 1 in ascending order and
    // k = 0 .. 15; x must be readable up to x[count + 14].
    void (*autocorrelationSweep)(const float* x, int32_t count, float* sum);
};

// The scalar references from Scalar on, SSE2 from Sse2, AVX from Avx.
void initTransformKernels(TransformKernels& kernels, CpuLevel level);
void initTnsKernels(TnsKernels& kernels, CpuLevel level);

// The kernels defined in a file of their own: the AVX forms
// (transform_kernels_avx.cpp, tns_kernels_avx.cpp) and the SSE2 stages of
// transform_kernels.cpp that the AVX ones call for spans below eight lanes.
void fftStageAvx(float* data, int32_t M, int32_t span, const TransformTables& tables);
void fftStagePairAvx(float* data, int32_t M, int32_t span, const TransformTables& tables);
void fftStageTripleAvx(float* data, int32_t M, int32_t span, const TransformTables& tables);
void fftFirstStagesAvx(const float* in, float* out, int32_t M, const int16_t* reversed, const TransformTables& tables);
void mdctPreTwiddleAvx(const MdctBlock& x, int32_t N, const TransformTables& tables, float* a);
void mdctPostTwiddleAvx(const float* a, int32_t N, const TransformTables& tables, float* out);
void autocorrelationSweepAvx(const float* x, int32_t count, float* sum);
void fftStageSse2(float* data, int32_t M, int32_t span, const TransformTables& tables);
void fftStagePairSse2(float* data, int32_t M, int32_t span, const TransformTables& tables);

}  // namespace aacout
