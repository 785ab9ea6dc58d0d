// SBR tonality, noise floor, envelope values and the coupling decision.
#include "sbr/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sbr/sbr_channel.h"
#include "sbr/sbr_element.h"
#include "sbr/sbr_payload.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// Feeds synthetic QMF frames, noise, tones or silence, to the SBR envelope code and compares the
// results with direct formulas or hand-computed values. The first tests take one stage at a time:
// tonality quotas, noise levels, envelope values and quantizers. The pair tests run encodeSbrFrame
// on two channels and check when they are coupled. Channel state carries smoothing, energies and
// grids from call to call, so a test must encode its frames in order, and a reference channel must
// see the same frames as the one it is compared with.
constexpr uint32_t FS = 44100;

// Tuning row 21 (mono, core 22050 Hz, 32 kbit/s): k0 21, k2 47, NQ 2.
void setUpChannel(SbrChannelState& s) {
    std::memset(&s, 0, sizeof s);
    SbrHeaderConfig& h = s.header;
    h.startFreq = 11;
    h.stopFreq = 9;
    h.freqScale = 2;
    h.alterScale = 1;
    h.noiseBands = 2;
    h.noiseMaxLevel = -3;
    // The order matters: the noise band and patch tables are derived from the frequency tables
    // filled here. A failed ASSERT leaves only this helper, and the calling test goes on with a
    // partly set up channel.
    ASSERT_EQ(initFreqTables(s.freq, h, FS), 0);
    ASSERT_EQ(computeNoiseBandTable(s.freq, h.noiseBands), 0);
    ASSERT_EQ(computePatches(s.freq.patches, s.freq.kx, s.freq.master, s.freq.numMaster, FS), 0);
    initSbrEnvelope(s.env, h.noiseMaxLevel);
    resetSbrGrid(s.grid);
    ASSERT_EQ(s.freq.NQ, 2);
}

// Envelope scale factors of one channel on `frame` as encodeSbrFrame forms
// them: band energies, then values.
void computeEnvelope(const float (*E)[64], const SbrFreqTables& freq, const SbrFrameInfo& frame,
                     int32_t (*out)[SBR_MAX_ENV_BANDS]) {
    // S starts uninitialised. Both calls walk the same tables and frame, so the bands read are the
    // ones just filled; passing them different frames would read garbage.
    float S[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS];
    computeBandEnergies(E, freq, frame, S);
    envelopeValues(S, freq, frame, out);
}

using Qmf = QmfMatrix;

void randomQmf(Qmf& q, std::mt19937& rng, float scale) {
    std::normal_distribution<float> n(0.0f, scale);
    for (int32_t l = 0; l < 32; ++l) {
        for (int32_t k = 0; k < 64; ++k) {
            q.Re[l][k] = n(rng);
            q.Im[l][k] = n(rng);
        }
    }
}

// Complex exponential of amplitude a in subband k (all other subbands silent).
void toneQmf(Qmf& q, int32_t k, float a, int32_t frame) {
    std::memset(&q, 0, sizeof q);
    for (int32_t l = 0; l < 32; ++l) {
        // The phase counts slots across frames, so successive frame numbers give one unbroken
        // tone. Its constant step of 0.7 rad per slot lets one earlier sample predict the next
        // exactly.
        const double phase = 0.7 * (32 * frame + l);
        q.Re[l][k] = a * static_cast<float>(std::cos(phase));
        q.Im[l][k] = a * static_cast<float>(std::sin(phase));
    }
}

// Direct double-precision form of the prediction gain quota.
double slowQuota(const Qmf& q, int32_t s, int32_t k) {
    using C = std::complex<double>;
    auto x = [&](int32_t n) { return C(q.Re[n][k], q.Im[n][k]); };
    // Covariance sum of the samples delayed by i and by j. Each sum below has 14 terms and
    // together they read slots s to s + 15, so a quota depends on its own 16-slot block alone.
    auto phi = [&](int32_t i, int32_t j, int32_t from, int32_t to) {
        C sum = 0;
        for (int32_t n = from; n <= to; ++n) sum += x(n - i) * std::conj(x(n - j));
        return sum;
    };
    const double r00 = phi(0, 0, s + 2, s + 15).real();
    const double r11 = phi(0, 0, s + 1, s + 14).real();
    const double r22 = phi(0, 0, s, s + 13).real();
    const C r01 = phi(0, 1, s + 2, s + 15);
    const C r02 = phi(0, 2, s + 2, s + 15);
    const C r12 = phi(0, 1, s + 1, s + 14);
    // For a pure tone |r12|^2 equals r11 * r22 and the determinant would vanish. The factor just
    // below one leaves 2^-20 of the product, so the division stays defined; silence still gives
    // zero and takes the fallback of zero coefficients.
    const double det = r11 * r22 - (1.0 - std::ldexp(1.0, -20)) * std::norm(r12);
    const C a1 = det != 0 ? (r01 * r12 - r02 * r11) / det : C(0);
    const C a0 = r11 != 0 ? -(r01 + a1 * std::conj(r12)) / r11 : C(0);
    if (r00 == 0) return 0;
    // g is the share of the block's energy that second-order prediction explains. The quota is
    // then the ratio of predictable to unpredictable energy: g = 0.5 gives about 1, and g = 1
    // gives 1e6, because the small constant stops the division by zero.
    const double g = -(a0 * std::conj(r01) + a1 * std::conj(r02)).real() / r00;
    return g / ((1 - g) + 1e-6);
}

// The tonality half of the host's QMF frame analysis (slot energies discarded).
void tonality(SbrEnvelopeState& env, const Qmf& q, int32_t k2) {
    float E[SBR_ENERGY_SLOTS][64] = {};
    hostKernels().envelope.analyzeQmfFrame(env, E, q, k2);
}

TEST(SbrTonality, MatchesDirectFormulaOnNoise) {
    const uint32_t seed = 2024;
    std::mt19937 rng(seed);
    SbrEnvelopeState env = {};
    Qmf q;
    randomQmf(q, rng, 1000.0f);
    tonality(env, q, 47);
    Qmf next;
    // The second frame is a hundred times weaker in amplitude, so any sample of the first one that
    // slipped into its sums would dominate the quotas. The older two quota rows must be the
    // previous frame's newer two, moved down unchanged.
    randomQmf(next, rng, 10.0f);
    const SbrEnvelopeState before = env;
    tonality(env, next, 47);
    for (int32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(env.quota[0][k], before.quota[2][k]);
        EXPECT_EQ(env.quota[1][k], before.quota[3][k]);
        for (int32_t b = 0; b < 2; ++b) {
            const double expected = k < 47 ? slowQuota(next, 16 * b, k) : 0.0;
            // The tolerance is absolute for quotas near zero and relative for large ones, where a
            // small error in 1 - g is magnified.
            EXPECT_NEAR(env.quota[2 + b][k], expected, 1e-3 * (1.0 + std::fabs(expected)))
                << "seed " << seed << " k " << k << " block " << b;
        }
    }
}

TEST(SbrTonality, PureToneIsHighlyPredictable) {
    SbrEnvelopeState env = {};
    Qmf q;
    toneQmf(q, 30, 500.0f, 0);
    tonality(env, q, 47);
    // A quota above 1e4 means that less than about 1e-4 of the energy is unpredicted. That leaves
    // room for float rounding below the ideal 1e6.
    EXPECT_GT(env.quota[2][30], 1e4f);
    EXPECT_GT(env.quota[3][30], 1e4f);
    EXPECT_EQ(env.quota[2][29], 0.0f);  // silent subband
}

TEST(SbrNoiseFloor, SilenceSettlesAtThirteen) {
    SbrChannelState s[1];
    setUpChannel(s[0]);
    // 1/101.593666 after 1, 2, 3, 4 frames of smoothing history.
    const int32_t expected[] = {14, 13, 13, 13, 13, 13};
    for (int32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        encodeSbrFrame(hostKernels().envelope, s, 0, 1);
        EXPECT_EQ(s[0].grid.values.frameClass, SBR_CLASS_FIXFIX);
        EXPECT_EQ(s[0].grid.frame.numEnv, 1);
        EXPECT_EQ(s[0].grid.frame.numNoiseEnv, 1);
        EXPECT_EQ(s[0].env.noise[0], expected[frame]);
        EXPECT_EQ(s[0].env.noise[1], expected[frame]);
        for (int32_t b = 0; b < s[0].freq.numHigh; ++b) EXPECT_EQ(s[0].env.envelope[0][b], 0);
    }
    // This is 6 + 6.667 = 12.667, which rounds to the 13 expected above. Levels run against the
    // noise: the smaller the noise ratio, the larger the value.
    EXPECT_NEAR(s[0].env.noiseLevels[0], 6.0 + std::log2(101.593666), 1e-4);
}

TEST(SbrNoiseFloor, ToneLowersItsBandsNoiseLevel) {
    SbrChannelState s[1];
    setUpChannel(s[0]);
    const int32_t toneBand = 35;  // in noise band 1 (31..47)
    ASSERT_GE(toneBand, static_cast<int32_t>(s[0].freq.noise[1]));
    for (int32_t frame = 0; frame < 6; ++frame) {
        toneQmf(s[0].qmf.matrix, toneBand, 300.0f, frame);
        encodeSbrFrame(hostKernels().envelope, s, 0, 1);
    }
    EXPECT_EQ(s[0].env.noise[0], 13);  // silent band
    // A level is 6 - log2(noise ratio), so less noise shows as a higher number. 20 stands for a
    // ratio of about 2^-14.
    EXPECT_GE(s[0].env.noise[1], 20);  // tonal band: little noise
}

TEST(SbrNoiseFloor, MaximumLevelCapsTheLevel) {
    SbrEnvelopeState env = {};
    initSbrEnvelope(env, 6);
    // Both limits checked here fit 2^(level / 3): 6 gives 2^2 = 4 and -3 gives 2^-1 = 0.5.
    EXPECT_EQ(env.maxLevel, 4.0f);
    initSbrEnvelope(env, -3);
    EXPECT_EQ(env.maxLevel, 0.5f);
    float sum = 0.0f;
    // Weights that sum to one leave a steady noise ratio unchanged by the smoothing.
    for (float c : env.smoothing) sum += c;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST(SbrEnvelope, ValuesFromMeanBandEnergy) {
    SbrChannelState s;
    setUpChannel(s);
    SbrFrameInfo f = {};
    f.numEnv = 2;
    f.borders[0] = 0;
    f.borders[1] = 6;
    f.borders[2] = 16;
    // Resolution 0 selects the low table and 1 the high table. The energy steps at row 6, the
    // border between the envelopes, so a row counted on the wrong side would change a mean.
    f.freqRes[0] = 0;
    f.freqRes[1] = 1;
    static float E[32][64];
    // Energy slot cell value c gives nrg = c / 64 and v = trunc(2 log2(c / 64) + 0.5).
    for (int32_t j = 0; j < 32; ++j) {
        for (int32_t k = 0; k < 64; ++k) E[j][k] = j < 6 ? 64.0f * 1024.0f : 64.0f * 3.0f;
    }
    int32_t out[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS] = {};
    computeEnvelope(E, s.freq, f, out);
    for (int32_t b = 0; b < s.freq.numLow; ++b) EXPECT_EQ(out[0][b], 20) << b;
    for (int32_t b = 0; b < s.freq.numHigh; ++b) EXPECT_EQ(out[1][b], 3) << b;  // 2 log2 3 = 3.17
    EXPECT_EQ(out[0][s.freq.numLow], 0);  // bands beyond the low table are untouched

    // Below one: no negative values.
    for (int32_t j = 0; j < 32; ++j) {
        for (int32_t k = 0; k < 64; ++k) E[j][k] = 1.0f;
    }
    computeEnvelope(E, s.freq, f, out);
    // A mean of 1 / 64 would give 2 * -6 = -12, which is held at zero. The array still has 3 here
    // from the call before, so the zero must really be written.
    EXPECT_EQ(out[1][0], 0);
}

TEST(SbrEnvelope, BalanceSteps) {
    struct Case {
        int32_t d, value;
    };
    // The result is 12 plus the signed nearest step out of 0, 2, 4, 8 and 12. Ties go to the
    // smaller step: 3 lies between 2 and 4 and gives 14, 6 gives 16, and 10 gives 20. Beyond 12
    // the value stays at 0 or 24.
    const Case cases[] = {{0, 12},   {1, 12},   {2, 14},  {3, 14},  {5, 16}, {6, 16}, {7, 20},  {10, 20},
                          {11, 24},  {100, 24}, {-1, 12}, {-3, 10}, {-6, 8}, {-7, 4}, {-10, 4}, {-11, 0},
                          {-100, 0}, {4, 16},   {-2, 10}, {-4, 8},  {8, 20}, {9, 20}, {-5, 8},  {12, 24}};
    for (const Case& c : cases) EXPECT_EQ(mapBalance(c.d), c.value) << c.d;
}

TEST(SbrEnvelope, CoupledNoiseLevelAndBalance) {
    float l0[SBR_NOISE_VALUES], l1[SBR_NOISE_VALUES];
    for (int32_t i = 0; i < SBR_NOISE_VALUES; ++i) {
        l0[i] = 10.0f;
        // Entry 0 has equal levels and must give the centre balance 12; the others differ by 4.
        // Averaging is done on the noise ratios, not on the levels, so 10 and 14 give 11 rather
        // than 12.
        l1[i] = i == 0 ? 10.0f : 14.0f;
    }
    int32_t level[SBR_NOISE_VALUES], balance[SBR_NOISE_VALUES];
    quantizeCoupledNoise(l0, l1, SBR_NOISE_VALUES, level, balance);
    EXPECT_EQ(level[0], 10);
    EXPECT_EQ(balance[0], 12);
    // 6 - log2((2^-4 + 2^-8) / 2) = 10.91; log2(2^-4 / 2^-8) = 4.
    EXPECT_EQ(level[1], 11);
    EXPECT_EQ(balance[1], 16);
    // -4 + 0.5 truncates toward zero to -3, whose nearest step is 2.
    quantizeCoupledNoise(l1, l0, SBR_NOISE_VALUES, level, balance);
    EXPECT_EQ(balance[1], 10);
}

TEST(SbrEnvelope, NoiseQuantizerCapsAtThirty) {
    // Rounding adds 0.5 and truncates, so 0.49 gives 0 and 0.5 gives 1. The two entries left out
    // are zero.
    float levels[SBR_NOISE_VALUES] = {0.0f, 0.49f, 0.5f, 12.67f, 29.6f, 30.0f, 30.2f, 45.0f};
    int32_t q[SBR_NOISE_VALUES];
    quantizeNoise(levels, SBR_NOISE_VALUES, q);
    const int32_t expected[SBR_NOISE_VALUES] = {0, 0, 1, 13, 30, 30, 30, 30, 0, 0};
    for (int32_t i = 0; i < SBR_NOISE_VALUES; ++i) EXPECT_EQ(q[i], expected[i]) << i;
    // Only the slots asked for change.
    int32_t partial[SBR_NOISE_VALUES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    quantizeNoise(levels, 4, partial);
    for (int32_t i = 0; i < SBR_NOISE_VALUES; ++i) EXPECT_EQ(partial[i], i < 4 ? expected[i] : -1) << i;
}

// ---------------------------------------------------------------- pairs

void loudNoise(SbrChannelState& s, std::mt19937& rng) {
    randomQmf(s.qmf.matrix, rng, 3000.0f);
}

TEST(SbrCoupling, IdenticalChannelsAreCoupled) {
    SbrChannelState s[2];
    setUpChannel(s[0]);
    setUpChannel(s[1]);
    std::mt19937 rng(3);
    // The single channel gets the same three frames, so its history matches. The mean of two equal
    // channels is the channel itself, hence channel 0 must carry these values and channel 1 the
    // centre balance.
    SbrChannelState single[1];
    setUpChannel(single[0]);
    for (int32_t frame = 0; frame < 3; ++frame) {
        loudNoise(s[0], rng);
        s[1].qmf.matrix = s[0].qmf.matrix;
        single[0].qmf.matrix = s[0].qmf.matrix;
        encodeSbrFrame(hostKernels().envelope, s, 0, 2);
        encodeSbrFrame(hostKernels().envelope, single, 0, 1);
    }
    ASSERT_EQ(s[0].coupling, 1);
    ASSERT_EQ(s[1].coupling, 1);
    const SbrFrameInfo& f = s[0].grid.frame;
    for (int32_t e = 0; e < f.numEnv; ++e) {
        const int32_t n = f.freqRes[e] != 0 ? s[0].freq.numHigh : s[0].freq.numLow;
        for (int32_t b = 0; b < n; ++b) {
            EXPECT_EQ(s[0].env.envelope[e][b], single[0].env.envelope[e][b]);
            EXPECT_EQ(s[1].env.envelope[e][b], 12);
        }
    }
    for (int32_t i = 0; i < f.numNoiseEnv * s[0].freq.NQ; ++i) {
        EXPECT_EQ(s[0].env.noise[i], single[0].env.noise[i]);
        EXPECT_EQ(s[1].env.noise[i], 12);
    }
    // Guards against a pass in which all the compared values are merely zero.
    EXPECT_GT(single[0].env.envelope[0][0], 0);
}

TEST(SbrCoupling, DifferentGridsStayIndependent) {
    SbrChannelState s[2];
    setUpChannel(s[0]);
    setUpChannel(s[1]);
    std::mt19937 rng(9);
    for (int32_t frame = 0; frame < 4; ++frame) {
        loudNoise(s[0], rng);
        s[1].qmf.matrix = s[0].qmf.matrix;
        if (frame == 2) {
            // A sharp onset in channel 1 only.
            for (int32_t l = 0; l < 20; ++l) {
                for (int32_t k = 0; k < 64; ++k) {
                    s[1].qmf.matrix.Re[l][k] *= 0.3f;
                    s[1].qmf.matrix.Im[l][k] *= 0.3f;
                }
            }
            for (int32_t l = 20; l < 32; ++l) {
                // Scaling the real part alone raises the mean energy about (900 + 1) / 2 = 450
                // times, after slots lowered to 0.09. The rise is about 5000-fold, in one channel
                // only.
                for (int32_t k = 0; k < 64; ++k) s[1].qmf.matrix.Re[l][k] *= 30.0f;
            }
        }
        encodeSbrFrame(hostKernels().envelope, s, 0, 2);
        if (frame == 3) {
            // The onset reaches the coded frame one call later.
            EXPECT_EQ(s[0].grid.values.frameClass, SBR_CLASS_FIXFIX);
            EXPECT_EQ(s[1].grid.values.frameClass, SBR_CLASS_FIXVAR);
            EXPECT_NE(s[0].grid.frame.numEnv, s[1].grid.frame.numEnv);
            EXPECT_EQ(s[0].coupling, 0);
            EXPECT_EQ(s[1].coupling, 0);
        }
    }
}

// True when a balance of the pair would lie beyond the 12 steps that
// sbr_envelope() and sbr_noise() carry in some band of the frame.
bool balanceSaturates(const SbrChannelState& a, const SbrChannelState& b) {
    float Sa[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS] = {};
    float Sb[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS] = {};
    computeBandEnergies(a.grid.energy, a.freq, a.grid.frame, Sa);
    // Both channels are measured on the grid of a, so the result has meaning only for pairs whose
    // grids agree.
    computeBandEnergies(b.grid.energy, b.freq, a.grid.frame, Sb);
    const SbrFrameInfo& f = a.grid.frame;
    for (int32_t e = 0; e < f.numEnv; ++e) {
        const int32_t bands = f.freqRes[e] == 0 ? a.freq.numLow : a.freq.numHigh;
        for (int32_t k = 0; k < bands; ++k) {
            // Adding 1 keeps the logarithm finite and makes two silent bands balanced. A step is
            // half a power of two, and truncation means that |d| reaches 13 only from an energy
            // ratio of 2^6.5, about 90.
            const int32_t d = static_cast<int32_t>(2.0f * std::log2((Sa[e][k] + 1.0f) / (Sb[e][k] + 1.0f)));
            if (std::abs(d) > 12) return true;
        }
    }
    for (int32_t i = 0; i < f.numNoiseEnv * a.freq.NQ; ++i) {
        const float pan = b.env.noiseLevels[i] - a.env.noiseLevels[i];  // log2 of the noise ratio
        // Truncation toward zero makes the limits uneven: 12.5 already gives 13, while the
        // negative side needs -13.5 to give -13.
        const int32_t q = pan > 30.0f ? 30 : static_cast<int32_t>(pan + 0.5f);
        if (q > 12 || q < -12) return true;
    }
    return false;
}

// Pairs from identical to unrelated spectra: whenever the grids allow it, the
// pair is coupled exactly when level + balance values take fewer envelope bits
// and no balance saturates (a saturated balance would give
// the weaker channel the stronger one's energy).
TEST(SbrCoupling, DecisionFollowsEnvelopeBits) {
    // Counts independent frames, coupled frames and, at index 2, saturated ones. A saturated frame
    // is also counted under its coupling result.
    int32_t outcomes[3] = {};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SbrChannelState s[2];
        setUpChannel(s[0]);
        setUpChannel(s[1]);
        std::mt19937 rng(seed);
        const float spread = static_cast<float>(seed % 4) * 6.0f;  // 0: same shape
        for (int32_t frame = 0; frame < 3; ++frame) {
            loudNoise(s[0], rng);
            s[1].qmf.matrix = s[0].qmf.matrix;
            for (int32_t k = 0; k < 64; ++k) {
                // The gain is constant over the slots of a subband, so it changes the spectrum and
                // not the timing. Seeds divisible by 4 have spread 0 and gain 1, which makes the
                // channels identical.
                const float gain = std::pow(2.0f, spread * std::sin(1.7f * static_cast<float>(k * seed)));
                for (int32_t l = 0; l < 32; ++l) {
                    s[1].qmf.matrix.Re[l][k] *= gain;
                    s[1].qmf.matrix.Im[l][k] *= gain;
                }
            }
            encodeSbrFrame(hostKernels().envelope, s, 0, 2);
            ASSERT_EQ(s[0].coupling, s[1].coupling);
            ASSERT_EQ(s[0].grid.frame.numEnv, s[1].grid.frame.numEnv);
            int32_t v0[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS] = {};
            int32_t v1[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS] = {};
            // The plain values are computed anew from the stored energies, because env.envelope
            // already holds levels and balances if the pair was coupled.
            computeEnvelope(s[0].grid.energy, s[0].freq, s[0].grid.frame, v0);
            computeEnvelope(s[1].grid.energy, s[1].freq, s[1].grid.frame, v1);
            const int32_t independent =
                writeSbrEnvelope(s[0], v0, nullptr, 0, 0, 0) + writeSbrEnvelope(s[1], v1, nullptr, 0, 1, 0);
            const int32_t coupled = writeSbrEnvelope(s[0], s[0].env.coupledEnvelope, nullptr, 0, 0, 0) +
                                    writeSbrEnvelope(s[1], s[1].env.coupledEnvelope, nullptr, 1, 1, 0);
            const bool saturated = balanceSaturates(s[0], s[1]);
            // The comparison is strict, so equal bit counts leave the channels independent.
            EXPECT_EQ(s[0].coupling, coupled < independent && !saturated ? 1 : 0);
            const auto& expect0 = s[0].coupling ? s[0].env.coupledEnvelope : v0;
            const auto& expect1 = s[1].coupling ? s[1].env.coupledEnvelope : v1;
            // The envelopes sbr_envelope() sends (later rows keep older values).
            const SbrFrameInfo& f = s[0].grid.frame;
            for (int32_t e = 0; e < f.numEnv; ++e) {
                const int32_t bands = f.freqRes[e] == 0 ? s[0].freq.numLow : s[0].freq.numHigh;
                for (int32_t b = 0; b < bands; ++b) {
                    EXPECT_EQ(s[0].env.envelope[e][b], expect0[e][b]) << e << " " << b;
                    EXPECT_EQ(s[1].env.envelope[e][b], expect1[e][b]) << e << " " << b;
                }
            }
            outcomes[2] += saturated ? 1 : 0;
            const int32_t* noise1 = s[1].coupling ? s[1].env.coupledNoise : nullptr;
            if (noise1 != nullptr) EXPECT_EQ(std::memcmp(s[1].env.noise, noise1, sizeof s[1].env.noise), 0);
            ++outcomes[s[0].coupling];
        }
    }
    // Without these counts the test could pass while one of the outcomes never occurred.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

}  // namespace
}  // namespace aacout
