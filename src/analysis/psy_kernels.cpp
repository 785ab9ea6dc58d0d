// Scalar and SSE2 kernels of the band energies and the mid/side decision
// (see analysis/psy_kernels.h).
#include "analysis/psy_kernels.h"

#include <algorithm>

#include "analysis/psy_kernels_inline.h"
#include "analysis/psy_model.h"
#include "simd/simd.h"

namespace aacout {

namespace {

using namespace psy_kernels;

// Supplies the loops that sum band energies, form mid/side lines and choose the stereo coding of
// each band, in scalar and SSE2 form. Callers reach them through the pointers that initPsyKernels
// sets for a processor level, so it has to run before any kernel is used. The SSE2 loops work in
// steps of four and must round exactly as the scalar ones do, which fixes the order of additions
// and of min and max operands. The decision and rotation loops hand leftover elements to their
// scalar counterparts.
void bandEnergiesScalar(const float* lines, const int32_t* start, int32_t count, float* energy) {
    bandEnergies(lines, start, count, energy);
}

void midSideEnergiesScalar(const float* left, const float* right, const int32_t* start, int32_t count, float* midEnergy,
                           float* sideEnergy) {
    const float zero[1] = {0.0f};
    // The reference takes one band per call, where the vector forms take four side by side.
    for (int32_t b = 0; b < count; ++b) finishMidSide(left, right, start, b, 1, 0, zero, zero, midEnergy, sideEnergy);
}

void rotateMidSideScalar(float* left, float* right, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        // Both old values are read first, since left[k] is overwritten before right[k] is
        // computed: 3 and 1 become mid 2 and side 1.
        const float l = left[k], r = right[k];
        left[k] = midLine(l, r);
        right[k] = sideLine(l, r);
    }
}

// Relative perceptual cost of coding a band with the given threshold and energy.
inline float bandCost(float threshold, float energy) {
    // Lies between 0 and 1: threshold 2 with energy 8 gives 0.25, and energy at or below the
    // threshold gives 1. The threshold must be above zero, as those of maskingThresholds are, or
    // an empty band would divide zero by zero.
    return threshold / std::max(energy, threshold);
}

void decideMidSideScalar(float* thrL, float* thrR, float* nrgL, float* nrgR, const float* nrgM, const float* nrgS,
                         int32_t count, int32_t* msUsed) {
    for (int32_t k = 0; k < count; ++k) {
        const float minThr = std::min(thrL[k], thrR[k]);
        const float pLR = bandCost(thrL[k], nrgL[k]) * bandCost(thrR[k], nrgR[k]);
        const float pMS = bandCost(minThr, nrgS[k]) * bandCost(minThr, nrgM[k]);
        // The larger product wins, and a tie goes to mid/side. Equal channels with thresholds 1
        // and energies 100 have mid 100 and side 0: pMS = 1 * 0.01 against pLR = 0.01 * 0.01, so
        // mid/side is used.
        msUsed[k] = pMS >= pLR ? 1 : 0;
        if (!msUsed[k]) continue;
        thrL[k] = thrR[k] = minThr;
        // From here the left slot describes mid and the right slot side; the spectrum lines
        // themselves are rotated separately by msDecide.
        nrgL[k] = nrgM[k];
        nrgR[k] = nrgS[k];
    }
}

#if AACOUT_SSE2

// decideMidSideScalar on four bands per step. _mm_min_ps(b, a) is
// std::min(a, b) (b < a ? b : a) and _mm_max_ps(t, e) is std::max(e, t)
// (e < t ? t : e), NaN cases included; the choices are bitwise selections.
void decideMidSideSse2(float* thrL, float* thrR, float* nrgL, float* nrgR, const float* nrgM, const float* nrgS,
                       int32_t count, int32_t* msUsed) {
    auto cost = [](__m128 t, __m128 e) { return _mm_div_ps(t, _mm_max_ps(t, e)); };
    auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 tl = _mm_loadu_ps(thrL + k), tr = _mm_loadu_ps(thrR + k);
        const __m128 el = _mm_loadu_ps(nrgL + k), er = _mm_loadu_ps(nrgR + k);
        const __m128 em = _mm_loadu_ps(nrgM + k), es = _mm_loadu_ps(nrgS + k);
        const __m128 minThr = _mm_min_ps(tr, tl);
        const __m128 pLR = _mm_mul_ps(cost(tl, el), cost(tr, er));
        const __m128 pMS = _mm_mul_ps(cost(minThr, es), cost(minThr, em));
        // Lanes become all ones or all zeros. A NaN compares false and keeps left/right, as in the
        // scalar form.
        const __m128 used = _mm_cmpge_ps(pMS, pLR);
        // The mask is cut down to the integers 1 and 0, because maskMode adds the flags up to
        // count bands.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(msUsed + k),
                         _mm_and_si128(_mm_castps_si128(used), _mm_set1_epi32(1)));
        _mm_storeu_ps(thrL + k, select(used, minThr, tl));
        _mm_storeu_ps(thrR + k, select(used, minThr, tr));
        _mm_storeu_ps(nrgL + k, select(used, em, el));
        _mm_storeu_ps(nrgR + k, select(used, es, er));
    }
    // Handles the last zero to three bands: with 49 bands, 12 steps cover 48 and one is left.
    decideMidSideScalar(thrL + k, thrR + k, nrgL + k, nrgR + k, nrgM + k, nrgS + k, count - k, msUsed + k);
}

void rotateMidSideSse2(float* left, float* right, int32_t count) {
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128 mid, side;
        // Both inputs are loaded into mid and side before either store, so working in place is
        // sound.
        midSideOfFour(left + k, right + k, mid, side);
        _mm_storeu_ps(left + k, mid);
        _mm_storeu_ps(right + k, side);
    }
    rotateMidSideScalar(left + k, right + k, count - k);
}

// The band loops of psy_kernels_inline.h with four lines a step.
void bandEnergiesSse2(const float* lines, const int32_t* start, int32_t count, float* energy) {
    bandEnergiesVector(lines, start, count, energy,
                       [](const float* p0, const float* p1, const float* p2, const float* p3, int32_t common) {
                           __m128 sum = _mm_setzero_ps();
                           // Each lane sums one band, with lines added in ascending order. Adding
                           // them in another order could change the rounding and so the bits. Full
                           // loads of four require common to be a multiple of four.
                           for (int32_t k = 0; k < common; k += 4)
                               sum = addSquaresOfFour(sum, _mm_loadu_ps(p0 + k), _mm_loadu_ps(p1 + k),
                                                      _mm_loadu_ps(p2 + k), _mm_loadu_ps(p3 + k));
                           return sum;
                       });
}

void midSideEnergiesSse2(const float* left, const float* right, const int32_t* start, int32_t count, float* midEnergy,
                         float* sideEnergy) {
    midSideEnergiesVector(
        left, right, start, count, midEnergy, sideEnergy,
        [left, right](int32_t o0, int32_t o1, int32_t o2, int32_t o3, int32_t common, __m128& mid, __m128& side) {
            // The offsets apply to left and right alike. mid and side arrive as running sums and
            // are added to, not cleared, and the mid/side lines exist only in registers, so the
            // spectra stay untouched.
            for (int32_t k = 0; k < common; k += 4) {
                __m128 m0, m1, m2, m3, s0, s1, s2, s3;
                midSideOfFour(left + o0 + k, right + o0 + k, m0, s0);
                midSideOfFour(left + o1 + k, right + o1 + k, m1, s1);
                midSideOfFour(left + o2 + k, right + o2 + k, m2, s2);
                midSideOfFour(left + o3 + k, right + o3 + k, m3, s3);
                mid = addSquaresOfFour(mid, m0, m1, m2, m3);
                side = addSquaresOfFour(side, s0, s1, s2, s3);
            }
        });
}

#endif

}  // namespace

void initPsyKernels(PsyKernels& kernels, [[maybe_unused]] CpuLevel level) {
    // The scalar set goes in first so that every pointer is valid at any level; higher levels then
    // overwrite what they improve, which is why the blocks run in ascending order.
    kernels.bandEnergies = bandEnergiesScalar;
    kernels.midSideEnergies = midSideEnergiesScalar;
    kernels.rotateMidSide = rotateMidSideScalar;
    kernels.decideMidSide = decideMidSideScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.bandEnergies = bandEnergiesSse2;
        kernels.midSideEnergies = midSideEnergiesSse2;
        kernels.rotateMidSide = rotateMidSideSse2;
        kernels.decideMidSide = decideMidSideSse2;
    }
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx) {
        kernels.bandEnergies = bandEnergiesAvx;
        kernels.midSideEnergies = midSideEnergiesAvx;
        // decideMidSide is not set here and keeps the form chosen above.
        kernels.rotateMidSide = rotateMidSideAvx;
    }
#endif
}

}  // namespace aacout
