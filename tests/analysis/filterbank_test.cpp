// Window tables, windowing of the four sequences and perfect reconstruction of
// the analysis filterbank through an inverse MDCT with overlap-add.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "analysis/filterbank.h"
#include "common/window_sequence.h"
#include "support/kernel_sets.h"

namespace {

using aacout::EIGHT_SHORT_SEQUENCE;
using aacout::LONG_START_SEQUENCE;
using aacout::LONG_STOP_SEQUENCE;
using aacout::ONLY_LONG_SEQUENCE;
using aacout::WindowTables;

// Rebuilds the filterbank's results by slow, direct means and compares. Window values come from
// their formulas, and longWindow and shortWindow lay the library's table values out over a frame.
// Those layouts feed both a direct forward transform, for comparing spectra, and an inverse
// transform with overlap-add, for comparing the signal itself. A frame is 2048 samples, the
// previous block followed by the current one, and filterbankAnalyze replaces the overlap buffer
// with the current block as it runs.
constexpr long double PI_L = 3.141592653589793238462643383279502884L;

// Built on the first call and then shared read-only, so pointers into the tables stay valid for
// the whole run and no test depends on another having run first.
const WindowTables& tables() {
    static const std::unique_ptr<WindowTables> t = [] {
        auto p = std::make_unique<WindowTables>();
        aacout::buildWindowTables(*p);
        return p;
    }();
    return *t;
}

// Shape 0 selects the sine window and any other value the KBD window, here and in shortTable.
const float* longTable(int shape) {
    return shape ? tables().kbdLong : tables().sineLong;
}
const float* shortTable(int shape) {
    return shape ? tables().kbdShort : tables().sineShort;
}

// ---------------------------------------------------------------- window tables

// KBD window from its definition, with the library Bessel function in long double.
std::vector<long double> kbdReference(int N, long double alpha) {
    std::vector<long double> kernel(N / 2);
    long double total = 0;
    for (int n = 0; n < N / 2; ++n) {
        // r runs from -1 at n = 0 through 0 at n = N/4 to 1 - 4/N at the last n, so the square
        // root's argument is never negative. At n = 0 the argument is 0 and the kernel value is 1.
        long double r = 4.0L * n / N - 1.0L;
        kernel[n] = std::cyl_bessel_il(0.0L, PI_L * alpha * std::sqrt(1.0L - r * r));
        total += kernel[n];
    }
    std::vector<long double> w(N);
    long double running = 0;
    for (int n = 0; n < N / 2; ++n) {
        running += kernel[n];
        // The window is the square root of a running sum, mirrored into the falling half. At n =
        // N/2 - 1 the running sum has added the same values in the same order as the total, so the
        // centre is exactly 1.
        w[n] = w[N - 1 - n] = std::sqrt(running / total);
    }
    return w;
}

struct TableCase {
    const char* name;
    const float* table;
    // The full window length, both halves; the spectrum it belongs to has N/2 lines.
    int N;
    int kbdAlpha;  // 0: sine window
};

std::vector<TableCase> tableCases() {
    const WindowTables& t = tables();
    return {{"kbdShort", t.kbdShort, 256, 6},
            {"kbdLong", t.kbdLong, 2048, 4},
            {"sineShort", t.sineShort, 256, 0},
            {"sineLong", t.sineLong, 2048, 0}};
}

TEST(WindowTables, MatchFormulas) {
    for (const TableCase& c : tableCases()) {
        std::vector<long double> ref;
        // The KBD reference is computed once per table, since each value depends on the sum over
        // the whole kernel; the sine can be evaluated sample by sample below.
        if (c.kbdAlpha) ref = kbdReference(c.N, c.kbdAlpha);
        for (int n = 0; n < c.N; ++n) {
            long double expected = c.kbdAlpha ? ref[n] : std::sin(PI_L * (n + 0.5L) / c.N);
            // float32 rounding of a value in (0, 1]: half an ulp of 1 at most.
            ASSERT_NEAR(c.table[n], static_cast<double>(expected), 6e-8) << c.name << " n=" << n;
        }
    }
}

TEST(WindowTables, SineIsRoundedDirectEvaluation) {
    const WindowTables& t = tables();
    // Compared for equality, so the expected value must be evaluated in double and rounded to
    // float once, at the end. Working in long double or float here could change the last bit.
    for (int n = 0; n < 2048; ++n)
        ASSERT_EQ(t.sineLong[n], static_cast<float>(std::sin(3.14159265358979323846 * (n + 0.5) / 2048))) << n;
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ(t.sineShort[n], static_cast<float>(std::sin(3.14159265358979323846 * (n + 0.5) / 256))) << n;
}

TEST(WindowTables, SymmetricAndPrincenBradley) {
    for (const TableCase& c : tableCases()) {
        const int half = c.N / 2;
        for (int n = 0; n < half; ++n) {
            ASSERT_EQ(c.table[n], c.table[c.N - 1 - n]) << c.name << " n=" << n;
            // Samples n and n + N/2 are the two that weight the same aliasing terms in
            // overlap-add, so their squares must sum to 1. The tolerance covers float rounding
            // and, for KBD, the small excess kernel[0] / total that comes from summing N/2 kernel
            // values.
            double a = c.table[n], b = c.table[n + half];
            ASSERT_NEAR(a * a + b * b, 1.0, 3e-7) << c.name << " n=" << n;
        }
        // Not strictly rising, because neighbours near the crest can round to the same float.
        for (int n = 1; n < half; ++n) ASSERT_GE(c.table[n], c.table[n - 1]) << c.name << " rising at " << n;
        // The KBD normalisation runs over the N/2 kernel values, so the centre reaches 1.
        if (c.kbdAlpha) {
            EXPECT_NEAR(c.table[half - 1], 1.0f, 1e-6) << c.name;
        }
    }
}

// ------------------------------------------------ windows of the four sequences

// Long-sequence window over the 2048-sample work buffer, in ISO/IEC 14496-3 terms:
// the rising half from the previous shape, the falling half from the current one.
std::vector<double> longWindow(int sequence, int prevShape, int shape) {
    const float* L = longTable(prevShape);
    const float* Ls = shortTable(prevShape);
    const float* R = longTable(shape);
    const float* Rs = shortTable(shape);
    std::vector<double> w(2048, 0.0);
    for (int n = 0; n < 1024; ++n) {
        // A stop window rises over a short slope centred in the first half: zeros for n below 448,
        // the 128 rising short samples up to 575, then ones. For example, n = 500 takes Ls[52].
        // The flat part on each side is (1024 - 128) / 2 = 448 samples.
        if (sequence == LONG_STOP_SEQUENCE)
            w[n] = n < 448 ? 0.0 : n < 576 ? Ls[n - 448] : 1.0;
        else
            w[n] = L[n];
    }
    for (int n = 1024; n < 2048; ++n) {
        // The mirror image for a start window: ones up to 1471, the falling short half from
        // Rs[128] at n = 1472 to Rs[255] at n = 1599, then zeros. Otherwise the long table is read
        // backwards from R[1023], which symmetry makes equal to its falling half.
        if (sequence == LONG_START_SEQUENCE)
            w[n] = n < 1472 ? 1.0 : n < 1600 ? Rs[128 + n - 1472] : 0.0;
        else
            w[n] = R[2047 - n];
    }
    return w;
}

// Short window w (0..7) over its 256 samples.
std::vector<double> shortWindow(int w, int prevShape, int shape) {
    const float* Rs = shortTable(shape);
    // Only window 0 overlaps the previous frame, so only its rising half takes the previous shape.
    // Windows 1 to 7 overlap a window of their own frame and must match its falling half.
    const float* rising = w == 0 ? shortTable(prevShape) : Rs;
    std::vector<double> win(256);
    for (int m = 0; m < 128; ++m) {
        win[m] = rising[m];
        win[128 + m] = Rs[128 + m];
    }
    return win;
}

// Direct double evaluation of X[k] = 2 sum x cos(2 pi/N (n + n0)(k + 1/2)).
std::vector<double> directMdct(const std::vector<double>& x) {
    const long long N = static_cast<long long>(x.size());
    // With n0 = (N/2 + 1) / 2 the angle equals 2 pi (2n + N/2 + 1)(2k + 1) / (4N). The numerator
    // is an integer, so taking it modulo 4N indexes one full turn exactly, with no error from
    // large angles. For N = 256, n = 0 and k = 0 read entry 129 of 1024.
    std::vector<double> cosTable(4 * N);
    for (long long r = 0; r < 4 * N; ++r) cosTable[r] = static_cast<double>(std::cos(2.0L * PI_L * r / (4.0L * N)));
    std::vector<double> X(N / 2);
    for (long long k = 0; k < N / 2; ++k) {
        double sum = 0;
        for (long long n = 0; n < N; ++n) sum += x[n] * cosTable[((2 * n + N / 2 + 1) * (2 * k + 1)) % (4 * N)];
        X[k] = 2 * sum;
    }
    return X;
}

// y[n] = (2/N) sum_k X[k] cos(2 pi/N (n + n0)(k + 1/2)): with the gain-2 forward
// transform and Princen-Bradley windows on both sides, overlap-add is exact.
std::vector<double> inverseMdct(const float* X, int N) {
    std::vector<double> cosTable(4 * N);
    for (int r = 0; r < 4 * N; ++r) cosTable[r] = static_cast<double>(std::cos(2.0L * PI_L * r / (4.0L * N)));
    std::vector<double> y(N);
    for (long long n = 0; n < N; ++n) {
        double sum = 0;
        for (long long k = 0; k < N / 2; ++k) sum += X[k] * cosTable[((2 * n + N / 2 + 1) * (2 * k + 1)) % (4 * N)];
        // Together with the factor 2 of the forward transform, this scale returns the windowed
        // input at gain 1 plus its time-reversed alias, which the neighbouring frame cancels.
        y[n] = 2 * sum / N;
    }
    return y;
}

// Reference spectrum of one frame: the work buffer windowed by the test's own
// windows, transformed in double precision.
std::vector<double> referenceSpectrum(int sequence, int prevShape, int shape, const std::vector<float>& z) {
    std::vector<double> out(1024);
    if (sequence == EIGHT_SHORT_SEQUENCE) {
        for (int w = 0; w < 8; ++w) {
            std::vector<double> win = shortWindow(w, prevShape, shape), s(256);
            // Window w starts at 448 + 128 w, so the eight windows span samples 448 to 1599 and
            // neighbours share 128 samples. Their 128 lines each are stored one window after
            // another.
            for (int m = 0; m < 256; ++m) s[m] = z[448 + 128 * w + m] * win[m];
            std::vector<double> X = directMdct(s);
            for (int k = 0; k < 128; ++k) out[128 * w + k] = X[k];
        }
    } else {
        std::vector<double> win = longWindow(sequence, prevShape, shape), s(2048);
        for (int n = 0; n < 2048; ++n) s[n] = z[n] * win[n];
        out = directMdct(s);
    }
    return out;
}

std::vector<float> randomBlock(std::mt19937& rng, int n) {
    // The range of 16-bit samples. The generator is passed by reference, so successive calls
    // continue one sequence and give different blocks.
    std::uniform_real_distribution<float> dist(-32768.0f, 32767.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

TEST(FilterbankAnalyze, MatchesDirectTransformOfWindowedWorkBuffer) {
    const uint32_t seed = 7;
    std::mt19937 rng(seed);
    for (int sequence = 0; sequence < 4; ++sequence) {
        for (int prevShape = 0; prevShape < 2; ++prevShape) {
            for (int shape = 0; shape < 2; ++shape) {
                std::vector<float> overlap = randomBlock(rng, 1024), block = randomBlock(rng, 1024);
                // Copied before the call, which overwrites the overlap that the reference still
                // needs.
                std::vector<float> z(overlap);
                z.insert(z.end(), block.begin(), block.end());
                std::vector<float> spectrum(1024);
                aacout::filterbankAnalyze(prevShape, shape, sequence, tables(), overlap.data(), block.data(),
                                          spectrum.data(), aacout::hostKernels().transform);
                EXPECT_EQ(overlap, block) << "overlap must take the current block";
                std::vector<double> ref = referenceSpectrum(sequence, prevShape, shape, z);
                double errNorm = 0, refNorm = 0;
                for (int k = 0; k < 1024; ++k) {
                    errNorm += (spectrum[k] - ref[k]) * (spectrum[k] - ref[k]);
                    refNorm += ref[k] * ref[k];
                }
                // The error is measured against the energy of the whole spectrum, so a line that
                // happens to be near zero does not fail on rounding that is tiny beside its
                // neighbours.
                EXPECT_LT(std::sqrt(errNorm / refNorm), 5e-6)
                    << "sequence " << sequence << " shapes " << prevShape << "," << shape << " seed " << seed;
            }
        }
    }
}

// The kernels window the long and short blocks where the samples lie (the
// overlap and the current block apart, the falling edge read from the
// symmetric window forwards): bit for bit the transform of the work buffer
// windowed first, in every kernel set, on values with zeros of both signs.
TEST(FilterbankAnalyze, WindowingInTheKernelEqualsTheWindowedWorkBuffer) {
    for (const aacout::KernelSet& set : aacout::kernelSets()) {
        for (int sequence = 0; sequence < 4; ++sequence) {
            for (int shapes = 0; shapes < 4; ++shapes) {
                // The counter packs both shapes: 2, for example, means previous shape 1 and
                // current shape 0.
                const int prevShape = shapes / 2, shape = shapes % 2;
                // Separate seeds keep the two blocks different from each other, while each
                // combination still gets the same data for every kernel set.
                std::vector<float> overlap = aacout::awkwardValues(1024, 40 + shapes);
                const std::vector<float> block = aacout::awkwardValues(1024, 50 + sequence);
                std::vector<float> z(overlap);
                z.insert(z.end(), block.begin(), block.end());
                std::vector<float> spectrum(1024), expected(1024);
                aacout::filterbankAnalyze(prevShape, shape, sequence, tables(), overlap.data(), block.data(),
                                          spectrum.data(), set.kernels.transform);
                // The library's windowing: zero and flat parts set and kept, the rest multiplied.
                auto windowed = [](float x, double w) {
                    // A zero weight must give +0, as multiplying a negative sample by 0 would give
                    // -0 and the comparison is by bits. The weights were widened from floats, so
                    // the cast back is exact.
                    return w == 0.0 ? 0.0f : w == 1.0 ? x : x * static_cast<float>(w);
                };
                if (sequence == EIGHT_SHORT_SEQUENCE) {
                    for (int w = 0; w < 8; ++w) {
                        const std::vector<double> win = shortWindow(w, prevShape, shape);
                        std::vector<float> s(256);
                        for (int m = 0; m < 256; ++m) s[m] = windowed(z[448 + 128 * w + m], win[m]);
                        // The transform works in place and leaves its 128 lines in the first half
                        // of s. It runs with the same kernels as the call under test, so only the
                        // way of windowing differs.
                        aacout::mdctForward(s.data(), 256, tables().transform, set.kernels.transform);
                        std::copy(s.begin(), s.begin() + 128, expected.begin() + 128 * w);
                    }
                } else {
                    const std::vector<double> win = longWindow(sequence, prevShape, shape);
                    // z can be overwritten here because filterbankAnalyze has already finished
                    // with its own buffers.
                    for (int n = 0; n < 2048; ++n) z[n] = windowed(z[n], win[n]);
                    aacout::mdctForward(z.data(), 2048, tables().transform, set.kernels.transform);
                    std::copy(z.begin(), z.begin() + 1024, expected.begin());
                }
                EXPECT_TRUE(aacout::sameBits(spectrum.data(), expected.data(), 1024))
                    << set.name << " sequence " << sequence << " shapes " << prevShape << "," << shape;
            }
        }
    }
}

TEST(FilterbankAnalyze, ZeroInputGivesZeroSpectrum) {
    for (int sequence = 0; sequence < 4; ++sequence) {
        // The spectrum starts at 1 so that a line the call fails to write shows up as nonzero.
        std::vector<float> overlap(1024, 0.0f), block(1024, 0.0f), spectrum(1024, 1.0f);
        aacout::filterbankAnalyze(1, 0, sequence, tables(), overlap.data(), block.data(), spectrum.data(),
                                  aacout::hostKernels().transform);
        for (int k = 0; k < 1024; ++k) ASSERT_EQ(spectrum[k], 0.0f) << "sequence " << sequence << " k " << k;
    }
}

TEST(FilterbankAnalyze, ShortWindowImpulseTouchesOnlyCoveringWindows) {
    // The positions sit on the edges of the windows: 448 is the first sample covered, 575 lies in
    // window 0 only while 576 lies in windows 0 and 1, 1023 and 1024 straddle the two input
    // blocks, 1471 ends window 6, and 1599 is the last sample of window 7.
    for (int p : {448, 500, 575, 576, 700, 1023, 1024, 1100, 1471, 1472, 1599}) {
        std::vector<float> overlap(1024, 0.0f), block(1024, 0.0f), spectrum(1024);
        (p < 1024 ? overlap[p] : block[p - 1024]) = 10000.0f;
        aacout::filterbankAnalyze(0, 1, EIGHT_SHORT_SEQUENCE, tables(), overlap.data(), block.data(), spectrum.data(),
                                  aacout::hostKernels().transform);
        for (int w = 0; w < 8; ++w) {
            bool covers = p >= 448 + 128 * w && p < 448 + 128 * w + 256;
            double energy = 0;
            // Exact zero is a fair demand for the other windows: their input is all zeros, so
            // there is nothing to round. In a covering window the impulse of 10000 stays above
            // zero even under the smallest edge weights.
            for (int k = 0; k < 128; ++k) energy += spectrum[128 * w + k] * spectrum[128 * w + k];
            if (covers)
                EXPECT_GT(energy, 0.0) << "p=" << p << " w=" << w;
            else
                EXPECT_EQ(energy, 0.0) << "p=" << p << " w=" << w;
        }
    }
    // Outside the short-window region nothing is transformed.
    for (int p : {0, 447, 1600, 2047}) {
        std::vector<float> overlap(1024, 0.0f), block(1024, 0.0f), spectrum(1024);
        (p < 1024 ? overlap[p] : block[p - 1024]) = 10000.0f;
        aacout::filterbankAnalyze(1, 1, EIGHT_SHORT_SEQUENCE, tables(), overlap.data(), block.data(), spectrum.data(),
                                  aacout::hostKernels().transform);
        for (int k = 0; k < 1024; ++k) ASSERT_EQ(spectrum[k], 0.0f) << "p=" << p;
    }
}

TEST(FilterbankAnalyze, CentreFrequencyCosinePeaksAtItsLine) {
    for (int line : {0, 1, 100, 511, 1000, 1023}) {
        std::vector<float> z(2048);
        // The cosine is the transform's own basis function for the line, phase included: 512.5 is
        // n0 for N = 2048. With another phase the peak could move to a neighbouring line.
        for (int n = 0; n < 2048; ++n)
            z[n] = static_cast<float>(10000.0L * std::cos(2.0L * PI_L / 2048 * (n + 512.5L) * (line + 0.5L)));
        std::vector<float> overlap(z.begin(), z.begin() + 1024), block(z.begin() + 1024, z.end()), spectrum(1024);
        aacout::filterbankAnalyze(0, 0, ONLY_LONG_SEQUENCE, tables(), overlap.data(), block.data(), spectrum.data(),
                                  aacout::hostKernels().transform);
        int best = 0;
        for (int k = 1; k < 1024; ++k)
            if (std::fabs(spectrum[k]) > std::fabs(spectrum[best])) best = k;
        EXPECT_EQ(best, line);
    }
}

// ----------------------------------------------- time-domain aliasing cancellation

struct Frame {
    int sequence;
    int shape;
};

// Analyses `frames` consecutive blocks of a random signal with the given
// sequences/shapes, resynthesises each frame with the same windows and returns
// the largest reconstruction error over the blocks that two frames complete.
double reconstructionError(const std::vector<Frame>& frames, uint32_t seed) {
    const int F = static_cast<int>(frames.size());
    std::mt19937 rng(seed);
    std::vector<float> signal = randomBlock(rng, 1024 * F);
    std::vector<double> out(1024 * (F + 1), 0.0);  // out[i + 1024] = signal time i
    // Carried from frame to frame by filterbankAnalyze. It starts at zero, so the first frame sees
    // silence before the signal.
    std::vector<float> overlap(1024, 0.0f), spectrum(1024);
    int prevShape = 0;
    for (int t = 0; t < F; ++t) {
        const Frame& f = frames[t];
        aacout::filterbankAnalyze(prevShape, f.shape, f.sequence, tables(), overlap.data(), &signal[1024 * t],
                                  spectrum.data(), aacout::hostKernels().transform);
        double* frameOut = &out[1024 * t];  // covers signal blocks t-1 and t
        // Each frame is windowed a second time after the inverse transform and added in, not
        // assigned. The squared weights of two overlapping halves then sum to 1 while their alias
        // terms cancel.
        if (f.sequence == EIGHT_SHORT_SEQUENCE) {
            for (int w = 0; w < 8; ++w) {
                std::vector<double> y = inverseMdct(&spectrum[128 * w], 256);
                std::vector<double> win = shortWindow(w, prevShape, f.shape);
                for (int m = 0; m < 256; ++m) frameOut[448 + 128 * w + m] += y[m] * win[m];
            }
        } else {
            std::vector<double> y = inverseMdct(spectrum.data(), 2048);
            std::vector<double> win = longWindow(f.sequence, prevShape, f.shape);
            for (int n = 0; n < 2048; ++n) frameOut[n] += y[n] * win[n];
        }
        // The next frame's rising half must have the shape of this frame's falling half; otherwise
        // the aliasing would not cancel.
        prevShape = f.shape;
    }
    double maxErr = 0;
    // The last signal block is left out because no later frame completes it: with 14 frames, 13
    // blocks are compared. The first 1024 outputs lie before the signal and are skipped by the
    // offset.
    for (int i = 0; i < 1024 * (F - 1); ++i) maxErr = std::max(maxErr, std::fabs(out[1024 + i] - signal[i]));
    return maxErr;
}

TEST(FilterbankAnalyze, AliasingCancelsAcrossAllSequenceTransitions) {
    const int L = ONLY_LONG_SEQUENCE, A = LONG_START_SEQUENCE, S = EIGHT_SHORT_SEQUENCE, P = LONG_STOP_SEQUENCE;
    // The order keeps facing slopes alike: a start window ends in the short slope that a short
    // frame begins with, and a stop window takes up the slope the short frame ends with. Runs of
    // short frames and a stop followed directly by a start are included.
    const std::vector<int> sequences = {L, A, S, P, L, A, S, S, S, P, A, S, P, L};
    struct ShapeRule {
        const char* name;
        // Gives the shape for frame t with the given sequence. It is a plain function pointer, so
        // the rules below must be lambdas without captures.
        int (*shape)(int t, int sequence);
    };
    const ShapeRule rules[] = {
        {"sine", [](int, int) { return 0; }},
        {"kbd", [](int, int) { return 1; }},
        {"kbd on start and short",
         [](int, int s) { return s == LONG_START_SEQUENCE || s == EIGHT_SHORT_SEQUENCE ? 1 : 0; }},
        {"alternating", [](int t, int) { return t & 1; }},
        {"alternating, other phase", [](int t, int) { return (t + 1) & 1; }},
    };
    for (const ShapeRule& rule : rules) {
        std::vector<Frame> frames;
        for (size_t t = 0; t < sequences.size(); ++t)
            frames.push_back({sequences[t], rule.shape(static_cast<int>(t), sequences[t])});
        const uint32_t seed = 11;
        double err = reconstructionError(frames, seed);
        // Full-scale random input; float32 transform error only.
        EXPECT_LT(err, 0.5) << rule.name << " seed " << seed;
    }
}

}  // namespace
