// 32-band QMF synthesis of the downmix and its DCT-IV, against direct formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ps/ps_synthesis.h"
#include "common/qmf_prototype.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// Tests the 32-band synthesis at three levels: the DCT-IV alone, a single filter slot, and a whole
// 32-slot block through the kernel set of the host. The first two compare random input with
// double-precision direct sums within a tolerance, while the block tests compare exactly. The
// filter carries 640 values of history between slots, so each run starts from a zeroed state and
// takes its slots in order. Fixed seeds make a failure repeatable.
const double kPi = 3.14159265358979323846;

TEST(PsSynthesis, Dct4MatchesDirectSum) {
    const uint32_t seed = 7001u;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    for (int trial = 0; trial < 50; ++trial) {
        float in[32];
        float out[32];
        for (float& x : in) x = dist(rng);
        dct4_32(in, out);
        for (int k = 0; k < 32; ++k) {
            double ref = 0.0;
            double mag = 0.0;
            for (int n = 0; n < 32; ++n) {
                ref += in[n] * std::cos(kPi / 32.0 * (n + 0.5) * (k + 0.5));
                mag += std::fabs(in[n]);
            }
            // The bound scales with the sum of input magnitudes, not with the result, which can
            // cancel to near zero. Inputs averaging 500 in magnitude give mag near 16000 and a
            // tolerance of about 0.032.
            ASSERT_NEAR(out[k], ref, 2e-6 * mag) << "seed " << seed << " trial " << trial << " k " << k;
        }
    }
}

// Reference synthesis in double: v shift, direct matrixing, gather, window, sum.
struct DirectSynthesis {
    double v[640] = {};

    void slot(const float* re, const float* im, double* out) {
        // Runs downwards so that each value is read before it is overwritten; upwards, the newest
        // 64 values would be copied through the whole history.
        for (int i = 639; i >= 64; --i) v[i] = v[i - 64];
        for (int n = 0; n < 64; ++n) {
            double s = 0.0;
            for (int k = 0; k < 32; ++k) {
                const double a = kPi * (k + 0.5) * (2 * n - 127) / 64.0;
                // Real part of (re + j im) * e^(ja); the imaginary part is never needed.
                s += re[k] * std::cos(a) - im[k] * std::sin(a);
            }
            v[n] = s / 64.0;
        }
        double w[320];
        for (int n = 0; n < 5; ++n)
            for (int k = 0; k < 32; ++k) {
                w[64 * n + k] = v[128 * n + k];
                // For n = 1, w[64..95] comes from v[128..159] and w[96..127] from v[224..255]; the
                // highest index read is 639.
                w[64 * n + 32 + k] = v[128 * n + 96 + k];
            }
        // Takes every second prototype coefficient, up to index 638, for the 320-tap window.
        for (int i = 0; i < 320; ++i) w[i] *= QmfPrototype[2 * i];
        for (int k = 0; k < 32; ++k) {
            out[k] = 0.0;
            for (int n = 0; n < 10; ++n) out[k] += w[32 * n + k];
        }
    }
};

TEST(PsSynthesis, SlotMatchesDirectFormula) {
    const uint32_t seed = 7002u;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-10000.0f, 10000.0f);
    float state[640] = {};
    DirectSynthesis ref;
    // Ten slots fill the history, so the remaining 30 run with no initial zeros left in it.
    for (int s = 0; s < 40; ++s) {
        float re[32], im[32], out[32];
        double expected[32];
        for (int k = 0; k < 32; ++k) {
            re[k] = dist(rng);
            im[k] = dist(rng);
        }
        qmfSynthesisSlot32(state, out, re, im);
        ref.slot(re, im, expected);
        for (int k = 0; k < 32; ++k)
            ASSERT_NEAR(out[k], expected[k], 0.05) << "seed " << seed << " slot " << s << " k " << k;
    }
}

// One non-zero X[k] in slot s reaches output slots s..s+9 only; after 10 slots
// of zeros the output is exactly zero again.
TEST(PsSynthesis, ImpulseConfinedToTenSlots) {
    const int s0 = 5;
    for (int band : {0, 13, 31}) {
        for (int imaginary = 0; imaginary < 2; ++imaginary) {
            // Input rows are 64 wide although 32 bands are used; the output has 32 guard values of
            // 777 on each side to reveal writes out of bounds.
            std::vector<float> re(64 * 32, 0.0f), im(64 * 32, 0.0f), out(1024 + 64, 777.0f);
            (imaginary != 0 ? im : re)[64 * s0 + band] = 1000.0f;
            float state[640] = {};
            hostKernels().ps.synthesizeDownmix(state, out.data() + 32, re.data(), im.data());
            for (int i = 0; i < 32; ++i) {
                EXPECT_EQ(out[i], 777.0f);
                EXPECT_EQ(out[1024 + 32 + i], 777.0f);
            }
            for (int s = 0; s < 32; ++s) {
                double energy = 0.0;
                for (int k = 0; k < 32; ++k) energy += out[32 + 32 * s + k] * out[32 + 32 * s + k];
                // With s0 = 5, slots 5 to 14 must carry energy and all others must be exactly
                // zero.
                if (s < s0 || s > s0 + 9)
                    EXPECT_EQ(energy, 0.0) << "band " << band << " slot " << s;
                else
                    EXPECT_GT(energy, 0.0) << "band " << band << " slot " << s;
            }
            for (float v : state) EXPECT_EQ(v, 0.0f);
        }
    }
}

// Sub-bands 32..63 of each slot row are not part of the synthesis.
TEST(PsSynthesis, UpperHalfIgnored) {
    std::mt19937 rng(7003u);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    std::vector<float> re(64 * 32), im(64 * 32);
    for (size_t i = 0; i < re.size(); ++i) {
        re[i] = dist(rng);
        im[i] = dist(rng);
    }
    std::vector<float> re2 = re, im2 = im;
    for (int s = 0; s < 32; ++s)
        for (int k = 32; k < 64; ++k) {
            // Far above the valid range of 100, so even a slight leak would break the exact
            // comparison below.
            re2[64 * s + k] = 1e6f;
            im2[64 * s + k] = -1e6f;
        }
    float state1[640] = {}, state2[640] = {};
    std::vector<float> out1(1024), out2(1024);
    hostKernels().ps.synthesizeDownmix(state1, out1.data(), re.data(), im.data());
    hostKernels().ps.synthesizeDownmix(state2, out2.data(), re2.data(), im2.data());
    EXPECT_EQ(out1, out2);
}

}  // namespace
}  // namespace aacout
