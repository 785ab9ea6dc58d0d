// The AVX kernels of parametric stereo: the hybrid filters and the downmix
// (the bodies of ps_vector.h with eight lanes) and the 32-band synthesis of
// the downmix with eight slots per vector. This file alone is compiled with
// -mavx (see CMakeLists.txt) and runs only where the processor and the system
// support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include <cstring>

#include "ps/ps_dct4.h"
#include "ps/ps_synthesis.h"
#include "ps/ps_vector.h"
#include "sbr/qmf_prototype.h"
#include "simd/avx_lanes.h"

namespace aacout {

void hybridFilterAvx(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                     float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation,
                     const float* prototype) {
    hybridFilterVector<AvxLanes>(workReal, workImag, outReal, outImag, splitCount,
                                 complexModulation, prototype);
}

void psDownmixRowAvx(const float* lr, const float* li, const float* rr, const float* ri,
                     float* outRe, float* outIm, float* sums, int32_t count) {
    downmixRowVector<AvxLanes>(lr, li, rr, ri, outRe, outIm, sums, count);
}

// psSynthesizeDownmixSse2 with eight lanes: the state of the 32 slots run on
// into one array (slot s's state starts 64 floats before slot s - 1's), the
// matrixing of eight slots at a time (one per lane), then the windowed sums
// across the 32 outputs (eight per vector), each in the scalar order.
__attribute__((flatten)) void psSynthesizeDownmixAvx(float* state, float* output,
                                                     const float* qmfReal, const float* qmfImag) {
    constexpr int32_t SLOTS = 32;
    constexpr int32_t KEPT = SYN_STATE - SYN_SHIFT;
    alignas(32) float line[SYN_SHIFT * SLOTS + KEPT];
    std::memcpy(line + SYN_SHIFT * SLOTS, state, sizeof(float) * KEPT);
    auto slotState = [&](int32_t s) { return line + SYN_SHIFT * (SLOTS - 1 - s); };
    for (int32_t s0 = 0; s0 < SLOTS; s0 += 8) {
        Lanes8 re[SYN_BANDS], im[SYN_BANDS], v[64];
        for (int32_t i = 0; i < SYN_BANDS; i += 8) {
            __m256 r[8], m[8];
            for (int32_t a = 0; a < 8; ++a) {
                r[a] = _mm256_loadu_ps(qmfReal + 64 * (s0 + a) + i);
                m[a] = _mm256_loadu_ps(qmfImag + 64 * (s0 + a) + i);
            }
            transpose8(r);
            transpose8(m);
            for (int32_t a = 0; a < 8; ++a) {
                re[i + a].v = r[a];
                im[i + a].v = m[a];
            }
        }
        matrixSlot<true>(v, re, im);
        for (int32_t i = 0; i < 64; i += 8) {
            __m256 r[8];
            for (int32_t a = 0; a < 8; ++a) r[a] = v[i + a].v;
            transpose8(r);
            for (int32_t a = 0; a < 8; ++a) _mm256_storeu_ps(slotState(s0 + a) + i, r[a]);
        }
    }
    // Window coefficients of qmfSynthesisSlot32, gathered per output:
    // window[n][half][k] = c[2 (64 n + 32 half + k)], the even-indexed
    // prototype values in order, four at a time.
    alignas(32) float window[5][2][SYN_BANDS];
    for (int32_t i = 0; i < 5 * 2 * SYN_BANDS; i += 4) {
        const __m128 low = _mm_loadu_ps(QmfPrototype + 2 * i);
        const __m128 high = _mm_loadu_ps(QmfPrototype + 2 * i + 4);
        _mm_store_ps(&window[0][0][0] + i, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    for (int32_t s = 0; s < SLOTS; ++s) {
        const float* st = slotState(s);
        for (int32_t k = 0; k < SYN_BANDS; k += 8) {
            // The ten terms in the scalar order, from zero as the scalar sum.
            auto term = [&](int32_t n, int32_t half) {
                return _mm256_mul_ps(_mm256_loadu_ps(st + 128 * n + 96 * half + k),
                                     _mm256_load_ps(window[n][half] + k));
            };
            __m256 sum = _mm256_add_ps(_mm256_setzero_ps(), term(0, 0));
            sum = _mm256_add_ps(sum, term(0, 1));
            sum = _mm256_add_ps(sum, term(1, 0));
            sum = _mm256_add_ps(sum, term(1, 1));
            sum = _mm256_add_ps(sum, term(2, 0));
            sum = _mm256_add_ps(sum, term(2, 1));
            sum = _mm256_add_ps(sum, term(3, 0));
            sum = _mm256_add_ps(sum, term(3, 1));
            sum = _mm256_add_ps(sum, term(4, 0));
            sum = _mm256_add_ps(sum, term(4, 1));
            _mm256_storeu_ps(output + 32 * s + k, sum);
        }
    }
    std::memcpy(state, line, sizeof(float) * SYN_STATE);
}

}  // namespace aacout
#endif
