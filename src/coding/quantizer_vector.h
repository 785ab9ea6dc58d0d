// The vector bodies of the quantizer's kernels, written once for any lane
// type L (Sse2Lanes of simd/sse2_lanes.h, AvxLanes of simd/avx_lanes.h built
// with -mavx2): |x|^0.75 with the signs and band peaks, the quantization of a
// band and the root sums of the form factors, WIDTH lines at a time, each
// lane running the float32 and double operations of the scalar reference
// (quantizer_kernels.cpp) in its order. A kernel set may name a narrower lane
// type N for the lines of a band that a step of L leaves (AVX2: the four of
// SSE2); the rest goes line by line. Included by quantizer_kernels.cpp and
// quantizer_kernels_avx2.cpp only, with internal linkage, so that no AVX2
// code reaches the rest of the library.
#pragma once
#include <cstdint>
#include <type_traits>

#include "coding/quantizer_kernels.h"
#include "coding/quantizer_loops.h"
#include "simd/simd.h"

namespace aacout {
namespace {

// The steps of L over one band of quantizeLines, WIDTH lines each: v = x34 x
// factor + 0.4054 in double and w = min(v, 8192), the line trunc(w) with its
// sign; marks the lanes whose w is integral (the line then needs the scalar
// reference: see quantizeMagnitude) and counts the zero lines (-1 each).
template <class L>
struct QuantizeSteps {
    typename L::Half factor, offset, limit;
    typename L::Int largest = L::zeroInt();
    typename L::Int zeros = L::zeroInt();
    typename L::Half integral = L::zeroHalf();

    explicit QuantizeSteps(double f)
        : factor(L::broadcastHalf(f)), offset(L::broadcastHalf(0.4054)), limit(L::broadcastHalf(8192.0)) {}

    void step(const float* x34, const int8_t* sign, int32_t* quantized) {
        const auto x = L::load(x34);
        const auto w0 = L::minHalf(L::addHalf(L::mulHalf(L::lowHalf(x), factor), offset), limit);
        const auto w1 = L::minHalf(L::addHalf(L::mulHalf(L::highHalf(x), factor), offset), limit);
        integral = L::orHalf(integral, L::orHalf(L::integral(w0), L::integral(w1)));
        const auto q = L::truncateHalves(w0, w1);
        L::storeInt(quantized, L::applySigns(q, sign));
        zeros = L::addInt(zeros, L::equalInt(q, L::zeroInt()));
        largest = L::maxSmall(largest, q);
    }
};

// The band quantizer of quantizeLinesWith: WIDTH lines at a time, then one
// step of N where it fits, the rest by the scalar reference; a band with an
// integral w again whole by the scalar reference. The vector steps' zero
// lines are carried across the bands in lanes (vectorZeros: their count).
template <class L, class N = L>
class VectorBandQuantizer {
  public:
    int32_t operator()(const float* x34, const int8_t* sign, int32_t count, double factor, int32_t* quantized,
                       int32_t* largest) {
        constexpr bool NARROWER = !std::is_same_v<L, N>;
        QuantizeSteps<L> wide(factor);
        int32_t k = 0;
        for (; k + L::WIDTH <= count; k += L::WIDTH) wide.step(x34 + k, sign + k, quantized + k);
        bool integral = L::anyHalf(wide.integral);
        int32_t result = L::largestSmall(wide.largest);
        if constexpr (NARROWER) {
            if (k + N::WIDTH <= count) {
                QuantizeSteps<N> narrow(factor);
                narrow.step(x34 + k, sign + k, quantized + k);
                k += N::WIDTH;
                integral = integral || N::anyHalf(narrow.integral);
                const int32_t m = N::largestSmall(narrow.largest);
                if (m > result) result = m;
                narrowZeros_ = N::addInt(narrowZeros_, narrow.zeros);
            }
        }
        if (integral) return quantizeBandScalar(x34, sign, count, factor, quantized, largest);
        zeros_ = L::addInt(zeros_, wide.zeros);
        if (*largest > result) result = *largest;
        int32_t zeros = 0;
        if (k < count) zeros = quantizeBandScalar(x34 + k, sign + k, count - k, factor, quantized + k, &result);
        *largest = result;
        return zeros;
    }

    int32_t vectorZeros() const {
        int32_t lanes = L::sumInt(zeros_);
        if constexpr (!std::is_same_v<L, N>) lanes += N::sumInt(narrowZeros_);
        return -lanes;
    }

  private:
    typename L::Int zeros_ = L::zeroInt();
    typename N::Int narrowZeros_ = N::zeroInt();
};

// quantizeLines by VectorBandQuantizer<L, N>.
template <class L, class N = L>
int32_t quantizeLinesVector(const float* x34, const int8_t* sign, const int32_t* bandStart, int32_t bands,
                            const double* factor, int32_t* quantized, int32_t* bandMax) {
    VectorBandQuantizer<L, N> band;
    const int32_t zeros = quantizeLinesWith(band, x34, sign, bandStart, bands, factor, quantized, bandMax);
    return zeros + band.vectorZeros();
}

// WIDTH lines k .. of powerThreeQuarters: the signs, x34, and the peaks of
// |x| and of x34 raised lane by lane ("a > peak ? a : peak"); WIDTH zero
// lines (cleared bands) give x34 = 0 and leave the peaks.
template <class L>
inline void powerThreeQuartersStep(const float* x, int32_t k, float* x34, int8_t* sign, typename L::Vector& peak,
                                   typename L::Vector& peak34) {
    const auto v = L::load(x + k);
    L::storeSigns(sign + k, v);
    const auto a = L::abs(v);
    if (L::allZero(a)) {
        L::store(x34 + k, L::zero());
        return;
    }
    peak = L::max(a, peak);
    const auto s = L::sqrt(a);
    const auto low = L::lowHalf(s), high = L::highHalf(s);
    const auto r = L::narrowHalves(L::mulHalf(low, L::sqrtHalf(low)), L::mulHalf(high, L::sqrtHalf(high)));
    L::store(x34 + k, r);
    peak34 = L::max(r, peak34);
}

// powerThreeQuarters: WIDTH lines at a time within each band, then one step
// of N where it fits, the remaining lines of a band one by one. The maxima are
// exact, so the order in which the lanes' peaks are combined does not matter.
template <class L, class N = L>
float powerThreeQuartersVector(const float* x, const int32_t* bandStart, int32_t bands, float* x34, int8_t* sign,
                               float* bandPeak34) {
    constexpr bool NARROWER = !std::is_same_v<L, N>;
    auto peak = L::zero();
    auto narrowPeak = N::zero();
    float tailPeak = 0.0f;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t end = bandStart[b + 1];
        auto peak34 = L::zero();
        int32_t k = bandStart[b];
        for (; k + L::WIDTH <= end; k += L::WIDTH) powerThreeQuartersStep<L>(x, k, x34, sign, peak, peak34);
        float bandPeak = L::largest(peak34);
        if constexpr (NARROWER) {
            if (k + N::WIDTH <= end) {
                auto narrowPeak34 = N::zero();
                powerThreeQuartersStep<N>(x, k, x34, sign, narrowPeak, narrowPeak34);
                const float p = N::largest(narrowPeak34);
                if (p > bandPeak) bandPeak = p;
                k += N::WIDTH;
            }
        }
        powerThreeQuartersLines(x, k, end, x34, sign, &tailPeak, &bandPeak);
        bandPeak34[b] = bandPeak;
    }
    float result = L::largest(peak);
    if constexpr (NARROWER) {
        const float p = N::largest(narrowPeak);
        if (p > result) result = p;
    }
    return tailPeak > result ? tailPeak : result;
}

// sum + the roots of x[0 .. count - 1] (sum for count <= 0), WIDTH roots at a
// time added one by one in ascending order, then one step of N where it
// fits, then the rest one by one.
template <class L, class N = L>
inline float rootSumVector(const float* x, int32_t count, float sum) {
    int32_t k = 0;
    for (; k + L::WIDTH <= count; k += L::WIDTH) {
        float roots[L::WIDTH];
        L::store(roots, L::sqrt(L::abs(L::load(x + k))));
        for (int32_t i = 0; i < L::WIDTH; ++i) sum += roots[i];
    }
    if constexpr (!std::is_same_v<L, N>) {
        if (k + N::WIDTH <= count) {
            float roots[N::WIDTH];
            N::store(roots, N::sqrt(N::abs(N::load(x + k))));
            for (int32_t i = 0; i < N::WIDTH; ++i) sum += roots[i];
            k += N::WIDTH;
        }
    }
    return rootSumLines(x + k, count - k, sum);
}

}  // namespace
}  // namespace aacout
