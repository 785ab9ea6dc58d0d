// The vector body of the SBR analysis of a QMF frame (slot energies and
// tonality), written once over a lane type: one subband per lane (four with
// SSE2, eight with AVX). Each lane performs the float operations of the
// scalar computeSlotEnergies (frame_grid.cpp) and of blockCovariance and
// blockQuota (envelope.cpp) in the same order. The products |x(n)|^2 and
// x(n) x*(n-1) of a slot enter two or three covariance sums; they are formed
// once per slot and added to each of those sums in ascending slot order, as
// the scalar code adds its own copies of the same products. The squares of a
// slot pair also give its slot energy ((re0^2 + im0^2) + re1^2) + im1^2,
// formed in the same pass for the subbands the tonality covers. The branches
// of the scalar code become lane selections.
//
// The lane type (Sse2Lanes of simd/simd.h, AvxLanes of simd/avx_lanes.h)
// provides: Vector, WIDTH, zero(), broadcast(float), load(const float*),
// store(float*, Vector) (unaligned), storeAligned, add, sub, mul, div,
// bitAnd, bitOr, bitAndNot(a, b) (= ~a & b), bitXor, equal, notEqual
// (all-ones lanes where true).
#pragma once
#include <cstdint>

#include "sbr/envelope.h"
#include "sbr/qmf.h"

namespace aacout {
namespace {

constexpr float TONALITY_DET_WEIGHT = 0.99999905f;  // 1 - 2^-20
constexpr float TONALITY_QUOTA_EPSILON = 1e-6f;

// Quota of block s (0 or 16) for subbands k..k+WIDTH-1, and the energies of
// its eight slot pairs into rows newRows[0..7] (rows 16 + s/2 .. of E).
template <class L>
typename L::Vector tonalityBlockQuota(const QmfMatrix& qmf, int32_t s, int32_t k, float (*newRows)[64]) {
    using V = typename L::Vector;
    const V zero = L::zero();
    const V half = L::broadcast(0.5f);
    V evenPower = zero;  // re^2 + im^2 of the even slot of the current pair
    V r00 = zero, r11 = zero, r22 = zero;
    V r01re = zero, r01im = zero, r02re = zero, r02im = zero, r12re = zero, r12im = zero;
    // Slot n = s + i. Its power enters r22 for i <= 13, r11 for 1 <= i <= 14
    // and r00 for i >= 2; x(n) x*(n-1) enters r12 for 1 <= i <= 14 and r01
    // for i >= 2; x(n) x*(n-2) enters r02 for i >= 2. The first two and the
    // last two slots are taken apart so that the loop between has no branch;
    // `odd` (i odd) ends a slot pair, whose energy is then stored.
    auto step = [&](int32_t i, bool odd, bool to22, bool to11, bool to00, bool to12, bool to01) {
        const float* re = &qmf.Re[s + i][k];
        const float* im = &qmf.Im[s + i][k];
        const V vr = L::load(re), vi = L::load(im);
        const V rr = L::mul(vr, vr), ii = L::mul(vi, vi);
        const V power = L::add(rr, ii);
        if (odd) {
            L::store(&newRows[i / 2][k], L::mul(half, L::add(L::add(evenPower, rr), ii)));
        } else {
            evenPower = power;
        }
        if (to22) r22 = L::add(r22, power);
        if (to11) r11 = L::add(r11, power);
        if (to00) r00 = L::add(r00, power);
        if (i < 1) return;
        const V br = L::load(re - QMF_BANDS), bi = L::load(im - QMF_BANDS);
        const V cre = L::add(L::mul(vr, br), L::mul(vi, bi));
        const V cim = L::sub(L::mul(vi, br), L::mul(vr, bi));
        if (to12) {
            r12re = L::add(r12re, cre);
            r12im = L::add(r12im, cim);
        }
        if (!to01) return;
        r01re = L::add(r01re, cre);
        r01im = L::add(r01im, cim);
        const V cr = L::load(re - 2 * QMF_BANDS), ci = L::load(im - 2 * QMF_BANDS);
        r02re = L::add(r02re, L::add(L::mul(vr, cr), L::mul(vi, ci)));
        r02im = L::add(r02im, L::sub(L::mul(vi, cr), L::mul(vr, ci)));
    };
    step(0, false, true, false, false, false, false);
    step(1, true, true, true, false, true, false);
    for (int32_t i = 2; i <= 12; i += 2) {
        step(i, false, true, true, true, true, true);
        step(i + 1, true, true, true, true, true, true);
    }
    step(14, false, false, true, true, true, true);
    step(15, true, false, false, true, false, true);
    auto select = [](V mask, V a, V b) { return L::bitOr(L::bitAnd(mask, a), L::bitAndNot(mask, b)); };
    const V sign = L::broadcast(-0.0f);
    const V det = L::sub(L::mul(r11, r22),
                         L::mul(L::broadcast(TONALITY_DET_WEIGHT), L::add(L::mul(r12re, r12re), L::mul(r12im, r12im))));
    const V pRe = L::sub(L::mul(r01re, r12re), L::mul(r01im, r12im));
    const V pIm = L::add(L::mul(r01re, r12im), L::mul(r01im, r12re));
    const V detSet = L::notEqual(det, zero);
    const V a1re = select(detSet, L::div(L::sub(pRe, L::mul(r02re, r11)), det), zero);
    const V a1im = select(detSet, L::div(L::sub(pIm, L::mul(r02im, r11)), det), zero);
    const V qRe = L::add(L::mul(a1re, r12re), L::mul(a1im, r12im));
    const V qIm = L::sub(L::mul(a1im, r12re), L::mul(a1re, r12im));
    const V r11Set = L::notEqual(r11, zero);
    const V a0re = select(r11Set, L::div(L::bitXor(L::add(r01re, qRe), sign), r11), zero);
    const V a0im = select(r11Set, L::div(L::bitXor(L::add(r01im, qIm), sign), r11), zero);
    const V re0 = L::add(L::mul(a0re, r01re), L::mul(a0im, r01im));
    const V re1 = L::add(L::mul(a1re, r02re), L::mul(a1im, r02im));
    const V g = L::div(L::bitXor(L::add(re0, re1), sign), r00);
    const V quota = L::div(g, L::add(L::sub(L::broadcast(1.0f), g), L::broadcast(TONALITY_QUOTA_EPSILON)));
    return select(L::equal(r00, zero), zero, quota);
}

// analyzeQmfFrame over lanes: the older rows of the quotas and of E move
// down, then both blocks of the newest frame: tonality and slot energies of
// subbands 0..k2-1 (the last vector's quotas beyond k2 are computed and
// dropped, its energies kept), slot energies alone above.
template <class L>
void analyzeQmfFrameVector(SbrEnvelopeState& env, float (*E)[64], const QmfMatrix& qmf, int32_t k2) {
    for (int32_t k = 0; k < 64; ++k) {
        env.quota[0][k] = env.quota[2][k];
        env.quota[1][k] = env.quota[3][k];
    }
    for (int32_t j = 0; j < 16; ++j) {
        for (int32_t k = 0; k < 64; k += L::WIDTH) L::store(&E[j][k], L::load(&E[j + 16][k]));
    }
    const int32_t bands = k2 < 0 ? 0 : (k2 < 64 ? k2 : 64);
    const int32_t joint = (bands + L::WIDTH - 1) / L::WIDTH * L::WIDTH;
    for (int32_t b = 0; b < 2; ++b) {
        alignas(32) float quota[64];
        for (int32_t k = 0; k < joint; k += L::WIDTH)
            L::storeAligned(quota + k, tonalityBlockQuota<L>(qmf, 16 * b, k, E + 16 + 8 * b));
        for (int32_t k = 0; k < bands; ++k) env.quota[2 + b][k] = quota[k];
    }
    const typename L::Vector half = L::broadcast(0.5f);
    for (int32_t j = 0; j < 16; ++j) {
        for (int32_t k = joint; k < 64; k += L::WIDTH) {
            const typename L::Vector a = L::load(&qmf.Re[2 * j][k]), b = L::load(&qmf.Im[2 * j][k]);
            const typename L::Vector c = L::load(&qmf.Re[2 * j + 1][k]), d = L::load(&qmf.Im[2 * j + 1][k]);
            const typename L::Vector power =
                L::add(L::add(L::add(L::mul(a, a), L::mul(b, b)), L::mul(c, c)), L::mul(d, d));
            L::store(&E[16 + j][k], L::mul(half, power));
        }
    }
}

}  // namespace
}  // namespace aacout
