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
inline float scaleByTwiddle(float h, double twiddle) { return static_cast<float>(h * twiddle); }

// Unnormalised DCT-III of size N, y[k] = sum_n v[n] cos(pi (2k+1) n / (2N)),
// by the even/odd split: the even inputs form a half-size DCT-III g; the odd
// inputs, summed with their lower neighbours, form a half-size DCT-III h that
// is scaled by 1 / (2 cos theta_k); y[k] = g + h', y[N-1-k] = g - h'.
// T is float, or lanes of floats that each take the same operations.
template <int N, class T>
struct Dct3 {
    static void run(const T* v, T* y) {
        T even[N / 2], odd[N / 2], g[N / 2], h[N / 2];
        even[0] = v[0];
        odd[0] = v[1];
        for (int m = 1; m < N / 2; ++m) {
            even[m] = v[2 * m];
            odd[m] = v[2 * m + 1] + v[2 * m - 1];
        }
        Dct3<N / 2, T>::run(even, g);
        Dct3<N / 2, T>::run(odd, h);
        for (int k = 0; k < N / 2; ++k) {
            const T scaled = scaleByTwiddle(h[k], TWIDDLES<N>.value[k]);
            y[k] = g[k] + scaled;
            y[N - 1 - k] = g[k] - scaled;
        }
    }
};

template <class T>
struct Dct3<1, T> {
    static void run(const T* v, T* y) { y[0] = v[0]; }
};

}  // namespace
}  // namespace aacout
