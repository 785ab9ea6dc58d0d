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

namespace aacout {

namespace {

struct AvxLanes {
    using Vector = __m256;
    static constexpr int32_t WIDTH = 8;
    static Vector zero() { return _mm256_setzero_ps(); }
    static Vector broadcast(float v) { return _mm256_set1_ps(v); }
    static Vector load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector div(Vector a, Vector b) { return _mm256_div_ps(a, b); }
    static Vector sqrt(Vector a) { return _mm256_sqrt_ps(a); }
    // a where p <= q (ordered, false for NaN as the scalar comparison), else b.
    static Vector selectLessEqual(Vector p, Vector q, Vector a, Vector b) {
        const Vector m = _mm256_cmp_ps(p, q, _CMP_LE_OS);
        return _mm256_or_ps(_mm256_and_ps(m, a), _mm256_andnot_ps(m, b));
    }
    // The groups {w[k], x[k], y[k], z[k]} of the eight lanes k, in lane order.
    static void storeGroups(float* out, Vector w, Vector x, Vector y, Vector z) {
        const Vector t0 = _mm256_unpacklo_ps(w, x);  // w0 x0 w1 x1 | w4 x4 w5 x5
        const Vector t1 = _mm256_unpackhi_ps(w, x);  // w2 x2 w3 x3 | w6 x6 w7 x7
        const Vector t2 = _mm256_unpacklo_ps(y, z);
        const Vector t3 = _mm256_unpackhi_ps(y, z);
        const Vector g04 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const Vector g15 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const Vector g26 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const Vector g37 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(g04, g15, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(g26, g37, 0x20));
        _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(g04, g15, 0x31));
        _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(g26, g37, 0x31));
    }
};

// Eight independent copies of one float computation side by side, one per
// lane (eight QMF slots), for the templates of ps_dct4.h.
struct Lanes8 {
    __m256 v;
};
inline Lanes8 operator+(Lanes8 a, Lanes8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Lanes8 operator-(Lanes8 a, Lanes8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Lanes8 operator*(Lanes8 a, float b) { return {_mm256_mul_ps(a.v, _mm256_set1_ps(b))}; }
inline Lanes8 operator-(Lanes8 a) { return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))}; }

// Rows r[0..7] become columns: r[a][b] takes r[b][a].
inline void transpose8(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

}  // namespace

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
