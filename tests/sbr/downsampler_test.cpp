// Down-sampler of the HE-AAC core path: filter length and delay, frequency
// response, decimation against a direct double convolution, delay line.
#include "sbr/downsampler.h"
#include "support/kernel_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace aacout {
namespace {

// Designs the 2:1 low-pass for a core rate and checks the taps, the frequency response and the
// decimated output. Designed owns the taps that its filter points at. One test calls the
// decimation kernel alone, with the history laid in front of the block; Channel adds the delay
// line that prepareCoreChannel carries from frame to frame. A Channel run replaces the block with
// the delayed signal, so the input must be filled in again before the next run.
constexpr int32_t CORE_RATES[] = {8000, 11025, 12000, 16000, 22050, 24000};

struct Designed {
    std::vector<float> h;
    DownsamplerFilter filter{};
    explicit Designed(int32_t coreRate) {
        // h needs its final size before the design, because the filter keeps h.data() as its
        // coefficient pointer. Resizing h afterwards could leave that pointer dangling.
        h.resize(downsamplerLength(coreRate, 2));
        designDownsampler(filter, h.data(), static_cast<int32_t>(h.size()), coreRate, 2);
    }
};

// |H(f)| in dB, f in cycles per input sample.
double gainDb(const std::vector<float>& h, double f) {
    double re = 0, im = 0;
    for (size_t n = 0; n < h.size(); ++n) {
        re += h[n] * std::cos(2 * M_PI * f * n);
        im -= h[n] * std::sin(2 * M_PI * f * n);
    }
    return 10 * std::log10(re * re + im * im);
}

// The same Kaiser design in double precision.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) {
        term *= (x / 2) / k;
        sum += term * term;
    }
    return sum;
}

std::vector<double> referenceDesign(int n) {
    const double fc = 0.2375, beta = 7.8572607, mid = (n - 1) / 2.0;
    std::vector<double> h(n);
    for (int i = 0; i < n; ++i) {
        double t = i - mid, s = 2 * fc * t;
        // s is zero at the centre tap of an odd length, where sin(0) / 0 would give NaN.
        double sinc = s == 0 ? 1.0 : std::sin(M_PI * s) / (M_PI * s);
        h[i] = 2 * fc * sinc * besselI0(beta * std::sqrt(1 - (t / mid) * (t / mid))) / besselI0(beta);
    }
    return h;
}

TEST(Downsampler, LengthAndDelayAreTheSameForEveryCoreRate) {
    for (int32_t rate : CORE_RATES) {
        Designed d(rate);
        EXPECT_EQ(d.filter.numTaps, 213) << rate;
        EXPECT_EQ(heDelayLength(d.filter), 550) << rate;
        EXPECT_EQ(d.filter.coeffs, d.h.data());
    }
}

TEST(Downsampler, CoefficientsAreSymmetricAndMatchADoubleDesign) {
    Designed d(22050);
    const std::vector<double> ref = referenceDesign(213);
    double sum = 0;
    for (int n = 0; n < 213; ++n) {
        EXPECT_EQ(d.h[n], d.h[212 - n]) << n;
        EXPECT_NEAR(d.h[n], ref[n], 2e-7) << n;
        sum += d.h[n];
    }
    EXPECT_NEAR(sum, 1.0, 1e-4);
    EXPECT_NEAR(d.h[106], 0.475f, 1e-7);
    // s = 0.475 t is an integer at t = +-40, +-80: those taps are exactly zero.
    for (int t : {40, 80}) {
        EXPECT_EQ(d.h[106 + t], 0.0f);
        EXPECT_EQ(d.h[106 - t], 0.0f);
    }
}

TEST(Downsampler, PassBandStopBandAndCutoff) {
    Designed d(24000);
    double passWorst = 0;
    for (double f = 0; f <= 0.22; f += 0.0005) passWorst = std::max(passWorst, std::fabs(gainDb(d.h, f)));
    EXPECT_LT(passWorst, 0.001);
    EXPECT_NEAR(gainDb(d.h, 0.2375), -6.02, 0.05);
    double stopWorst = -1000;
    // After 2:1 decimation 0.25 becomes the Nyquist limit, so whatever passes above it folds back
    // into the core band. The step is small against side lobes about 1 / 213 = 0.0047 wide.
    for (double f = 0.25; f <= 0.5; f += 0.0002) stopWorst = std::max(stopWorst, gainDb(d.h, f));
    EXPECT_LT(stopWorst, -79.3);  // the 80 dB Kaiser design peaks at -79.37 dB
}

TEST(Downsampler, DecimationMatchesDirectConvolution) {
    Designed d(16000);
    const uint32_t seed = 1234;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-32768.0f, 32767.0f);
    // The 213 samples in front of the block are history. Output 0 with tap 212 reads x[213 - 1 -
    // 212] = x[0], so the oldest sample is just reached.
    std::vector<float> x(213 + 2048);
    for (float& v : x) v = std::round(u(rng));
    std::vector<float> out(1024);
    hostKernels().downsampler.downsampleFrame(d.filter, x.data() + 213, out.data());
    double worst = 0;
    for (int i = 0; i < 1024; ++i) {
        double acc = 0, mag = 0;
        for (int k = 0; k < 213; ++k) {
            acc += static_cast<double>(d.h[k]) * x[213 + 2 * i - 1 - k];
            mag += std::fabs(static_cast<double>(d.h[k]) * x[213 + 2 * i - 1 - k]);
        }
        // Dividing by the sum of magnitudes keeps the bound meaningful where large products cancel
        // and acc is near zero.
        worst = std::max(worst, std::fabs(out[i] - acc) / mag);
    }
    EXPECT_LT(worst, 2e-6) << "seed " << seed;
}

struct Channel {
    Designed d{22050};
    std::vector<float> line = std::vector<float>(550 + 2048, 0.0f);
    std::vector<float> block = std::vector<float>(2048);
    std::vector<float> core = std::vector<float>(1024);
    void run() { prepareCoreChannel(d.filter, hostKernels().downsampler, line.data(), block.data(), core.data()); }
};

TEST(Downsampler, ImpulseReachesCoreWithFilterWeightsAndSbrPathAfterD) {
    // An impulse at 0 meets the odd taps (k = 2i - 1). One at 2047 gives k <= -2 throughout frame
    // 1, so its whole core response, the even taps, falls in frame 2. A single 1.0 among zeros
    // makes every product exact, which allows equality checks.
    for (int p : {0, 5, 1449, 1450, 2047}) {
        Channel ch;
        std::fill(ch.block.begin(), ch.block.end(), 0.0f);
        ch.block[p] = 1.0f;
        ch.run();
        for (int i = 0; i < 1024; ++i) {
            int k = 2 * i - 1 - p;
            float want = (k >= 0 && k < 213) ? ch.d.h[k] : 0.0f;
            ASSERT_EQ(ch.core[i], want) << "p " << p << " i " << i;
        }
        std::vector<float> sbr(ch.block);
        std::fill(ch.block.begin(), ch.block.end(), 0.0f);
        ch.run();
        sbr.insert(sbr.end(), ch.block.begin(), ch.block.end());
        for (int n = 0; n < 4096; ++n) ASSERT_EQ(sbr[n], n == p + 550 ? 1.0f : 0.0f) << p << " " << n;
        // Frame 2's core output sees the tail of the impulse through the history.
        for (int i = 0; i < 1024; ++i) {
            int k = 2 * i - 1 - (p - 2048);
            ASSERT_EQ(ch.core[i], (k >= 0 && k < 213) ? ch.d.h[k] : 0.0f) << p << " " << i;
        }
    }
}

TEST(Downsampler, ConstantInputGivesUnitGainOnceTheLineIsFilled) {
    Channel ch;
    // The line starts with zeros, so frame 1 contains the step from 0 to 1000. By frame 2 both the
    // 213 taps and the 550-sample delay see only the constant.
    for (int frame = 0; frame < 2; ++frame) {
        std::fill(ch.block.begin(), ch.block.end(), 1000.0f);
        ch.run();
    }
    for (int i = 0; i < 1024; ++i) EXPECT_NEAR(ch.core[i], 1000.0f, 0.1f) << i;
    // The SBR path is delayed by D: the second frame is constant throughout.
    for (int n = 0; n < 2048; ++n) EXPECT_EQ(ch.block[n], 1000.0f) << n;
}

}  // namespace
}  // namespace aacout
