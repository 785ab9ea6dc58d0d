// The 64-point DCT-III of the QMF analysis, written once for any lane type:
// the scalar reference and the SSE2 kernel (qmf.cpp) and the AVX kernel
// (qmf_avx.cpp, built with -mavx) instantiate it with float, four lanes or
// eight lanes, each lane taking the scalar operations in their order.
// Included by those two files only, with internal linkage, so that no AVX
// code reaches the rest of the library.
#pragma once

namespace aacout {
namespace {

constexpr double QMF_DCT_PI = 3.14159265358979323846;

// cos(x) for 0 <= x <= pi/2 by its Taylor series in extended precision;
// used at compile time only.
constexpr double constCos(double x) {
    long double x2 = static_cast<long double>(x) * x;
    long double term = 1.0L;
    long double sum = 1.0L;
    for (int k = 1; k < 40; ++k) {
        term = -term * x2 / ((2 * k - 1) * (2 * k));
        sum += term;
    }
    return static_cast<double>(sum);
}

// Twiddles of the size-N stage: 1 / (2 cos(pi (2k+1) / (2N))), k < N/2.
template <int N>
struct DctTwiddles {
    double value[N / 2];
    constexpr DctTwiddles() : value() {
        for (int k = 0; k < N / 2; ++k) value[k] = 0.5 / constCos(QMF_DCT_PI * (2 * k + 1) / (2.0 * N));
    }
};

template <int N>
constexpr DctTwiddles<N> TWIDDLES{};

// Twiddle scaling of the butterfly: the float times the double twiddle in
// double precision, rounded back to float. Each lane type brings its own
// overload that performs the same two roundings per lane.
inline float scaleByTwiddle(float h, double twiddle) {
    return static_cast<float>(h * twiddle);
}

// Unnormalised DCT-III of size N, y[k] = sum_n v[S n] cos(pi (2k+1) n / (2N)),
// of the inputs at stride S, by the even/odd split: the even inputs (stride
// 2S, read in place) form a half-size DCT-III g in y[0..N/2-1]; the odd
// inputs, summed with their lower neighbours, form a half-size DCT-III h in
// y[N/2..N-1] that is scaled by 1 / (2 cos theta_k); y[k] = g + h',
// y[N-1-k] = g - h'. The butterflies go in pairs k, N/2-1-k, which read and
// write the same four places, so g and h need no arrays of their own.
// T is float, or lanes of floats that each take the same operations.
template <int N, int S, class T>
struct Dct3 {
    // g into y[0..N/2-1] and h into y[N/2..N-1], before the butterflies.
    static void halves(const T* v, T* y) {
        constexpr int H = N / 2;
        T odd[H];
        odd[0] = v[S];
        for (int m = 1; m < H; ++m) odd[m] = v[(2 * m + 1) * S] + v[(2 * m - 1) * S];
        Dct3<H, 2 * S, T>::run(v, y);
        Dct3<H, 1, T>::run(odd, y + H);
    }

    static void run(const T* v, T* y) {
        constexpr int H = N / 2;
        halves(v, y);
        for (int k = 0; k < H / 2; ++k) {
            const int j = H - 1 - k;
            const T gk = y[k], gj = y[j];
            const T sk = scaleByTwiddle(y[H + k], TWIDDLES<N>.value[k]);
            const T sj = scaleByTwiddle(y[H + j], TWIDDLES<N>.value[j]);
            y[k] = gk + sk;
            y[N - 1 - k] = gk - sk;
            y[j] = gj + sj;
            y[N - 1 - j] = gj - sj;
        }
    }
};

template <int S, class T>
struct Dct3<2, S, T> {
    static void run(const T* v, T* y) {
        const T scaled = scaleByTwiddle(v[S], TWIDDLES<2>.value[0]);
        const T g = v[0];
        y[0] = g + scaled;
        y[1] = g - scaled;
    }
};

}  // namespace
}  // namespace aacout
