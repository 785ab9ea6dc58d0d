// Parametric stereo analysis: hybrid filters, parameter estimation and
// quantization, downmix and its delays.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api/he_front_end.h"
#include "ps/ps_analysis.h"
#include "ps/ps_encoder.h"
#include "ps/ps_tables.h"
#include "sbr/qmf.h"
#include "sbr/sbr_channel.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

using cd = std::complex<double>;
const double kPi = 3.14159265358979323846;

// Two channels of QMF frames (32 x 64 complex), filled by the tests.
struct Frame {
    // The first index is the time slot and the second the QMF band, which is the order psEncodeQmf
    // and hybridAnalysis are given here. One Frame holds a single channel, so a stereo test needs
    // two.
    float re[32][64];
    float im[32][64];
};

std::unique_ptr<PsEncoder> makeEncoder() {
    auto ps = std::make_unique<PsEncoder>();
    // The tests rely on a silent past: IdenticalChannels expects exact silence, within tolerance,
    // in the first six output slots, and the hybrid test puts 12 zeros before its reference
    // signal. Leftover bytes in a filter history would break both.
    std::memset(ps.get(), 0, sizeof(PsEncoder));
    psInit(*ps, 1);
    return ps;
}

void randomFrame(Frame& f, std::mt19937& rng, float scale) {
    // The scale is the standard deviation, not a peak, so single values can be several times
    // larger. Real and imaginary parts are drawn alternately, so changing the loop order changes
    // the data a seed gives.
    std::normal_distribution<float> dist(0.0f, scale);
    for (int s = 0; s < 32; ++s)
        for (int k = 0; k < 64; ++k) {
            f.re[s][k] = dist(rng);
            f.im[s][k] = dist(rng);
        }
}

// Direct filter of one band: y_q[n] = sum_i g[i] x[n+i] m_q(i-6) in double.
cd directFilter(const std::vector<cd>& x, int n, int q, int split, bool complexMod, const float* g) {
    // The window runs from x[n] to x[n + 12], so the caller must supply 12 samples beyond the last
    // output index. The centre tap, i = 6, falls on x[n + 6], which is where the six-slot delay
    // comes from.
    cd y = 0.0;
    for (int i = 0; i < 13; ++i) {
        const int t = i - 6;
        // The complex form rotates each tap by an odd multiple of pi / split. The real form
        // ignores split: cos(pi q t) is 1 for q = 0 and alternates in sign for q = 1, giving a low
        // and a high half. In both forms the centre tap has factor 1.
        const cd m = complexMod ? std::polar(1.0, -kPi * (2 * q + 1) * t / split) : cd(std::cos(kPi * q * t), 0.0);
        y += static_cast<double>(g[i]) * x[n + i] * m;
    }
    return y;
}

// Checks the kernel alone, without the frame history or the reordering of outputs, so a failure
// here points at the filter arithmetic and not at hybridAnalysis.
TEST(PsHybrid, FilterMatchesDirectConvolution) {
    const uint32_t seed = 5001u;
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 1000.0f);
    const struct {
        int split;
        int complexMod;
        const float* g;
    } cases[] = {{8, 1, PS_HYBRID_PROTOTYPE_8}, {2, 0, PS_HYBRID_PROTOTYPE_2}};
    for (const auto& c : cases) {
        // 44 inputs are 32 outputs plus the 12 extra samples a 13-tap filter needs: the last
        // output, n = 31, reads up to index 43.
        float xr[44], xi[44];
        std::vector<cd> x(44);
        for (int i = 0; i < 44; ++i) {
            xr[i] = dist(rng);
            xi[i] = dist(rng);
            x[i] = cd(xr[i], xi[i]);
        }
        // Sized for the eight-way split; the two-way case compares only its first two rows.
        float outRe[8][32], outIm[8][32];
        hostKernels().ps.hybridFilter(xr, xi, outRe, outIm, c.split, c.complexMod, c.g);
        for (int q = 0; q < c.split; ++q)
            for (int n = 0; n < 32; ++n) {
                const cd y = directFilter(x, n, q, c.split, c.complexMod != 0, c.g);
                // The inputs have a deviation of 1000, so 2e-3 leaves room for single-precision
                // rounding against the double reference but not for a wrong tap or phase.
                ASSERT_NEAR(outRe[q][n], y.real(), 2e-3) << "seed " << seed << " q " << q << " n " << n;
                ASSERT_NEAR(outIm[q][n], y.imag(), 2e-3) << "seed " << seed << " q " << q << " n " << n;
            }
    }
}

// Over two frames: every hybrid sub-band equals the direct filter of the band's
// whole signal (zero history first), in the documented output order, and the
// sum of a band's sub-bands is the band delayed by 6 slots.
TEST(PsHybrid, AnalysisOrderHistoryAndReconstruction) {
    const uint32_t seed = 5002u;
    std::mt19937 rng(seed);
    auto ps = makeEncoder();
    PsHybridState& state = ps->channel[0].hybrid;
    std::vector<Frame> frames(2);
    for (Frame& f : frames) randomFrame(f, rng, 1000.0f);
    // Band p's signal: 12 zeros, then both frames.
    std::vector<cd> x[3];
    for (int p = 0; p < 3; ++p) {
        // With the zeros in front, output slot 32 * t + n starts its window at that same index.
        // The last one, 63, ends at index 75, the final element of 12 + 64.
        x[p].assign(12, 0.0);
        for (const Frame& f : frames)
            for (int s = 0; s < 32; ++s) x[p].push_back(cd(f.re[s][p], f.im[s][p]));
    }
    // (band, list of filter outputs summed) for hybrid sub-bands 0..9.
    const std::vector<std::pair<int, std::vector<int>>> layout = {
        {0, {6}}, {0, {7}}, {0, {0}}, {0, {1}}, {0, {2, 5}}, {0, {3, 4}}, {1, {1}}, {1, {0}}, {2, {1}}, {2, {0}}};
    for (int t = 0; t < 2; ++t) {
        float hRe[10][32], hIm[10][32];
        // The same state is passed for both frames, so the second frame's first windows must reach
        // back into slots kept from the first.
        hybridAnalysis(frames[t].re, frames[t].im, hRe, hIm, state, 0, hostKernels().ps);
        float qRe[32][64] = {}, qIm[32][64] = {};
        hybridSynthesis(hRe, hIm, qRe, qIm);
        for (int n = 0; n < 32; ++n) {
            for (int h = 0; h < 10; ++h) {
                const int p = layout[h].first;
                const int split = p == 0 ? 8 : 2;
                const float* g = p == 0 ? PS_HYBRID_PROTOTYPE_8 : PS_HYBRID_PROTOTYPE_2;
                cd y = 0.0;
                // Sub-bands 4 and 5 are each the sum of two filter outputs, 2 + 5 and 3 + 4, so
                // eight filters yield six sub-bands for band 0. Together with two each from bands
                // 1 and 2 that makes ten.
                for (int q : layout[h].second) y += directFilter(x[p], 32 * t + n, q, split, p == 0, g);
                ASSERT_NEAR(hRe[h][n], y.real(), 2e-3) << "seed " << seed << " t " << t << " h " << h;
                ASSERT_NEAR(hIm[h][n], y.imag(), 2e-3) << "seed " << seed << " t " << t << " h " << h;
            }
            for (int p = 0; p < 3; ++p) {
                // Index 32 * t + n + 6 less the 12 leading zeros is band sample 32 * t + n - 6.
                // For the first six slots of frame 0 this is still a leading zero, and for those
                // of frame 1 it is the end of frame 0.
                const cd delayed = x[p][32 * t + n + 6];
                EXPECT_NEAR(qRe[n][p], delayed.real(), 3e-3) << "t " << t << " n " << n << " p " << p;
                EXPECT_NEAR(qIm[n][p], delayed.imag(), 3e-3) << "t " << t << " n " << n << " p " << p;
            }
        }
    }
}

// A value exactly on a midpoint takes the lower index, so the grid is not symmetric at its
// borders: -1 gives -1 but 1 gives 0, and -21.5 gives -7 but 21.5 gives 6. Values beyond the outer
// borders stay at -7 and 7.
TEST(PsQuantize, IidGridAndMidpoints) {
    const struct {
        float iid;
        int32_t index;
    } cases[] = {{-100.0f, -7}, {-21.5f, -7}, {-21.49f, -6}, {-16.0f, -6}, {-15.9f, -5},
                 {-3.0f, -2},   {-1.0f, -1},  {-0.99f, 0},   {0.0f, 0},    {1.0f, 0},
                 {1.01f, 1},    {9.03f, 4},   {21.5f, 6},    {21.51f, 7},  {100.0f, 7}};
    for (const auto& c : cases) EXPECT_EQ(psQuantizeIid(c.iid), c.index) << c.iid;
}

TEST(PsQuantize, IccGridAndMidpoints) {
    // The levels fall as the index rises and are unevenly spaced, so the borders have to be
    // computed pair by pair.
    const float levels[8] = {1.0f, 0.937f, 0.84118f, 0.60092f, 0.36764f, 0.0f, -0.589f, -1.0f};
    EXPECT_EQ(psQuantizeIcc(1.0f), 0);
    EXPECT_EQ(psQuantizeIcc(-1.0f), 7);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psQuantizeIcc(levels[i]), i) << i;
    for (int i = 0; i < 7; ++i) {
        const float mid = (levels[i] + levels[i + 1]) / 2.0f;
        EXPECT_EQ(psQuantizeIcc(mid), i) << "midpoint takes the lower index " << i;
        // Steps to the next float below the midpoint; -2 lies below the whole grid, so the
        // direction is down for each pair. The smallest possible step must already change the
        // index, which pins the border exactly.
        EXPECT_EQ(psQuantizeIcc(std::nextafter(mid, -2.0f)), i + 1) << i;
    }
}

TEST(PsDownmix, GainCases) {
    // For equal inputs the sum is twice the input, so a gain of 0.5 gives the input back. For
    // negated inputs the sum is zero and only the limit of 2 keeps the gain finite. Two silent
    // inputs have no ratio to work from and must still give a finite value.
    EXPECT_NEAR(psDownmixGain(300.0f, -40.0f, 300.0f, -40.0f), 0.5f, 1e-6f);         // identical
    EXPECT_EQ(psDownmixGain(300.0f, -40.0f, -300.0f, 40.0f), 2.0f);                  // negated
    EXPECT_NEAR(psDownmixGain(0.0f, 0.0f, 300.0f, -40.0f), std::sqrt(0.5f), 1e-6f);  // one silent
    EXPECT_EQ(psDownmixGain(0.0f, 0.0f, 0.0f, 0.0f), std::sqrt(0.5f));
}

// Runs psEncodeQmf on a copy of the left frame; returns the downmix in `left`.
void encode(PsEncoder& ps, Frame& left, const Frame& right, float* core) {
    // The left arrays are both input and output. This function makes no copy, so a test that later
    // needs the original left signal must keep its own.
    psEncodeQmf(hostKernels().ps, ps, left.re, left.im, right.re, right.im, core);
}

// Identical channels: IID 0 and ICC 1 everywhere, and the downmix is the
// input delayed by 6 slots in all 64 bands (across the frame boundary too).
TEST(PsEncode, IdenticalChannels) {
    const uint32_t seed = 5003u;
    std::mt19937 rng(seed);
    auto ps = makeEncoder();
    Frame input[2];
    for (Frame& f : input) randomFrame(f, rng, 2000.0f);
    std::vector<float> core(1024);
    for (int t = 0; t < 2; ++t) {
        // The downmix overwrites this copy; input[t] has to stay intact as the right channel and
        // as the expected signal for this frame and the next.
        Frame left = input[t];
        encode(*ps, left, input[t], core.data());
        for (int b = 0; b < 20; ++b) {
            EXPECT_EQ(ps->iidIndex[b], 0) << b;
            EXPECT_EQ(ps->iccIndex[b], 0) << b;
            EXPECT_EQ(ps->live.iidDiff[b], 0) << b;
            // ICC differences are stored with an offset of 7, so 7 means no change, while IID
            // differences are stored as signed values with 0 for no change.
            EXPECT_EQ(ps->live.iccDiff[b], 7) << b;
        }
        EXPECT_EQ(ps->live.iid_mode, 1);
        EXPECT_EQ(ps->live.icc_mode, 1);
        for (int s = 0; s < 32; ++s)
            for (int k = 0; k < 64; ++k) {
                float er = 0.0f, ei = 0.0f;
                if (s >= 6) {
                    er = input[t].re[s - 6][k];
                    ei = input[t].im[s - 6][k];
                } else if (t == 1) {
                    // Slot s - 6 of the running signal lies in the previous frame at s - 6 + 32 =
                    // s + 26, so slots 0 to 5 map to 26 to 31. In frame 0 nothing precedes them
                    // and the expected value stays zero.
                    er = input[0].re[s + 26][k];
                    ei = input[0].im[s + 26][k];
                }
                // Bands 0 to 2 are split and summed again by the hybrid filters, so their error
                // depends on neighbouring slots and gets a fixed bound. The other bands are held
                // to a bound that scales with the expected sample.
                const float tol = k < 3 ? 0.02f : 1e-3f * (std::fabs(er) + std::fabs(ei)) + 1e-3f;
                ASSERT_NEAR(left.re[s][k], er, tol) << "t " << t << " s " << s << " k " << k;
                ASSERT_NEAR(left.im[s][k], ei, tol) << "t " << t << " s " << s << " k " << k;
            }
    }
}

// Left silent: E_L stays at its start value, IID index -7 everywhere.
TEST(PsEncode, LeftSilent) {
    std::mt19937 rng(5004u);
    auto ps = makeEncoder();
    Frame left{}, right;
    randomFrame(right, rng, 1000.0f);
    std::vector<float> core(1024);
    encode(*ps, left, right, core.data());
    for (int b = 0; b < 20; ++b) {
        // The non-zero start value keeps the left-to-right energy ratio above zero, so its
        // logarithm stays finite; the tiny ratio then lands on the lowest index.
        EXPECT_EQ(ps->channel[0].energy[b], 1e-5f) << b;
        EXPECT_EQ(ps->iidIndex[b], -7) << b;
        // Band 0 carries the index itself and each later band its difference from the band below,
        // so a constant -7 is coded as -7 followed by zeros.
        EXPECT_EQ(ps->live.iidDiff[b], b == 0 ? -7 : 0) << b;
    }
}

// Right = -left: the downmix is exactly zero (gain limited to 2), ICC is -1 in
// bands 0..8 (real part) and 1 from band 9 on (magnitude).
TEST(PsEncode, NegatedRight) {
    std::mt19937 rng(5005u);
    auto ps = makeEncoder();
    Frame input[2];
    for (Frame& f : input) randomFrame(f, rng, 1000.0f);
    std::vector<float> core(1024);
    for (int t = 0; t < 2; ++t) {
        Frame left = input[t], right = input[t];
        for (int s = 0; s < 32; ++s)
            for (int k = 0; k < 64; ++k) {
                right.re[s][k] = -right.re[s][k];
                right.im[s][k] = -right.im[s][k];
            }
        encode(*ps, left, right, core.data());
        for (int s = 0; s < 32; ++s)
            for (int k = 0; k < 64; ++k) {
                // Exact comparison is valid because a float plus its own negation is exactly zero,
                // and a finite gain keeps it zero. An unlimited gain would turn this into zero
                // times infinity.
                ASSERT_EQ(left.re[s][k], 0.0f) << s << " " << k;
                ASSERT_EQ(left.im[s][k], 0.0f) << s << " " << k;
            }
        for (float v : core) ASSERT_EQ(v, 0.0f);
        for (int b = 0; b < 20; ++b) {
            EXPECT_EQ(ps->iidIndex[b], 0) << b;
            EXPECT_EQ(ps->iccIndex[b], b <= 8 ? 7 : 0) << b;
        }
        // The two extreme codes: band 0 goes from 0 to 7, giving 7 + 7 = 14, and band 9 falls from
        // 7 to 0, giving -7 + 7 = 0.
        EXPECT_EQ(ps->live.iccDiff[0], 14);
        EXPECT_EQ(ps->live.iccDiff[9], 0);
    }
}

// Right = left / 2: E_L / E_R = 4, IID = 15 log10 4 = 9.03 dB -> index 4 (10 dB).
TEST(PsEncode, ScaledRightGivesIid) {
    std::mt19937 rng(5006u);
    auto ps = makeEncoder();
    std::vector<float> core(1024);
    for (int t = 0; t < 2; ++t) {
        Frame left, right;
        randomFrame(left, rng, 1000.0f);
        right = left;
        for (int s = 0; s < 32; ++s)
            for (int k = 0; k < 64; ++k) {
                right.re[s][k] *= 0.5f;
                right.im[s][k] *= 0.5f;
            }
        encode(*ps, left, right, core.data());
        for (int b = 0; b < 20; ++b) {
            // The factor is 15, not the 10 of a plain power ratio in decibels, which would give
            // 6.02 here. Half the amplitude is a quarter of the energy, and scaling one channel
            // leaves the correlation at 1, hence ICC index 0 below.
            EXPECT_NEAR(ps->iid[b], 15.0 * std::log10(4.0), 1e-3) << b;
            EXPECT_EQ(ps->iidIndex[b], 4) << b;
            EXPECT_EQ(ps->iccIndex[b], 0) << b;
        }
    }
}

// Random stereo: parameters and differences stay in their ranges; ICC from
// band 9 on is a magnitude.
TEST(PsEncode, RandomStereoRanges) {
    const uint32_t seed = 5007u;
    std::mt19937 rng(seed);
    auto ps = makeEncoder();
    std::vector<float> core(1024);
    for (int t = 0; t < 20; ++t) {
        Frame left, right;
        randomFrame(left, rng, 1000.0f);
        // The right level cycles through 300, 600, 900, 1200 and 1500 against a fixed 1000 on the
        // left, so the level difference takes both signs.
        randomFrame(right, rng, (t % 5 + 1) * 300.0f);
        encode(*ps, left, right, core.data());
        for (int b = 0; b < 20; ++b) {
            ASSERT_LE(ps->icc[b], 1.0f);
            if (b >= 9) ASSERT_GE(ps->icc[b], 0.0f) << "seed " << seed;
            // Indices from -7 to 7 differ by at most 14 either way, and ICC indices from 0 to 7
            // with the offset of 7 give 0 to 14.
            ASSERT_GE(ps->live.iidDiff[b], -14);
            ASSERT_LE(ps->live.iidDiff[b], 14);
            ASSERT_GE(ps->live.iccDiff[b], 0);
            ASSERT_LE(ps->live.iccDiff[b], 14);
        }
        for (float v : core) ASSERT_TRUE(std::isfinite(v));
    }
}

// psEncodeFrame works on the newest frame (history slots 16..47) of the two
// channels' 48-slot stores and leaves the older slots alone.
TEST(PsEncode, FrameUsesNewestHistorySlots) {
    std::mt19937 rng(5008u);
    auto sbr = std::make_unique<SbrChannelState[]>(2);
    std::memset(sbr.get(), 0, 2 * sizeof(SbrChannelState));
    std::normal_distribution<float> dist(0.0f, 500.0f);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 48; ++s)
            for (int k = 0; k < 64; ++k) {
                sbr[c].qmf.ReHist[s][k] = dist(rng);
                sbr[c].qmf.ImHist[s][k] = dist(rng);
            }
    // Taken before the call because the downmix is written back into channel 0's store; both the
    // reference input and the check of the older slots need the original.
    const QmfStore before = sbr[0].qmf;
    auto ps = makeEncoder();
    auto reference = makeEncoder();
    Frame left, right;
    // The copy starts at slot 16 and spans 32 slots of 64 bands, ending exactly at slot 47. It
    // depends on the store and Frame having the same row layout.
    std::memcpy(left.re, before.ReHist[16], sizeof(left.re));
    std::memcpy(left.im, before.ImHist[16], sizeof(left.im));
    std::memcpy(right.re, sbr[1].qmf.ReHist[16], sizeof(right.re));
    std::memcpy(right.im, sbr[1].qmf.ImHist[16], sizeof(right.im));
    std::vector<float> core(1024), coreRef(1024);
    psEncodeFrame(hostKernels().ps, sbr.get(), *ps, core.data());
    encode(*reference, left, right, coreRef.data());
    // Bit-for-bit equality can be expected since both runs use the same kernels, equal input and
    // encoders initialized the same way.
    EXPECT_EQ(core, coreRef);
    EXPECT_EQ(std::memcmp(sbr[0].qmf.ReHist, before.ReHist, 16 * sizeof(before.ReHist[0])), 0);
    EXPECT_EQ(std::memcmp(sbr[0].qmf.ReHist[16], left.re, sizeof(left.re)), 0);
    EXPECT_EQ(std::memcmp(sbr[0].qmf.ImHist[16], left.im, sizeof(left.im)), 0);
    EXPECT_EQ(std::memcmp(ps->live.iidDiff, reference->live.iidDiff, sizeof(ps->live.iidDiff)), 0);
}

// End to end with the 64-band QMF analysis: a sine on both channels comes out
// of the downmix synthesis as the same sine at half the sample rate, at unit
// gain (least-squares fit of sin/cos at the sine's frequency, after the start-up).
TEST(PsEncode, SineThroughQmfAnalysisAndSynthesis) {
    auto ps = makeEncoder();
    // Each channel needs its own 640-sample analysis history, kept outside the loop so that it
    // carries over from frame to frame.
    std::vector<float> delay0(640, 0.0f), delay1(640, 0.0f), out;
    const double freq = 1000.0, rate = 44100.0, amplitude = 10000.0;
    auto frame = std::make_unique<std::array<Frame, 2>>();
    for (int t = 0; t < 6; ++t) {
        std::vector<float> in(2048);
        for (int i = 0; i < 2048; ++i)
            in[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * freq * (2048 * t + i) / rate));
        hostKernels().qmf.analyzeFrame(delay0.data(), in.data(), (*frame)[0].re, (*frame)[0].im);
        hostKernels().qmf.analyzeFrame(delay1.data(), in.data(), (*frame)[1].re, (*frame)[1].im);
        std::vector<float> core(1024);
        encode(*ps, (*frame)[0], (*frame)[1], core.data());
        out.insert(out.end(), core.begin(), core.end());
    }
    // Fit a sin + b cos over the last four frames.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, yy = 0;
    // The downmix yields 1024 samples for 2048 input samples, so the sine's step per output sample
    // is computed at half the input rate.
    const double w = 2.0 * kPi * freq / (rate / 2.0);
    // Skips the first two of the six frames, so that the delays and filter start-up do not count
    // against the fit.
    for (size_t i = 2048; i < out.size(); ++i) {
        const double s = std::sin(w * i), c = std::cos(w * i), y = out[i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
        yy += y * y;
    }
    // Solves the two normal equations of the fit by Cramer's rule. The sine and cosine sums are
    // kept in full because the range is not a whole number of periods, so sc is not exactly zero.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    // The magnitude of the two coefficients does not depend on phase, so the chain's total delay
    // need not be known.
    const double fitted = std::hypot(a, b);
    // Energy of the output that the fitted sine does not explain. The limit of 1e-4 of the total
    // is -40 dB and catches aliasing or frame-edge breaks that the amplitude check alone could
    // miss.
    const double residual = yy - (a * ys + b * yc);
    EXPECT_NEAR(fitted, amplitude, 0.02 * amplitude);
    EXPECT_LT(residual / yy, 1e-4);
    for (int b2 = 0; b2 < 20; ++b2) EXPECT_EQ(ps->iidIndex[b2], 0);
}

}  // namespace
}  // namespace aacout
