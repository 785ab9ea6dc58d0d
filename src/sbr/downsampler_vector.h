// The vector body of the down-sampler, written once for any lane width: the
// SSE2 kernel (downsampler.cpp) and the AVX kernel (downsampler_avx.cpp, built
// with -mavx) instantiate it with their lane type
// (Sse2Lanes of simd/sse2_lanes.h, AvxLanes of simd/avx_lanes.h). Included by those two
// files only, each with internal linkage, so that no AVX code reaches the
// rest of the library.
#pragma once
#include <cstdint>

#include "sbr/downsampler.h"
#include "simd/simd.h"

namespace aacout {
namespace {

constexpr int32_t DOWNSAMPLER_FRAME = 2048;

// Both phases of the input in one array, the even phase PHASE_STRIDE floats
// after the odd one, so that one pointer walks both.
constexpr int32_t PHASE_OFFSET = (DOWNSAMPLER_MAX_TAPS + 1) / 2;  // history in front
constexpr int32_t PHASE_STRIDE = PHASE_OFFSET + DOWNSAMPLER_FRAME / 2;

// odd[m] = x[2m - 1] for m = -(taps - 1) / 2 .. 1023 and even[m] = x[2m] for
// m = -taps / 2 .. 1022 (even = odd + PHASE_STRIDE), WIDTH of each from
// every 2 WIDTH input samples.
template <class Lanes>
inline void splitPhases(const float* x, int32_t taps, float* odd) {
    constexpr int32_t OUTPUTS = DOWNSAMPLER_FRAME / 2;
    constexpr int32_t W = Lanes::WIDTH;
    float* even = odd + PHASE_STRIDE;
    const int32_t first = -((taps - 1) / 2);
    int32_t m = first;
    for (; m + W <= OUTPUTS - 1; m += W) Lanes::deinterleave(x + 2 * m - 1, odd + m, even + m);
    for (; m < OUTPUTS; ++m) {
        odd[m] = x[2 * m - 1];
        if (m < OUTPUTS - 1) even[m] = x[2 * m];
    }
    for (int32_t e = -(taps / 2); e < first; ++e) even[e] = x[2 * e];
}

// acc[v] += h x[p + W v] for the COUNT vectors of one tap, unrolled so that
// the accumulators stay in registers.
template <class Lanes, int32_t COUNT>
inline void addTap(typename Lanes::Vector* acc, typename Lanes::Vector h, const float* p) {
#pragma GCC unroll 16
    for (int32_t v = 0; v < COUNT; ++v) acc[v] = Lanes::add(acc[v], Lanes::mul(h, Lanes::load(p + Lanes::WIDTH * v)));
}

// COUNT vectors of outputs from out[0] on, one output per lane, each summed
// over k in the scalar order; `at` points at the odd phase's sample of tap 0
// for the first output, at + PHASE_STRIDE - 1 at the even phase's one of tap
// 1. The taps go in pairs, the even one reading the odd phase, the odd one
// the even phase, both a sample further back per pair.
template <class Lanes, int32_t COUNT>
inline void filterGroup(const float* h, int32_t taps, const float* at, float* out) {
    using V = typename Lanes::Vector;
    V acc[COUNT];
    for (V& a : acc) a = Lanes::zero();
    int32_t k = 0;
#pragma GCC unroll 4
    for (; k + 1 < taps; k += 2, --at) {
        addTap<Lanes, COUNT>(acc, Lanes::broadcast(h[k]), at);
        addTap<Lanes, COUNT>(acc, Lanes::broadcast(h[k + 1]), at + PHASE_STRIDE - 1);
    }
    if (k < taps) addTap<Lanes, COUNT>(acc, Lanes::broadcast(h[k]), at);
#pragma GCC unroll 16
    for (int32_t v = 0; v < COUNT; ++v) Lanes::store(out + Lanes::WIDTH * v, acc[v]);
}

// The frame's 1024 outputs in groups of twelve vectors (twelve accumulators,
// the broadcast tap and the product fill the sixteen vector registers), the
// rest in groups of eight and of four vectors. The input is split into its
// odd and even samples first so that the lanes of one tap read consecutive
// floats: x[2i - 1 - 2j] = odd[i - j], x[2i - 2 - 2j] = even[i - j - 1].
// taps <= DOWNSAMPLER_MAX_TAPS.
template <class Lanes>
inline void downsampleFrameVector(const float* h, int32_t taps, const float* x, float* out) {
    constexpr int32_t OUTPUTS = DOWNSAMPLER_FRAME / 2;
    constexpr int32_t W = Lanes::WIDTH;
    static_assert(OUTPUTS % (4 * W) == 0, "groups of four vectors cover the frame");
    alignas(32) float phases[2 * PHASE_STRIDE];
    float* odd = phases + PHASE_OFFSET;
    splitPhases<Lanes>(x, taps, odd);
    int32_t i0 = 0;
    for (; i0 + 12 * W <= OUTPUTS; i0 += 12 * W) filterGroup<Lanes, 12>(h, taps, odd + i0, out + i0);
    for (; i0 + 8 * W <= OUTPUTS; i0 += 8 * W) filterGroup<Lanes, 8>(h, taps, odd + i0, out + i0);
    for (; i0 < OUTPUTS; i0 += 4 * W) filterGroup<Lanes, 4>(h, taps, odd + i0, out + i0);
}

}  // namespace
}  // namespace aacout
