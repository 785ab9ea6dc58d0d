// Kernel tables of the MDCT filterbank and of TNS: each entry has a scalar
// reference and, where built (simd/simd.h), an SSE2 form that runs the same
// float32 operations in the same order per element, so both give identical
// bits. The tables are filled once per instance from the processor's
// features (simd/cpu.h).
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

struct TransformKernels {
    // One radix-2 stage of span `span` over M interleaved complex values: in
    // every block of span values, butterfly k (k < span / 2) with twiddle
    // (wr[k], wi[k]).
    void (*fftStage)(float* data, int32_t M, int32_t span, const float* wr, const float* wi);
    // Stage `span` (span >= 4) followed by stage 2 span (2 span <= M), the
    // twiddles (wr, wi) of the first and (wr2, wi2) of the second: the same
    // butterflies as two fftStage calls, the vector form doing both on four
    // values at a time in registers.
    void (*fftStagePair)(float* data, int32_t M, int32_t span, const float* wr, const float* wi,
                         const float* wr2, const float* wi2);
    // The MDCT's folding and pre-twiddle of N windowed samples x into the N/4
    // complex values a (interleaved); c, s: the twiddles of i.
    void (*mdctPreTwiddle)(const float* x, int32_t N, const float* c, const float* s, float* a);
    // The post-twiddle of a into tr[i] = 2 (a_re c + a_im s), ti[i] = 2 (a_im c - a_re s).
    void (*mdctPostTwiddle)(const float* a, int32_t N, const float* c, const float* s, float* tr,
                            float* ti);
};

struct TnsKernels {
    // sum[k] += x[i] x[i + k] for i = 0 .. count - 1 in ascending order and
    // k = 0 .. 15; x must be readable up to x[count + 14].
    void (*autocorrelationSweep)(const float* x, int32_t count, float* sum);
};

void initTransformKernels(TransformKernels& kernels, const CpuFeatures& cpu);
void initTnsKernels(TnsKernels& kernels, const CpuFeatures& cpu);

}  // namespace aacout
