// 32-band (downsampled) QMF synthesis of the parametric stereo downmix into the
// time signal of the AAC core coder.
#include "ps/ps_synthesis.h"

#include <cstring>

#include "ps/ps_tables.h"
#include "sbr/qmf_prototype.h"

namespace aacout {

namespace {

constexpr int32_t SYN_BANDS = 32;
constexpr int32_t SYN_STATE = 640;
constexpr int32_t SYN_SHIFT = 64;
constexpr float SYN_SCALE = 1.0f / 64.0f;

// In-place 16-point complex FFT, X[k] = sum_n x[n] e^{-j 2 pi n k / 16}:
// bit-reversal permutation, then four radix-2 decimation-in-time stages.
void fft16(float* re, float* im) {
    static const int32_t reversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t j = reversed[i];
        if (j > i) {
            float t = re[i];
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
                const float tr = re[b] * c + im[b] * s;
                const float ti = im[b] * c - re[b] * s;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
    }
}

// Matrixing of one slot into v[0..63] through two DCT-IVs.
void matrixSlot(float* v, const float* real32, const float* imag32) {
    float reversedImag[SYN_BANDS];
    float a[SYN_BANDS];
    float b[SYN_BANDS];
    for (int32_t i = 0; i < SYN_BANDS; ++i) reversedImag[i] = imag32[SYN_BANDS - 1 - i];
    dct4_32(real32, a);
    dct4_32(reversedImag, b);
    for (int32_t i = 0; i < SYN_BANDS; ++i) {
        const float ai = a[i] * SYN_SCALE;
        const float bi = ((i & 1) != 0 ? -b[i] : b[i]) * SYN_SCALE;
        v[i] = bi - ai;
        v[63 - i] = ai + bi;
    }
}

}  // namespace

void dct4_32(const float* input, float* output) {
    float re[16];
    float im[16];
    for (int32_t n = 0; n < 16; ++n) {
        const float x0 = input[2 * n];
        const float x1 = input[31 - 2 * n];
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

void psSynthesizeDownmix(float* state, float* output, const float* qmfReal, const float* qmfImag) {
    for (int32_t s = 0; s < 32; ++s)
        qmfSynthesisSlot32(state, output + 32 * s, qmfReal + 64 * s, qmfImag + 64 * s);
}

}  // namespace aacout
