// MDCT and complex FFT against direct double-precision evaluations of their sums.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/filterbank.h"
#include "support/kernel_sets.h"

namespace {

// Runs seeded or hand-built signals through the MDCT and complex FFT and compares the results with
// slow direct sums or known spectra. The direct sums accumulate in long double, so their own
// rounding stays well below the float tolerances. Both transforms overwrite their input, so each
// reference is computed before the call. The MDCT tests share one set of tables, while the FFT
// calls take only the kernel.
constexpr double PI = 3.14159265358979323846;

// The lambda builds the tables on the first call; later calls return the same const object, so no
// test can alter what another one uses.
const aacout::TransformTables& transformTables() {
    static const aacout::TransformTables tables = [] {
        aacout::TransformTables t{};
        aacout::buildTransformTables(t);
        return t;
    }();
    return tables;
}

// The seed fixes the signal, so the seed printed on failure reproduces the input with the same
// standard library. n counts floats, not complex points: the FFT test passes 2 * M.
std::vector<float> randomSignal(uint32_t seed, int n, float amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// X[k] = 2 sum x[n] cos(2 pi / N (n + (N/2 + 1)/2)(k + 1/2)); the phase is
// reduced exactly in integers (units of 2 pi / 4N) and read from a cosine table.
std::vector<double> directMdct(const std::vector<float>& x) {
    const long long N = static_cast<long long>(x.size());
    std::vector<long double> cosTable(4 * N);
    for (long long r = 0; r < 4 * N; ++r) cosTable[r] = std::cos(2.0L * PI * r / (4.0L * N));
    std::vector<double> X(N / 2);
    for (long long k = 0; k < N / 2; ++k) {
        long double sum = 0;
        // The cosine repeats after 4N table steps, so the remainder loses nothing. With N = 256, n
        // = 255 and k = 1 the product is 639 * 3 = 1917, which reads entry 1917 - 1024 = 893.
        for (long long n = 0; n < N; ++n) sum += x[n] * cosTable[((2 * n + N / 2 + 1) * (2 * k + 1)) % (4 * N)];
        X[k] = static_cast<double>(2 * sum);
    }
    return X;
}

struct ErrorStats {
    double maxAbs = 0, refNorm = 0, errNorm = 0, refMax = 0;
};

// Looks only at the first n entries, so an MDCT buffer of N floats can be held against N/2
// reference coefficients. A silent reference leaves refNorm and refMax at 0, so callers that
// divide by them need a nonzero signal.
template <typename A, typename B>
ErrorStats compare(const A& got, const B& ref, size_t n) {
    ErrorStats s;
    for (size_t i = 0; i < n; ++i) {
        double d = static_cast<double>(got[i]) - static_cast<double>(ref[i]);
        s.maxAbs = std::max(s.maxAbs, std::fabs(d));
        s.refMax = std::max(s.refMax, std::fabs(static_cast<double>(ref[i])));
        s.errNorm += d * d;
        s.refNorm += static_cast<double>(ref[i]) * static_cast<double>(ref[i]);
    }
    s.errNorm = std::sqrt(s.errNorm);
    s.refNorm = std::sqrt(s.refNorm);
    return s;
}

TEST(Mdct, MatchesDirectSumForLongAndShortTransforms) {
    for (int N : {2048, 256}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            std::vector<float> x = randomSignal(seed, N, 32768.0f);
            std::vector<double> ref = directMdct(x);
            std::vector<float> buf = x;
            aacout::mdctForward(buf.data(), N, transformTables(), aacout::hostKernels().transform);
            ErrorStats s = compare(buf, ref, N / 2);
            // float32 rounding, dominated by the rotation recurrences of the twiddles.
            EXPECT_LT(s.errNorm / s.refNorm, 5e-6) << "N=" << N << " seed=" << seed;
            EXPECT_LT(s.maxAbs / s.refMax, 2e-5) << "N=" << N << " seed=" << seed;
        }
    }
}

// Each single basis input x = delta(n - p) gives X[k] = 2 cos(...): checks every
// input index is routed through the pre-twiddle with the right sign.
TEST(Mdct, ImpulsesAtEveryPositionOfShortTransform) {
    const int N = 256;
    for (int p = 0; p < N; ++p) {
        std::vector<float> x(N, 0.0f);
        x[p] = 1000.0f;
        std::vector<double> ref = directMdct(x);
        std::vector<float> buf = x;
        aacout::mdctForward(buf.data(), N, transformTables(), aacout::hostKernels().transform);
        ErrorStats s = compare(buf, ref, N / 2);
        // An impulse of 1000 gives coefficients of at most 2000 in magnitude, so the limit is 0.16
        // absolute.
        ASSERT_LT(s.maxAbs, 1e-5 * 2000.0 * 8) << "impulse at " << p;
    }
}

// Compares with zero directly, because a relative error would be 0/0 here. A negative zero also
// passes.
TEST(Mdct, ZeroInputGivesZeroOutput) {
    for (int N : {2048, 256}) {
        std::vector<float> buf(N, 0.0f);
        aacout::mdctForward(buf.data(), N, transformTables(), aacout::hostKernels().transform);
        for (int k = 0; k < N / 2; ++k) ASSERT_EQ(buf[k], 0.0f) << "N=" << N << " k=" << k;
    }
}

std::vector<double> directDft(const std::vector<float>& data, int M) {
    std::vector<double> out(2 * M);
    for (int k = 0; k < M; ++k) {
        long double re = 0, im = 0;
        for (int i = 0; i < M; ++i) {
            // Whole turns are dropped before the division: with M = 8, i = 5 and k = 3, 15 % 8
            // leaves 7/8 of a turn.
            long double ang = -2.0L * PI * ((static_cast<long long>(i) * k) % M) / M;
            re += data[2 * i] * std::cos(ang) - data[2 * i + 1] * std::sin(ang);
            im += data[2 * i] * std::sin(ang) + data[2 * i + 1] * std::cos(ang);
        }
        out[2 * k] = static_cast<double>(re);
        out[2 * k + 1] = static_cast<double>(im);
    }
    return out;
}

TEST(Fft, MatchesDirectDftForAllSizes) {
    for (int M = 2; M <= 512; M *= 2) {
        const uint32_t seed = 100u + static_cast<uint32_t>(M);
        std::vector<float> data = randomSignal(seed, 2 * M, 1.0f);
        std::vector<double> ref = directDft(data, M);
        aacout::fftComplex(data.data(), M, aacout::hostKernels().transform);
        // Both sides hold M interleaved real and imaginary pairs, and neither is scaled, so a
        // transform that divided by M would fail.
        ErrorStats s = compare(data, ref, 2 * M);
        EXPECT_LT(s.errNorm / s.refNorm, 4e-6) << "M=" << M << " seed=" << seed;
    }
}

TEST(Fft, SingleToneLandsInOneBin) {
    const int M = 64;
    // A flipped exponent sign would move bin 1 to 63 and bin 5 to 59. Bins 0 and 32 are their own
    // mirror images and cannot reveal that.
    for (int bin : {0, 1, 5, 31, 32, 63}) {
        std::vector<float> data(2 * M);
        for (int i = 0; i < M; ++i) {
            double ang = 2.0 * PI * bin * i / M;
            data[2 * i] = static_cast<float>(std::cos(ang));
            data[2 * i + 1] = static_cast<float>(std::sin(ang));
        }
        aacout::fftComplex(data.data(), M, aacout::hostKernels().transform);
        for (int k = 0; k < M; ++k) {
            double mag = std::hypot(data[2 * k], data[2 * k + 1]);
            // In the tone's own bin all M unit vectors line up and add to 64; in the others they
            // cancel, leaving only rounding.
            if (k == bin)
                EXPECT_NEAR(mag, M, 1e-4) << "bin " << bin;
            else
                EXPECT_LT(mag, 1e-4) << "bin " << bin << " leak at " << k;
        }
    }
}

}  // namespace
