// The pieces that the scalar, SSE2 and AVX band-energy kernels share
// (analysis/psy_kernels.cpp, analysis/psy_kernels_avx.cpp): the mid and side
// lines, the continuation of band sums one line at a time and the four-band
// step of the vector forms.
#pragma once
#include <cstdint>

#include "simd/simd.h"

namespace aacout {
namespace psy_kernels {
// The helpers below are compiled into files built with -mavx/-mavx2 and into
// plain ones: an unnamed namespace gives each file its own copy, so that a
// copy with AVX instructions can never stand in for the plain one.
namespace {

inline float midLine(float l, float r) {
    return (l + r) * 0.5f;
}
inline float sideLine(float l, float r) {
    return (l - r) * 0.5f;
}

// Continues the sums of the mid and side lines of bands first .. first + n - 1
// from `from` lines into each band, one line at a time (two per step: widths
// and `from` are multiples of four).
inline void finishMidSide(const float* left, const float* right, const int32_t* start, int32_t first, int32_t n,
                          int32_t from, const float* partialMid, const float* partialSide, float* midEnergy,
                          float* sideEnergy) {
    for (int32_t j = 0; j < n; ++j) {
        const int32_t b = first + j;
        float mid = partialMid[j], side = partialSide[j];
        for (int32_t k = start[b] + from; k < start[b + 1]; k += 2) {
            const float m0 = midLine(left[k], right[k]), s0 = sideLine(left[k], right[k]);
            mid += m0 * m0;
            side += s0 * s0;
            const float m1 = midLine(left[k + 1], right[k + 1]), s1 = sideLine(left[k + 1], right[k + 1]);
            mid += m1 * m1;
            side += s1 * s1;
        }
        midEnergy[b] = mid;
        sideEnergy[b] = side;
    }
}

#if AACOUT_SSE2

// The lines common to bands b .. b + 3: the narrowest width. When it is the
// width of all four, no band has lines left after the four-band steps. (No
// std::min: an unoptimised build would keep an out-of-line copy of it, and
// the one compiled with -mavx could serve the plain files.)
inline int32_t commonWidth(const int32_t* start, int32_t b) {
    auto smaller = [](int32_t a, int32_t c) { return c < a ? c : a; };
    return smaller(smaller(start[b + 1] - start[b], start[b + 2] - start[b + 1]),
                   smaller(start[b + 3] - start[b + 2], start[b + 4] - start[b + 3]));
}

// Squares of four lines of each of four bands, transposed so that vector i
// holds line i of every band, added into the four band sums in line order.
inline __m128 addSquaresOfFour(__m128 sum, __m128 v0, __m128 v1, __m128 v2, __m128 v3) {
    v0 = _mm_mul_ps(v0, v0);
    v1 = _mm_mul_ps(v1, v1);
    v2 = _mm_mul_ps(v2, v2);
    v3 = _mm_mul_ps(v3, v3);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    sum = _mm_add_ps(sum, v0);
    sum = _mm_add_ps(sum, v1);
    sum = _mm_add_ps(sum, v2);
    return _mm_add_ps(sum, v3);
}

// Mid and side lines of four lines at l and r.
inline void midSideOfFour(const float* l, const float* r, __m128& mid, __m128& side) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 a = _mm_loadu_ps(l), b = _mm_loadu_ps(r);
    mid = _mm_mul_ps(_mm_add_ps(a, b), half);
    side = _mm_mul_ps(_mm_sub_ps(a, b), half);
}

// Continues the sums of squares of bands first .. first + n - 1 from `from`
// lines into each band (widths and `from` multiples of four): the squares
// formed four at a time, the additions one line at a time in line order.
inline void finishBandsVector(const float* lines, const int32_t* start, int32_t first, int32_t n, int32_t from,
                              const float* partial, float* energy) {
    alignas(16) float square[4];
    for (int32_t j = 0; j < n; ++j) {
        const int32_t b = first + j;
        float sum = partial[j];
        for (const float* x = lines + start[b] + from; x < lines + start[b + 1]; x += 4) {
            const __m128 v = _mm_loadu_ps(x);
            _mm_store_ps(square, _mm_mul_ps(v, v));
            sum += square[0];
            sum += square[1];
            sum += square[2];
            sum += square[3];
        }
        energy[b] = sum;
    }
}

// finishMidSide with the mid and side lines and their squares formed four at
// a time, the additions one line at a time.
inline void finishMidSideVector(const float* left, const float* right, const int32_t* start, int32_t first, int32_t n,
                                int32_t from, const float* partialMid, const float* partialSide, float* midEnergy,
                                float* sideEnergy) {
    alignas(16) float midSquare[4], sideSquare[4];
    for (int32_t j = 0; j < n; ++j) {
        const int32_t b = first + j;
        float mid = partialMid[j], side = partialSide[j];
        for (int32_t k = start[b] + from; k < start[b + 1]; k += 4) {
            __m128 m, s;
            midSideOfFour(left + k, right + k, m, s);
            _mm_store_ps(midSquare, _mm_mul_ps(m, m));
            _mm_store_ps(sideSquare, _mm_mul_ps(s, s));
            for (int32_t i = 0; i < 4; ++i) {
                mid += midSquare[i];
                side += sideSquare[i];
            }
        }
        midEnergy[b] = mid;
        sideEnergy[b] = side;
    }
}

// The band sums of the vector kernels: four bands per step, one per lane,
// over their common lines (commonSquares(p0, p1, p2, p3, common) sums the
// squares of lines 0 .. common - 1 at the four band starts into four lanes,
// four or eight lines a step as the kernel's width allows); each band's
// remaining lines and the last count % 4 bands one line at a time.
template <class CommonSquares>
inline void bandEnergiesVector(const float* lines, const int32_t* start, int32_t count, float* energy,
                               CommonSquares commonSquares) {
    int32_t b = 0;
    for (; b + 4 <= count; b += 4) {
        const int32_t common = commonWidth(start, b);
        const __m128 sum =
            commonSquares(lines + start[b], lines + start[b + 1], lines + start[b + 2], lines + start[b + 3], common);
        if (start[b + 4] - start[b] == 4 * common) {
            _mm_storeu_ps(energy + b, sum);
            continue;
        }
        float partial[4];
        _mm_storeu_ps(partial, sum);
        finishBandsVector(lines, start, b, 4, common, partial, energy);
    }
    const float zero[4] = {};
    finishBandsVector(lines, start, b, count - b, 0, zero, energy);
}

// bandEnergiesVector for the mid and side lines of left and right:
// commonMidSide(o0, o1, o2, o3, common, mid, side) sums their squares over
// the common lines at the four band offsets.
template <class CommonMidSide>
inline void midSideEnergiesVector(const float* left, const float* right, const int32_t* start, int32_t count,
                                  float* midEnergy, float* sideEnergy, CommonMidSide commonMidSide) {
    int32_t b = 0;
    for (; b + 4 <= count; b += 4) {
        const int32_t common = commonWidth(start, b);
        __m128 mid = _mm_setzero_ps(), side = _mm_setzero_ps();
        commonMidSide(start[b], start[b + 1], start[b + 2], start[b + 3], common, mid, side);
        if (start[b + 4] - start[b] == 4 * common) {
            _mm_storeu_ps(midEnergy + b, mid);
            _mm_storeu_ps(sideEnergy + b, side);
            continue;
        }
        float partialMid[4], partialSide[4];
        _mm_storeu_ps(partialMid, mid);
        _mm_storeu_ps(partialSide, side);
        finishMidSideVector(left, right, start, b, 4, common, partialMid, partialSide, midEnergy, sideEnergy);
    }
    const float zero[4] = {};
    finishMidSideVector(left, right, start, b, count - b, 0, zero, zero, midEnergy, sideEnergy);
}

#endif

}  // namespace
}  // namespace psy_kernels
}  // namespace aacout
