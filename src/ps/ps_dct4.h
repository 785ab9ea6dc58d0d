// The 32-band synthesis matrixing (two 32-point DCT-IVs through a 16-point
// complex FFT), written once as templates on the sample type: T is float, or
// a vector of independent copies (one per lane, one QMF slot each) on which
// +, - and * by a float act lane by lane. Included by ps_synthesis.cpp and
// ps_kernels_avx.cpp only, each with internal linkage.
#pragma once
#include <cstdint>

#include "ps/ps_tables.h"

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
}  // namespace aacout
