// 32-band (downsampled) QMF synthesis of the parametric stereo downmix into the
// time signal of the AAC core coder.
#include "ps/ps_synthesis.h"

#include <cstring>

#include "ps/ps_tables.h"
#include "sbr/qmf_prototype.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#include <xmmintrin.h>
#endif

namespace aacout {

namespace {

constexpr int32_t SYN_BANDS = 32;
constexpr int32_t SYN_STATE = 640;
constexpr int32_t SYN_SHIFT = 64;
constexpr float SYN_SCALE = 1.0f / 64.0f;

// In-place 16-point complex FFT, X[k] = sum_n x[n] e^{-j 2 pi n k / 16}:
// bit-reversal permutation, then four radix-2 decimation-in-time stages.
// T is float, or four lanes of floats that each take the same operations.
template <class T>
void fft16(T* re, T* im) {
    static const int32_t reversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t j = reversed[i];
        if (j > i) {
            T t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    for (int32_t size = 2; size <= 16; size *= 2) {
        const int32_t half = size / 2;
        const int32_t step = 16 / size;
        for (int32_t start = 0; start < 16; start += size) {
            for (int32_t j = 0; j < half; ++j) {
                const float c = PS_DCT4_FFT_COS[j * step];
                const float s = PS_DCT4_FFT_SIN[j * step];
                const int32_t a = start + j;
                const int32_t b = a + half;
                // (re + j im)(c - j s)
                const T tr = re[b] * c + im[b] * s;
                const T ti = im[b] * c - re[b] * s;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
    }
}

template <class T>
void dct4(const T* input, T* output) {
    T re[16];
    T im[16];
    for (int32_t n = 0; n < 16; ++n) {
        const T x0 = input[2 * n];
        const T x1 = input[31 - 2 * n];
        const float c = PS_DCT4_PRE_COS[n];
        const float s = PS_DCT4_PRE_SIN[n];
        re[n] = x0 * c + x1 * s;
        im[n] = x1 * c - x0 * s;
    }
    fft16(re, im);
    for (int32_t k = 0; k < 16; ++k) {
        const float c = PS_DCT4_POST_COS[k];
        const float s = PS_DCT4_POST_SIN[k];
        output[2 * k] = re[k] * c + im[k] * s;
        output[31 - 2 * k] = re[k] * s - im[k] * c;
    }
}

// Matrixing of one slot into v[0..63] through two DCT-IVs.
template <class T>
void matrixSlot(T* v, const T* real32, const T* imag32) {
    T reversedImag[SYN_BANDS];
    T a[SYN_BANDS];
    T b[SYN_BANDS];
    for (int32_t i = 0; i < SYN_BANDS; ++i) reversedImag[i] = imag32[SYN_BANDS - 1 - i];
    dct4(real32, a);
    dct4(reversedImag, b);
    for (int32_t i = 0; i < SYN_BANDS; ++i) {
        const T ai = a[i] * SYN_SCALE;
        const T bi = ((i & 1) != 0 ? -b[i] : b[i]) * SYN_SCALE;
        v[i] = bi - ai;
        v[63 - i] = ai + bi;
    }
}

}  // namespace

void dct4_32(const float* input, float* output) { dct4<float>(input, output); }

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
    // Window coefficients of qmfSynthesisSlot32, gathered per output.
    alignas(16) float window[5][2][SYN_BANDS];
    for (int32_t n = 0; n < 5; ++n) {
        for (int32_t k = 0; k < SYN_BANDS; ++k) {
            window[n][0][k] = QmfPrototype[2 * (64 * n + k)];
            window[n][1][k] = QmfPrototype[2 * (64 * n + 32 + k)];
        }
    }
    for (int32_t s = 0; s < SLOTS; ++s) {
        const float* st = slotState(s);
        for (int32_t k = 0; k < SYN_BANDS; k += 4) {
            // The ten terms written out (the loop over them was not unrolled),
            // added in the same order, starting from zero as the scalar sum.
            auto term = [&](int32_t n, int32_t half) {
                return _mm_mul_ps(_mm_loadu_ps(st + 128 * n + 96 * half + k),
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
