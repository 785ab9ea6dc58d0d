// The 32-band synthesis matrixing (two 32-point DCT-IVs through a 16-point
// complex FFT), written once as templates on the sample type: T is float, or
// a vector of independent copies (one per lane, one QMF slot each) on which
// +, - and * by a float act lane by lane. Included by ps_synthesis.cpp and
// ps_kernels_avx.cpp only, each with internal linkage.
#pragma once
#include <cstdint>
#include <utility>

#include "ps/ps_tables.h"

namespace aacout {
namespace {

constexpr int32_t SYN_BANDS = 32;
constexpr int32_t SYN_STATE = 640;
constexpr int32_t SYN_SHIFT = 64;
constexpr float SYN_SCALE = 1.0f / 64.0f;

// f(0), f(1), ..., f(N - 1): a loop, or where UNROLLED the N calls written
// out at compile time (the eight-lane matrixing, whose loop control would
// cost about as much as its arithmetic).
template <bool UNROLLED, int32_t N, class F>
inline void repeat(F&& f) {
    if constexpr (UNROLLED) {
        [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) {
            (f(I), ...);
        }
        (std::make_integer_sequence<int32_t, N>());
    } else {
        for (int32_t i = 0; i < N; ++i) f(i);
    }
}

// One radix-2 butterfly of the FFT: (re + j im)(c - j s) at b, then the sum
// and difference with a.
template <class T>
inline void butterfly(T* re, T* im, int32_t a, int32_t b, float c, float s) {
    const T tr = re[b] * c + im[b] * s;
    const T ti = im[b] * c - re[b] * s;
    re[b] = re[a] - tr;
    im[b] = im[a] - ti;
    re[a] = re[a] + tr;
    im[a] = im[a] + ti;
}

// In-place 16-point complex FFT, X[k] = sum_n x[n] e^{-j 2 pi n k / 16},
// from its input in bit-reversed order (re[r(n)] = x[n]; dct4 writes it so):
// four radix-2 decimation-in-time stages, the butterflies of one twiddle
// together (those of a stage are independent). T is float, or lanes of
// floats that each take the same operations.
template <bool UNROLLED, class T>
void fft16BitReversed(T* re, T* im) {
    if constexpr (UNROLLED) {
        repeat<true, 4>([&](int32_t stage) {
            const int32_t size = 2 << stage;
            repeat<true, 8>([&](int32_t j) {
                if (j >= size / 2) return;
                repeat<true, 8>([&](int32_t m) {
                    const int32_t a = j + m * size;
                    if (a < 16)
                        butterfly(re, im, a, a + size / 2, PS_DCT4_FFT_COS[j * (16 / size)],
                                  PS_DCT4_FFT_SIN[j * (16 / size)]);
                });
            });
        });
    } else {
        for (int32_t size = 2; size <= 16; size *= 2) {
            for (int32_t j = 0; j < size / 2; ++j) {
                const float c = PS_DCT4_FFT_COS[j * (16 / size)];
                const float s = PS_DCT4_FFT_SIN[j * (16 / size)];
                for (int32_t a = j; a < 16; a += size) butterfly(re, im, a, a + size / 2, c, s);
            }
        }
    }
}

// 32-point DCT-IV of input[0..31], or of input[31..0] where REVERSED.
template <bool REVERSED, bool UNROLLED, class T>
void dct4(const T* input, T* output) {
    // Bit reversal of the 4-bit FFT index.
    constexpr int32_t BIT_REVERSED[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    T re[16];
    T im[16];
    repeat<UNROLLED, 16>([&](int32_t n) {
        const T x0 = REVERSED ? input[31 - 2 * n] : input[2 * n];
        const T x1 = REVERSED ? input[2 * n] : input[31 - 2 * n];
        const float c = PS_DCT4_PRE_COS[n];
        const float s = PS_DCT4_PRE_SIN[n];
        re[BIT_REVERSED[n]] = x0 * c + x1 * s;
        im[BIT_REVERSED[n]] = x1 * c - x0 * s;
    });
    fft16BitReversed<UNROLLED>(re, im);
    repeat<UNROLLED, 16>([&](int32_t k) {
        const float c = PS_DCT4_POST_COS[k];
        const float s = PS_DCT4_POST_SIN[k];
        output[2 * k] = re[k] * c + im[k] * s;
        output[31 - 2 * k] = re[k] * s - im[k] * c;
    });
}

// Matrixing of one slot into v[0..63] through two DCT-IVs.
template <bool UNROLLED = false, class T>
void matrixSlot(T* v, const T* real32, const T* imag32) {
    T a[SYN_BANDS];
    T b[SYN_BANDS];
    dct4<false, UNROLLED>(real32, a);
    dct4<true, UNROLLED>(imag32, b);  // of the imaginary parts in reverse order
    repeat<UNROLLED, SYN_BANDS>([&](int32_t i) {
        const T ai = a[i] * SYN_SCALE;
        const T bi = ((i & 1) != 0 ? -b[i] : b[i]) * SYN_SCALE;
        v[i] = bi - ai;
        v[63 - i] = ai + bi;
    });
}

}  // namespace
}  // namespace aacout
