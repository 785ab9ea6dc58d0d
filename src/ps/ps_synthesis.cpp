// 32-band (downsampled) QMF synthesis of the parametric stereo downmix into the
// time signal of the AAC core coder.
#include "ps/ps_synthesis.h"

#include <cstring>

#include "ps/ps_dct4.h"
#include "sbr/qmf_prototype.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#include <xmmintrin.h>
#endif

namespace aacout {

void dct4_32(const float* input, float* output) { dct4<false, false, float>(input, output); }

void qmfSynthesisSlot32(float* state, float* output32, const float* real32, const float* imag32) {
    std::memmove(state + SYN_SHIFT, state, sizeof(float) * (SYN_STATE - SYN_SHIFT));
    matrixSlot(state, real32, imag32);
    for (int32_t k = 0; k < SYN_BANDS; ++k) {
        float sum = 0.0f;
        for (int32_t n = 0; n < 5; ++n) {
            // Gathered g[64n + k] = v[128n + k], g[64n + 32 + k] = v[128n + 96 + k],
            // windowed by c[2i] and summed over i = 32m + k, m = 0..9.
            sum += state[128 * n + k] * QmfPrototype[2 * (64 * n + k)];
            sum += state[128 * n + 96 + k] * QmfPrototype[2 * (64 * n + 32 + k)];
        }
        output32[k] = sum;
    }
}

void psSynthesizeDownmixScalar(float* state, float* output, const float* qmfReal,
                               const float* qmfImag) {
    for (int32_t s = 0; s < 32; ++s)
        qmfSynthesisSlot32(state, output + 32 * s, qmfReal + 64 * s, qmfImag + 64 * s);
}

#if AACOUT_SSE2
// The 32 calls of qmfSynthesisSlot32 with the state run on into one array
// (slot s's state starts 64 floats before slot s - 1's), so nothing is
// shifted per slot: the matrixing of four slots at a time (one per lane),
// then the windowed sums across the 32 outputs (four per vector), each in the
// scalar order.
__attribute__((flatten)) void psSynthesizeDownmixSse2(float* state, float* output,
                                                      const float* qmfReal, const float* qmfImag) {
    constexpr int32_t SLOTS = 32;
    constexpr int32_t KEPT = SYN_STATE - SYN_SHIFT;
    alignas(16) float line[SYN_SHIFT * SLOTS + KEPT];
    std::memcpy(line + SYN_SHIFT * SLOTS, state, sizeof(float) * KEPT);
    auto slotState = [&](int32_t s) { return line + SYN_SHIFT * (SLOTS - 1 - s); };
    for (int32_t s0 = 0; s0 < SLOTS; s0 += 4) {
        Lanes4 re[SYN_BANDS], im[SYN_BANDS], v[64];
        for (int32_t i = 0; i < SYN_BANDS; i += 4) {
            __m128 r[4], m[4];
            for (int32_t a = 0; a < 4; ++a) {
                r[a] = _mm_loadu_ps(qmfReal + 64 * (s0 + a) + i);
                m[a] = _mm_loadu_ps(qmfImag + 64 * (s0 + a) + i);
            }
            _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
            _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
            for (int32_t a = 0; a < 4; ++a) {
                re[i + a].v = r[a];
                im[i + a].v = m[a];
            }
        }
        matrixSlot(v, re, im);
        for (int32_t i = 0; i < 64; i += 4) {
            __m128 r0 = v[i].v, r1 = v[i + 1].v, r2 = v[i + 2].v, r3 = v[i + 3].v;
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(slotState(s0) + i, r0);
            _mm_storeu_ps(slotState(s0 + 1) + i, r1);
            _mm_storeu_ps(slotState(s0 + 2) + i, r2);
            _mm_storeu_ps(slotState(s0 + 3) + i, r3);
        }
    }
    // Window coefficients of qmfSynthesisSlot32, gathered per output:
    // window[n][half][k] = c[2 (64 n + 32 half + k)], the even-indexed
    // prototype values in order, four at a time.
    alignas(16) float window[5][2][SYN_BANDS];
    for (int32_t i = 0; i < 5 * 2 * SYN_BANDS; i += 4) {
        const __m128 low = _mm_loadu_ps(QmfPrototype + 2 * i);
        const __m128 high = _mm_loadu_ps(QmfPrototype + 2 * i + 4);
        _mm_store_ps(&window[0][0][0] + i, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    for (int32_t s = 0; s < SLOTS; ++s) {
        const float* st = slotState(s);
        for (int32_t k = 0; k < SYN_BANDS; k += 4) {
            // The ten terms written out (the loop over them was not unrolled),
            // added in the same order, starting from zero as the scalar sum (the
            // slot states start at multiples of 64 floats of the aligned line).
            auto term = [&](int32_t n, int32_t half) {
                return _mm_mul_ps(_mm_load_ps(st + 128 * n + 96 * half + k),
                                  _mm_load_ps(window[n][half] + k));
            };
            __m128 sum = _mm_add_ps(_mm_setzero_ps(), term(0, 0));
            sum = _mm_add_ps(sum, term(0, 1));
            sum = _mm_add_ps(sum, term(1, 0));
            sum = _mm_add_ps(sum, term(1, 1));
            sum = _mm_add_ps(sum, term(2, 0));
            sum = _mm_add_ps(sum, term(2, 1));
            sum = _mm_add_ps(sum, term(3, 0));
            sum = _mm_add_ps(sum, term(3, 1));
            sum = _mm_add_ps(sum, term(4, 0));
            sum = _mm_add_ps(sum, term(4, 1));
            _mm_storeu_ps(output + 32 * s + k, sum);
        }
    }
    std::memcpy(state, line, sizeof(float) * SYN_STATE);
}
#endif

}  // namespace aacout
