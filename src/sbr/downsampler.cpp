// 2:1 down-sampler of HE-AAC: Kaiser-windowed FIR design, decimation and the
// full-rate delay of the SBR path.
#include "sbr/downsampler.h"

#include <cmath>
#include <cstring>

#include "simd/simd.h"

#if AACOUT_SSE2
#  include "sbr/downsampler_vector.h"
#endif

namespace aacout {

namespace {

constexpr float CUTOFF_FRACTION = 0.475f;             // of the core's sample rate
constexpr float KAISER_BETA = 7.8572607f;             // 0.1102 * (80 - 8.7): 80 dB stop band
constexpr double KAISER_LENGTH = 5.0174094707520895;  // (80 - 7.95) / 14.36
constexpr float PI_F = 3.14159265358979323846f;
constexpr int32_t FRAME = 2048;

// Normalised cut-off in cycles per input sample.
float cutoff(int32_t coreRate, int32_t factor) {
    // The core rate cancels out apart from rounding: a factor of 2 gives 0.475 / 2 = 0.2375.
    return (static_cast<float>(coreRate) * CUTOFF_FRACTION) / static_cast<float>(coreRate * factor);
}

// I0 by its power series, half argument given; stops once the newest term
// adds less than 1e-18 of the sum.
float besselI0(float halfZ) {
    float sum = 1.0f;
    float term = 1.0f;
    for (int32_t k = 1;; ++k) {
        // term holds halfZ^k / k!, and the series adds its square. Building it from the previous
        // term avoids separate powers and factorials.
        term = term * halfZ / static_cast<float>(k);
        float square = term * term;
        sum = sum + square;
        if (square <= sum * 1e-18f) return sum;
    }
}

float sinc(float s) {
    if (s == 0.0f) return 1.0f;
    // Returns exact zeros at non-zero integers, where the sine of a rounded multiple of pi would
    // leave a small residue.
    if (std::floor(s) == s) return 0.0f;
    // The sine repeats every 2 in s, so the reduction keeps its argument small without changing
    // the result.
    return std::sin(PI_F * std::fmod(s, 2.0f)) / (PI_F * s);
}

}  // namespace

int32_t downsamplerLength(int32_t coreRate, int32_t factor) {
    // The transition band is a tenth of the cut-off. At factor 2 it is 0.02375, so the length is
    // ceil(211.26) + 1 = 213 taps.
    double width = 0.1 * cutoff(coreRate, factor);
    return static_cast<int32_t>(std::ceil(KAISER_LENGTH / width)) + 1;
}

void designDownsampler(DownsamplerFilter& filter, float* coeffs, int32_t numTaps, int32_t coreRate, int32_t factor) {
    filter.numTaps = numTaps;
    // Only the pointer is kept, so the caller's array must hold numTaps values and outlive the
    // filter's use.
    filter.coeffs = coeffs;
    const float fc = cutoff(coreRate, factor);
    const float i0Beta = besselI0(KAISER_BETA / 2.0f);
    const float mid = static_cast<float>(numTaps - 1) / 2.0f;
    // Half the taps are computed and mirrored, which makes the filter exactly symmetric. With an
    // odd length the centre tap is simply written twice with one value.
    for (int32_t n = 0; n <= (numTaps - 1) / 2; ++n) {
        float t = static_cast<float>(n) - mid;
        float u = t / mid;
        float w = 0.0f;
        // Keeps the square root's argument from going negative; u runs from -1 at the first tap
        // towards 0 at the centre.
        if (std::fabs(u) <= 1.0f) {
            w = besselI0(KAISER_BETA * std::sqrt(1.0f - u * u) / 2.0f) / i0Beta;
        }
        float h = 2.0f * fc * sinc(2.0f * fc * t) * w;
        coeffs[n] = h;
        coeffs[numTaps - 1 - n] = h;
    }
}

int32_t heDelayLength(const DownsamplerFilter& filter) {
    return filter.numTaps + SBR_DELAY_EXTRA;
}

void downsampleFrameScalar(const DownsamplerFilter& filter, const float* x, float* out) {
    const float* h = filter.coeffs;
    for (int32_t i = 0; i < FRAME / 2; ++i) {
        // Output 0 starts at x[-1] and reaches back to x[-numTaps], so that many samples must
        // precede x. The last output starts at x[2045].
        const float* newest = x + 2 * i - 1;
        float acc = 0.0f;
        for (int32_t k = 0; k < filter.numTaps; ++k) acc += h[k] * newest[-k];
        out[i] = acc;
    }
}

#if AACOUT_SSE2
namespace {

void downsampleFrameSse2(const DownsamplerFilter& filter, const float* x, float* out) {
    // Filters longer than DOWNSAMPLER_MAX_TAPS take the scalar loop instead of the vector body.
    if (filter.numTaps > DOWNSAMPLER_MAX_TAPS) {
        downsampleFrameScalar(filter, x, out);
        return;
    }
    downsampleFrameVector<Sse2Lanes>(filter.coeffs, filter.numTaps, x, out);
}

}  // namespace
#endif

void initDownsamplerKernels(DownsamplerKernels& kernels, [[maybe_unused]] CpuLevel level) {
    // The scalar form is the default, and each later test overrides the earlier choice, so the
    // highest supported level wins.
    kernels.downsampleFrame = downsampleFrameScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) kernels.downsampleFrame = downsampleFrameSse2;
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx) kernels.downsampleFrame = downsampleFrameAvx;
#endif
}

void prepareCoreChannel(const DownsamplerFilter& filter, const DownsamplerKernels& kernels, float* delayLine,
                        float* block, float* core) {
    const int32_t d = heDelayLength(filter);
    // The last d samples of the previous call become the history at the front. memmove is needed
    // because the ranges overlap when d exceeds FRAME.
    std::memmove(delayLine, delayLine + FRAME, sizeof(float) * d);
    std::memcpy(delayLine + d, block, sizeof(float) * FRAME);
    // The new input must already be in the delay line here, since block is overwritten with the
    // full-rate signal delayed by d samples.
    std::memcpy(block, delayLine, sizeof(float) * FRAME);
    // The decimator starts at the new input and uses the d samples before it as filter history.
    kernels.downsampleFrame(filter, delayLine + d, core);
}

}  // namespace aacout
