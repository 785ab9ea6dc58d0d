// 2:1 down-sampler of HE-AAC: Kaiser-windowed linear-phase FIR low-pass,
// the full-rate delay line of the SBR path and the decimation for the core.
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

// Samples that the full-rate SBR path waits beyond the filter length, so that
// the SBR frame lines up with the core frame decoded from the down-sampled
// signal. 337, three quarters of a QMF slot less than the 385 first used: with
// 385 the decoded high band reached an attack's level a block (64 samples)
// after the input did, the attack's first 128 samples 3 to 5 dB low (against
// the decoded signal of libavcodec and faad2), while the HE-AAC v2 path,
// which lines its SBR frame up through the parametric stereo history, sat
// that much earlier against its decoded output.
constexpr int SBR_DELAY_EXTRA = 337;

// One filter serves every channel. The coefficient array belongs to the
// caller (obtained through the host allocator at creation, released with the
// instance); the record only points at it.
struct DownsamplerFilter {
    int32_t numTaps;  // N (213 for every supported core rate)
    float* coeffs;    // h[0..N-1], symmetric
};

struct DownsamplerKernels {
    // out[i] = sum_k h[k] * x[2i - 1 - k], i = 0..1023, every sum in ascending
    // k. `x` points at the first of the frame's 2048 newest samples; the N
    // samples before it are the history. Scalar, SSE2 and AVX forms (the
    // vector ones run one output per lane); all give the same bits.
    void (*downsampleFrame)(const DownsamplerFilter& filter, const float* x, float* out);
};

// The scalar reference from Scalar on, SSE2 from Sse2, AVX from Avx.
void initDownsamplerKernels(DownsamplerKernels& kernels, CpuLevel level);

// Number of taps N of the filter for `coreRate` and decimation `factor` (2).
int32_t downsamplerLength(int32_t coreRate, int32_t factor);

// Designs the filter into the caller's array `coeffs` of `numTaps`
// (= downsamplerLength(coreRate, factor)) floats and points `filter` at it.
void designDownsampler(DownsamplerFilter& filter, float* coeffs, int32_t numTaps, int32_t coreRate, int32_t factor);

// Length D of the full-rate delay of the SBR path: N + SBR_DELAY_EXTRA (550).
int32_t heDelayLength(const DownsamplerFilter& filter);

// The scalar reference of DownsamplerKernels::downsampleFrame and its AVX
// form (downsampler_avx.cpp).
void downsampleFrameScalar(const DownsamplerFilter& filter, const float* x, float* out);
void downsampleFrameAvx(const DownsamplerFilter& filter, const float* x, float* out);

// Longest filter the vector kernels take (longer ones run the scalar kernel).
constexpr int32_t DOWNSAMPLER_MAX_TAPS = 255;

// One channel of the HE delay and down-sampling step. `delayLine` holds
// heDelayLength(filter) + 2048 floats. The 2048 samples of `block` go into
// the delay line and are replaced by the input delayed by D samples (the SBR
// path's input); `core` receives the frame's 1024 down-sampled core samples.
void prepareCoreChannel(const DownsamplerFilter& filter, const DownsamplerKernels& kernels, float* delayLine,
                        float* block, float* core);

}  // namespace aacout
