// QMF analysis: prototype table, DCT-III against its direct sum, analysis
// against a direct double evaluation, zero/impulse/DC inputs and the
// parametric stereo slot history.
#include "sbr/qmf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/qmf_prototype.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// The comparison is exact: each decimal value goes through std::stof, so the table must hold the
// very float that its fixture text rounds to. Blank lines and lines starting with # are skipped,
// and the rest must be numbered 0, 1, 2 and so on.
TEST(QmfPrototype, MatchesTheSharedTable) {
    std::ifstream in(std::string(AACOUT_FIXTURE_DIR) + "/tables/qmf_prototype_640.tsv");
    ASSERT_TRUE(in) << "tests/fixtures/tables/qmf_prototype_640.tsv is missing";
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int index;
        std::string value;
        fields >> index >> value;
        // A skipped, repeated or reordered row ends the test here, before its index is used to
        // read the table.
        ASSERT_EQ(index, count);
        EXPECT_EQ(QmfPrototype[index], std::stof(value)) << index;
        ++count;
    }
    // Catches a truncated fixture, whose remaining rows would otherwise all match.
    EXPECT_EQ(count, 640);
}

// The window is mirrored about 320, c[640 - i] = c[i], except that i = 128 and i = 256 change
// sign. Hence c[512] = -c[128] and c[384] = -c[256], both negative.
TEST(QmfPrototype, KeepsTheTwoSignExceptionsOfTheMirror) {
    // Index 0 has no partner inside the table and 320 is its own, so the loop leaves out both and
    // they are checked by value below.
    for (int i = 1; i < 320; ++i) {
        float mirrored = (i == 128 || i == 256) ? -QmfPrototype[i] : QmfPrototype[i];
        EXPECT_EQ(QmfPrototype[640 - i], mirrored) << i;
    }
    EXPECT_EQ(QmfPrototype[0], 0.0f);
    EXPECT_EQ(QmfPrototype[320], 0.85373856f);
    EXPECT_EQ(QmfPrototype[512], -0.0132718220f);
    EXPECT_EQ(QmfPrototype[384], -0.3611589903f);
    // The mirror check would still pass if the whole table were scaled; the sum of squares pins
    // the gain.
    double energy = 0;
    for (float c : QmfPrototype) energy += static_cast<double>(c) * c;
    EXPECT_NEAR(energy, 64.0, 1e-5);
}

TEST(QmfDct, MatchesTheDirectSum) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1e5f, 1e5f);
        float v[64], y[64];
        for (float& x : v) x = u(rng);
        // The comma keeps both actions under the if. Only v[0] is set, and its cosine is cos(0) =
        // 1 for every k.
        if (seed == 4) std::fill(v, v + 64, 0.0f), v[0] = 1.0f;  // y = 1 everywhere
        dct3_64(v, y);
        double norm = 0;
        for (float x : v) norm += std::fabs(x);
        for (int k = 0; k < 64; ++k) {
            double want = 0;
            // The n = 0 term has full weight here, not the half weight of some DCT-III
            // definitions.
            for (int n = 0; n < 64; ++n) want += v[n] * std::cos(M_PI * (2 * k + 1) * n / 128.0);
            // No output can exceed the sum of |v[n]|, so the tolerance scales with that sum rather
            // than with y[k], which may cancel to almost nothing.
            EXPECT_NEAR(y[k], want, 1e-6 * norm) << "seed " << seed << " k " << k;
        }
    }
}

// Direct double evaluation of the analysis sums with its own delay line.
struct ReferenceQmf {
    // Ten slots of 64 samples, newest at index 0. The line persists between calls, so one instance
    // must see the slots in stream order.
    std::vector<double> x = std::vector<double>(640, 0.0);
    void slot(const float* in, double* re, double* im) {
        // Runs downwards so that x[i - 64] is read before it is overwritten; upwards, the first 64
        // values would be copied through the whole line.
        for (int i = 639; i >= 64; --i) x[i] = x[i - 64];
        for (int j = 0; j < 64; ++j) x[63 - j] = in[j];
        double u[128] = {};
        // Folds 640 products into 128 sums: u[5] collects positions 5, 133, 261, 389 and 517. The
        // additions are plain although the cosine and sine below change sign whenever n grows by
        // 128.
        for (int i = 0; i < 640; ++i) u[i % 128] += QmfPrototype[i] * x[i];
        for (int k = 0; k < 64; ++k) {
            re[k] = im[k] = 0;
            for (int n = 0; n < 128; ++n) {
                re[k] += u[n] * std::cos(M_PI * (2 * k + 1) * n / 128.0);
                im[k] += u[n] * std::sin(M_PI * (2 * k + 1) * n / 128.0);
            }
        }
    }
};

TEST(QmfAnalysis, MatchesDirectDoubleEvaluationOverSeveralFrames) {
    const uint32_t seed = 77;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-32768.0f, 32767.0f);
    QmfStore store{};
    ReferenceQmf ref;
    std::vector<float> input(2048);
    // Store and reference both keep their delay lines across frames, so the second and third
    // frames also check the carry-over of the last samples.
    for (int frame = 0; frame < 3; ++frame) {
        for (float& v : input) v = std::round(u(rng));
        qmfAnalyzeChannel(hostKernels().qmf, store, input.data());
        double worst = 0, scale = 0;
        for (int l = 0; l < 32; ++l) {
            double re[64], im[64];
            ref.slot(input.data() + 64 * l, re, im);
            for (int k = 0; k < 64; ++k) {
                worst = std::max(
                    {worst, std::fabs(store.matrix.Re[l][k] - re[k]), std::fabs(store.matrix.Im[l][k] - im[k])});
                scale = std::max({scale, std::fabs(re[k]), std::fabs(im[k])});
            }
        }
        // The error is measured against the largest reference value of the frame, not per subband,
        // because weak subbands would make a relative limit meaningless.
        EXPECT_LT(worst, 2e-6 * scale) << "seed " << seed << " frame " << frame;
        EXPECT_GT(scale, 1000.0);
    }
}

TEST(QmfAnalysis, ZeroFrameAfterZeroLineGivesZeros) {
    QmfStore store{};
    std::vector<float> input(2048, 0.0f);
    qmfAnalyzeChannel(hostKernels().qmf, store, input.data());
    for (int l = 0; l < 32; ++l)
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(store.matrix.Re[l][k], 0.0f);
            ASSERT_EQ(store.matrix.Im[l][k], 0.0f);
        }
}

// A single one at input[j] reads out one window coefficient per slot. For j = 63 the positions are
// 0, 64, up to 576 in slot 9; slot 10 would need 640, which is past the window.
TEST(QmfAnalysis, UnitSampleWalksThroughTheWindow) {
    for (int j : {0, 17, 63}) {
        QmfStore store{};
        std::vector<float> input(2048, 0.0f);
        input[j] = 1.0f;
        qmfAnalyzeChannel(hostKernels().qmf, store, input.data());
        for (int l = 0; l < 32; ++l) {
            // Window position met in slot l; the fold maps it onto u[pos mod 128].
            const int pos = 63 - j + 64 * l;
            for (int k = 0; k < 64; ++k) {
                double c = pos < 640 ? QmfPrototype[pos] : 0.0;
                // The angle uses pos % 128 because the fold has already happened. At pos = 128 the
                // factor is cos(0) = 1, while the unfolded angle would give -1.
                double re = c * std::cos(M_PI * (2 * k + 1) * (pos % 128) / 128.0);
                double im = c * std::sin(M_PI * (2 * k + 1) * (pos % 128) / 128.0);
                ASSERT_NEAR(store.matrix.Re[l][k], re, 1e-6) << j << " " << l << " " << k;
                ASSERT_NEAR(store.matrix.Im[l][k], im, 1e-6) << j << " " << l << " " << k;
                // Once the sample has left the line nothing but zeros remain, so the result must
                // be exactly zero, not merely close.
                if (pos >= 640) {
                    ASSERT_EQ(store.matrix.Re[l][k], 0.0f);
                    ASSERT_EQ(store.matrix.Im[l][k], 0.0f);
                }
            }
        }
    }
}

// Once the line is full of DC, the sign-corrected window is symmetric about
// 320 and cos(pi (2k+1) (640 - n) / 128) = -cos(...): the cosine part cancels
// and the whole response is in the sine part, mostly in subband 0. While the
// line fills, both parts carry energy.
TEST(QmfAnalysis, DcConcentratesInTheLowestSubband) {
    QmfStore store{};
    std::vector<float> input(2048, 1000.0f);
    qmfAnalyzeChannel(hostKernels().qmf, store, input.data());
    // In slot 3 only 4 * 64 = 256 of the 640 positions hold DC, so the cosine part has not
    // cancelled yet.
    EXPECT_GT(std::fabs(store.matrix.Re[3][0]), 100.0f);
    EXPECT_GT(std::fabs(store.matrix.Im[3][0]), 100.0f);
    // The line fills after ten slots, so every slot of this second frame sees constant input.
    qmfAnalyzeChannel(hostKernels().qmf, store, input.data());
    for (int l = 0; l < 32; ++l) {
        double e0 = 0, rest = 0;
        for (int k = 0; k < 64; ++k) {
            double e = double(store.matrix.Re[l][k]) * store.matrix.Re[l][k] +
                       double(store.matrix.Im[l][k]) * store.matrix.Im[l][k];
            (k == 0 ? e0 : rest) += e;
        }
        EXPECT_GT(e0, 1e4 * rest) << l;
        EXPECT_GT(std::fabs(store.matrix.Im[l][0]), 1000.0f) << l;
        for (int k = 0; k < 64; ++k)
            EXPECT_LT(std::fabs(store.matrix.Re[l][k]), 1e-5 * std::fabs(store.matrix.Im[l][0])) << l;
    }
}

TEST(QmfHistory, ShiftThenAnalyseKeepsFortyEightSlots) {
    QmfStore store{};
    for (int s = 0; s < 48; ++s)
        for (int k = 0; k < 64; ++k) {
            // Each value encodes its slot and subband, since k stays below 100, and the opposite
            // sign in ImHist reveals swapped parts. The largest magnitude, 4763, is exact in a
            // float.
            store.ReHist[s][k] = static_cast<float>(s * 100 + k);
            store.ImHist[s][k] = -static_cast<float>(s * 100 + k);
        }
    // Slots 0..31 go out to the matrix for this frame, and slots 32..47 move down to 0..15,
    // leaving 16..47 for the new analysis.
    qmfShiftHistory(store);
    for (int s = 0; s < 32; ++s)
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(store.matrix.Re[s][k], s * 100 + k);
            ASSERT_EQ(store.matrix.Im[s][k], -(s * 100 + k));
        }
    for (int s = 0; s < 16; ++s)
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(store.ReHist[s][k], (s + 32) * 100 + k);
            ASSERT_EQ(store.ImHist[s][k], -((s + 32) * 100 + k));
        }

    // The new frame lands in slots 16..47, exactly as a plain analysis would.
    std::vector<float> input(2048);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
    for (float& v : input) v = u(rng);
    // Both stores start from a zero delay line, which is what allows exact equality between the
    // two analyses.
    QmfStore plain{};
    qmfAnalyzeHistory(hostKernels().qmf, store, input.data());
    qmfAnalyzeChannel(hostKernels().qmf, plain, input.data());
    for (int s = 0; s < 32; ++s)
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(store.ReHist[16 + s][k], plain.matrix.Re[s][k]);
            ASSERT_EQ(store.ImHist[16 + s][k], plain.matrix.Im[s][k]);
        }
    EXPECT_EQ(store.ReHist[15][63], 4700 + 63);  // slots 0..15 untouched by the analysis
}

TEST(QmfHistory, StereoFrontEndShiftsOnlyTheLeftChannel) {
    QmfStore left{}, right{};
    std::vector<float> in0(2048), in1(2048);
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
    for (int frame = 0; frame < 3; ++frame) {
        // The copy is taken before the call because the shift overwrites the history and the
        // analysis advances the delay line. In the first frame it is all zeros; later frames give
        // the shift checks real data.
        const QmfStore before = left;
        for (float& v : in0) v = u(rng);
        for (float& v : in1) v = u(rng);
        // A marker that a shift of the right history would overwrite.
        right.ReHist[0][0] = 42.0f;
        qmfAnalyzeStereoHistory(hostKernels().qmf, left, right, in0.data(), in1.data());
        EXPECT_EQ(right.ReHist[0][0], 42.0f);
        EXPECT_EQ(left.matrix.Re[31][5], before.ReHist[31][5]);
        EXPECT_EQ(left.ReHist[15][5], before.ReHist[47][5]);
        QmfStore a{};
        // Giving the fresh store the old delay line makes a plain analysis of in0 reproduce what
        // the left history must receive in slots 16..47.
        std::copy(&before.delayLine[0], &before.delayLine[0] + 640, a.delayLine);
        qmfAnalyzeChannel(hostKernels().qmf, a, in0.data());
        EXPECT_EQ(left.ImHist[16][9], a.matrix.Im[0][9]);
        EXPECT_EQ(left.ImHist[47][9], a.matrix.Im[31][9]);
    }
}

}  // namespace
}  // namespace aacout
