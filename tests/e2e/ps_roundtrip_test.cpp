// HE-AAC v2 (SBR + parametric stereo) streams decoded by libavcodec and
// faad2: every accepted input rate at both ends of its bit-rate range, ADTS
// and raw. The decoders must recognise parametric stereo and play two
// channels at the input rate, and the stereo image must survive: level
// differences and coherence per frequency region, identical channels,
// phase-inverted channels and a real stereo recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "support/corpus.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "support/spectrum.h"
#include "common/rates.h"
#include "support/require.h"

namespace aacout::test {
namespace {

bool printFigures() {
    return std::getenv("AACOUT_TEST_FIGURES") != nullptr;
}

// The analysis measures each band's intensity difference as 15 * log10 of the
// energy ratio, so the decoders reproduce level differences 1.5 times as wide
// in dB as the input's (a 6.0 dB pan decodes at the 10 dB grid level).
constexpr double kIidWidening = 1.5;

// Per-region statistics of a stereo pair over Hann-windowed 2048-sample blocks:
// left and right power and the cross spectrum.
struct StereoStats {
    std::vector<double> left, right;
    std::vector<std::complex<double>> cross;

    double levelDifferenceDb(size_t r) const { return powerDb(left[r] / right[r]); }
    // Real part of the normalised cross spectrum: +1 identical, -1 inverted.
    double coherence(size_t r) const { return cross[r].real() / std::sqrt(left[r] * right[r]); }
};

StereoStats stereoStats(const std::vector<double>& l, const std::vector<double>& r, size_t from, size_t count, int rate,
                        const std::vector<double>& edgesHz) {
    constexpr size_t N = 2048, HOP = 1024;
    const size_t regions = edgesHz.size() - 1;
    StereoStats s{std::vector<double>(regions, 0.0), std::vector<double>(regions, 0.0),
                  std::vector<std::complex<double>>(regions, 0.0)};
    std::vector<std::complex<double>> a(N), b(N);
    for (size_t start = from; start + N <= from + count && start + N <= l.size(); start += HOP) {
        for (size_t i = 0; i < N; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / N);
            a[i] = l[start + i] * w;
            b[i] = r[start + i] * w;
        }
        fft(a, false);
        fft(b, false);
        for (size_t k = 0; k <= N / 2; ++k) {
            const double hz = static_cast<double>(k) * rate / N;
            for (size_t q = 0; q < regions; ++q)
                if (hz >= edgesHz[q] && hz < edgesHz[q + 1]) {
                    s.left[q] += std::norm(a[k]);
                    s.right[q] += std::norm(b[k]);
                    s.cross[q] += a[k] * std::conj(b[k]);
                }
        }
    }
    return s;
}

// Frequency regions in QMF subbands (k * rate / 128 Hz), following the
// parametric-stereo bands: the hybrid-filtered bands, single subbands and the
// wider groups above, up to the top of the SBR range.
std::vector<double> regionEdgesHz(int rate, int sbrTop) {
    std::vector<double> edges;
    for (int k : {1, 3, 6, 9, 14, 23, 35, 64}) {
        const int b = std::min(k, sbrTop);
        if (!edges.empty() && b * rate / 128.0 <= edges.back()) break;
        edges.push_back(b * rate / 128.0);
    }
    return edges;
}

// First region at or above QMF subband 9: above it the coherence is sent as a
// magnitude (never negative).
size_t firstMagnitudeRegion() {
    return 4;
}

std::vector<int16_t> stereoPcm(const std::vector<double>& l, const std::vector<double>& r) {
    std::vector<int16_t> pcm(2 * l.size());
    for (size_t i = 0; i < l.size(); ++i) {
        pcm[2 * i] = static_cast<int16_t>(std::lround(std::clamp(l[i], -32768.0, 32767.0)));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(r[i], -32768.0, 32767.0)));
    }
    return pcm;
}

std::vector<double> noise(int frames, double amplitude, uint32_t seed) {
    const auto n = noisePcm(1, frames, amplitude, seed);
    return std::vector<double>(n.begin(), n.end());
}

struct Round {
    AacSettings settings;
    DecodedPair decoded;
    std::vector<double> edges;
    StereoStats input;
    StereoStats output[2];  // libavcodec, faad2
    std::vector<double> outLeft[2], outRight[2];
};

// Encodes pcm as HE-AAC v2, decodes it with both decoders and measures the
// input's and the outputs' regions (the outputs aligned to the input).
Round roundTrip(const std::vector<int16_t>& pcm, int rate, int bitrateIndex, int header = 1) {
    Round r;
    r.settings = heSettings(2, bitrateIndex, 2, header);
    const Encoded e = encodePcm(r.settings, rate, pcm);
    EXPECT_TRUE(e.created);
    if (!e.created) return r;
    r.decoded = decodeWithBoth(*e.stream, r.settings, rate);
    r.edges = regionEdgesHz(rate, sbrBandsOf(r.settings, rate, 0).low.back());
    const size_t frames = pcm.size() / 2, from = 2048, count = frames - 3 * 2048;
    r.input = stereoStats(channelOf(pcm, 2, 0), channelOf(pcm, 2, 1), from, count, rate, r.edges);
    const DecodedAudio* d[2] = {&r.decoded.avcodec, &r.decoded.faad};
    for (int k = 0; k < 2; ++k) {
        if (d[k]->channels != 2) continue;
        const size_t delay = k == 0 ? kAvcodecDelay[2] : kFaadDelay[2];
        r.outLeft[k] = channelOf(d[k]->samples, 2, 0);
        r.outRight[k] = channelOf(d[k]->samples, 2, 1);
        r.output[k] = stereoStats(r.outLeft[k], r.outRight[k], from + delay, count, rate, r.edges);
    }
    return r;
}

const char* decoderName(int k) {
    return k == 0 ? "libavcodec" : "faad2";
}

// ---------------------------------------------------------------------------
// Decoder matrix

struct MatrixCase {
    int rate;
    int bitrateIndex;
    int header;
};

std::string matrixName(const MatrixCase& c) {
    return std::to_string(c.rate) + "Hz_" + std::to_string(bitrateOfIndex(c.bitrateIndex)) + "bps" +
           (c.header ? "_adts" : "_raw");
}

// Every input rate that accepts HE-AAC v2, at the lowest and the highest
// accepted bit rate, one of them ADTS and the other raw (alternating).
std::vector<MatrixCase> matrix() {
    std::vector<MatrixCase> cases;
    int k = 0;
    for (const SampleRate& sampleRate : SAMPLE_RATES) {
        const int rate = sampleRate.hz;
        const auto accepted = acceptedBitrateIndices(heSettings(2, 1, 2, 1), rate);
        if (accepted.empty()) continue;
        cases.push_back({rate, accepted.front(), k % 2});
        cases.push_back({rate, accepted.back(), (k + 1) % 2});
        ++k;
    }
    return cases;
}

TEST(PsDecoderMatrixCover, AcceptedRatesAreTheSbrRates) {
    std::vector<int> rates;
    for (const auto& c : matrix())
        if (rates.empty() || rates.back() != c.rate) rates.push_back(c.rate);
    EXPECT_EQ(rates, (std::vector<int>{16000, 22050, 24000, 32000, 44100, 48000}));
}

class PsDecoderMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(PsDecoderMatrix, DecodersRecogniseParametricStereo) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const MatrixCase c = GetParam();
    const int frames = c.rate;  // one second
    // Left-heavy: left = a, right = a / 2 plus some independent noise.
    const auto a = noise(frames, 9000, 3), b = noise(frames, 2000, 4);
    std::vector<double> right(a.size());
    for (size_t i = 0; i < a.size(); ++i) right[i] = 0.5 * a[i] + b[i];
    const auto pcm = stereoPcm(a, right);
    const AacSettings s = heSettings(2, c.bitrateIndex, 2, c.header);
    {
        AacSettings check = s;
        ASSERT_EQ(aacOutAudioChkSettings(nullptr, &check, 0, c.rate, 0), 0u);
    }
    const Encoded e = encodePcm(s, c.rate, pcm);
    ASSERT_TRUE(e.created);
    ASSERT_EQ(e.putStatus, 0);
    ASSERT_EQ(e.doneStatus, 0);
    const size_t expectedFrames = streamFrameCount(s.heAacType, frames);
    ASSERT_EQ(e.stream->frames.size(), expectedFrames);

    const DecodedPair d = decodeWithBoth(*e.stream, s, c.rate);
    ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
    ASSERT_TRUE(d.faad.ok) << d.faad.error;
    EXPECT_EQ(d.avcodec.profile, kAvProfileHeV2);
    EXPECT_TRUE(d.faad.sbr);
    EXPECT_TRUE(d.faad.ps);
    const DecodedAudio* dec[2] = {&d.avcodec, &d.faad};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(dec[k]->sampleRate, c.rate) << decoderName(k);
        ASSERT_EQ(dec[k]->channels, 2) << decoderName(k);
    }
    EXPECT_EQ(d.avcodec.framesDecoded, static_cast<int>(expectedFrames));
    EXPECT_EQ(d.faad.framesDecoded, static_cast<int>(expectedFrames) - 1);
    EXPECT_EQ(d.avcodec.samples.size(), expectedFrames * 2048 * 2);

    // Both channels carry the signal at about its level, left the louder.
    const int top = sbrBandsOf(s, c.rate, 0).low.back();
    const std::vector<double> whole = {200.0, top * c.rate / 128.0};
    const size_t from = 2048, count = static_cast<size_t>(frames) - 3 * 2048;
    const auto in = stereoStats(channelOf(pcm, 2, 0), channelOf(pcm, 2, 1), from, count, c.rate, whole);
    for (int k = 0; k < 2; ++k) {
        const size_t delay = k == 0 ? kAvcodecDelay[2] : kFaadDelay[2];
        const auto out = stereoStats(channelOf(dec[k]->samples, 2, 0), channelOf(dec[k]->samples, 2, 1), from + delay,
                                     count, c.rate, whole);
        const double level = powerDb((out.left[0] + out.right[0]) / (in.left[0] + in.right[0]));
        if (printFigures())
            std::printf("figures matrix %s %s level %.2f lr in %.2f out %.2f\n", matrixName(c).c_str(), decoderName(k),
                        level, in.levelDifferenceDb(0), out.levelDifferenceDb(0));
        EXPECT_NEAR(level, 0.0, 2.0) << decoderName(k);
        EXPECT_GT(out.levelDifferenceDb(0), 3.0) << decoderName(k);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PsDecoderMatrix, ::testing::ValuesIn(matrix()),
                         [](const auto& info) { return matrixName(info.param); });

// ---------------------------------------------------------------------------
// Stereo image

struct ImageCase {
    const char* name;
    double rightGain;        // right = left * rightGain (noise); ignored for a recording
    const char* corpusItem;  // nullptr: panned noise
    double start;
    int rate;
    int bitrateIndex;
    friend std::ostream& operator<<(std::ostream& os, const ImageCase& c) { return os << c.name; }
};

// Decoded L/R level difference per region against kIidWidening times the
// input's. The decoders apply the grid levels exactly (0, 2, 4, 7, 10, 14, 18,
// 25 dB); measured errors: panned noise -1.0 .. +1.0 dB (6.0 dB widened to
// 9.0 lands on the 10 dB level), the recordings -1.1 .. +0.8 dB. The
// tolerance is half the grid step around 10 dB (1.5 dB) plus 0.5 dB for the
// frame-by-frame rounding seen in the recordings; swapped signs, a lost
// widening or a doubled one fail it.
constexpr double kImageDb = 2.0;
// A hard-panned source decodes at the 25 dB grid end: measured 25.0 .. 27.3 dB.
constexpr double kHardPanDb = 20.0;

class PsStereoImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(PsStereoImage, LevelDifferencesFollowTheInput) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const ImageCase c = GetParam();
    std::vector<int16_t> pcm;
    int rate = c.rate;
    if (c.corpusItem != nullptr) {
        const CorpusExcerpt ex = readCorpusExcerpt(c.corpusItem, c.start, 3.0);
        AACOUT_REQUIRE(ex.ok, std::string("the excerpt of ") + c.corpusItem + " (libsndfile)");
        ASSERT_EQ(ex.channels, 2);
        rate = ex.sampleRate;
        pcm = ex.pcm;
    } else {
        const auto a = noise(2 * rate, 9000, 7);
        std::vector<double> left(a.size()), right(a.size());
        const double lg = c.rightGain > 1.0 ? 1.0 / c.rightGain : 1.0;
        const double rg = c.rightGain > 1.0 ? 1.0 : c.rightGain;
        for (size_t i = 0; i < a.size(); ++i) {
            left[i] = lg * a[i];
            right[i] = rg * a[i];
        }
        pcm = stereoPcm(left, right);
    }
    const Round r = roundTrip(pcm, rate, c.bitrateIndex);
    ASSERT_TRUE(r.decoded.avcodec.ok) << r.decoded.avcodec.error;
    ASSERT_TRUE(r.decoded.faad.ok) << r.decoded.faad.error;
    ASSERT_EQ(r.decoded.avcodec.channels, 2);
    ASSERT_EQ(r.decoded.faad.channels, 2);
    for (int k = 0; k < 2; ++k) {
        for (size_t q = 0; q < r.edges.size() - 1; ++q) {
            const double in = r.input.levelDifferenceDb(q), out = r.output[k].levelDifferenceDb(q);
            if (printFigures())
                std::printf("figures image %s %s region %zu: in %.2f out %.2f err %.2f\n", c.name, decoderName(k), q,
                            in, out, out - kIidWidening * in);
            if (in > 60.0) {
                EXPECT_GT(out, kHardPanDb) << decoderName(k) << ", region " << q;
            } else if (in < -60.0) {
                EXPECT_LT(out, -kHardPanDb) << decoderName(k) << ", region " << q;
            } else {
                EXPECT_NEAR(out, kIidWidening * in, kImageDb) << decoderName(k) << ", region " << q << ", input " << in;
            }
        }
    }
}

const ImageCase kImageCases[] = {
    {"hard_left", 0.0, nullptr, 0, 44100, 11},
    {"hard_right", 1e9, nullptr, 0, 44100, 11},
    {"centre", 1.0, nullptr, 0, 24000, 9},
    {"left_6dB", 0.5, nullptr, 0, 44100, 11},
    {"right_4dB", 1.0 / 0.63, nullptr, 0, 32000, 12},
    {"strings_wide", 0, "dv06_strings_wide.flac", 2.0, 0, 11},
    {"djembe", 0, "dv04_djembe_bells.flac", 1.0, 0, 9},
};

INSTANTIATE_TEST_SUITE_P(Sources, PsStereoImage, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Identical channels decode as identical channels: coherence 1 is sent as
// such, and the decoders mix no decorrelated signal in. faad2 decorrelates
// its first two output frames, before the first parametric-stereo data
// arrives (the encoder's parameters lag two frames); from the third frame on
// both decoders put out the same samples left and right.
TEST(PsStereoImage, IdenticalChannelsStayIdentical) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    for (int rate : {44100, 22050}) {
        const auto a = noise(2 * rate, 9000, 8);
        const Round r = roundTrip(stereoPcm(a, a), rate, 11);
        for (int k = 0; k < 2; ++k) {
            ASSERT_FALSE(r.outLeft[k].empty()) << decoderName(k);
            double diff = 0, power = 0;
            for (size_t i = 2 * 2048; i < r.outLeft[k].size(); ++i) {
                const double d = r.outLeft[k][i] - r.outRight[k][i];
                diff += d * d;
                power += r.outLeft[k][i] * r.outLeft[k][i];
            }
            if (printFigures())
                std::printf("figures identical %d %s: difference %.1f dB\n", rate, decoderName(k),
                            powerDb(diff / power));
            EXPECT_LT(powerDb(diff / power), -80.0) << decoderName(k) << " at " << rate;
        }
    }
}

// The right channel is the left one inverted: the downmix cancels, and the
// decoders must not make more of it than there was. Also for the second half
// of a recording whose right channel is polarity-inverted.
TEST(PsStereoImage, InvertedChannelsDoNotBlowUp) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    std::vector<std::pair<std::string, std::vector<int16_t>>> sources;
    {
        const auto a = noise(2 * 44100, 9000, 9);
        std::vector<double> minus(a.size());
        for (size_t i = 0; i < a.size(); ++i) minus[i] = -a[i];
        sources.emplace_back("inverted noise", stereoPcm(a, minus));
    }
    const CorpusExcerpt ex = readCorpusExcerpt("dv03_glockenspiel_phase.flac", 5.5, 3.0);
    if (ex.ok && ex.channels == 2 && ex.sampleRate == 44100)
        sources.emplace_back("glockenspiel, inverted right", ex.pcm);
    for (const auto& [name, pcm] : sources) {
        const Round r = roundTrip(pcm, 44100, 11);
        ASSERT_TRUE(r.decoded.avcodec.ok) << name << ": " << r.decoded.avcodec.error;
        ASSERT_TRUE(r.decoded.faad.ok) << name << ": " << r.decoded.faad.error;
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(r.decoded.faad.channels, 2);
            for (const auto* ch : {&r.outLeft[k], &r.outRight[k]})
                for (double v : *ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 32768.0) << name;
            for (size_t q = 0; q < r.edges.size() - 1; ++q) {
                const double gain =
                    powerDb((r.output[k].left[q] + r.output[k].right[q]) / (r.input.left[q] + r.input.right[q]));
                if (printFigures())
                    std::printf("figures inverted %s %s region %zu: level %.1f dB\n", name.c_str(), decoderName(k), q,
                                gain);
                // Measured: inverted noise below -90 dB, the recording -1.5 .. -9 dB.
                EXPECT_LT(gain, 1.0) << name << ", " << decoderName(k) << ", region " << q;
            }
        }
    }
}

// Coherence of partly correlated noise (left = a cos t + b sin t, right =
// a cos t - b sin t for independent a, b) per region. From QMF subband 9 up
// the decoded coherence follows the input's within kCoherence (measured
// -0.10 .. +0.04; kCoherence is about the smallest step of the coherence grid
// in this range, 0.23); below it, where a negative coherence can be sent, a
// negatively correlated input stays negative (measured -0.51 for -0.70 in
// the lowest region).
constexpr double kCoherence = 0.2;

TEST(PsStereoImage, CoherenceFollowsTheInput) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const int rate = 44100;
    for (double target : {0.9, 0.45, 0.0, -0.7}) {
        const auto a = noise(2 * rate, 8000, 10), b = noise(2 * rate, 8000, 11);
        const double t = 0.5 * std::acos(target);
        std::vector<double> left(a.size()), right(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            left[i] = std::cos(t) * a[i] + std::sin(t) * b[i];
            right[i] = std::cos(t) * a[i] - std::sin(t) * b[i];
        }
        const Round r = roundTrip(stereoPcm(left, right), rate, 11);
        ASSERT_TRUE(r.decoded.avcodec.ok && r.decoded.faad.ok);
        for (int k = 0; k < 2; ++k) {
            for (size_t q = 0; q < r.edges.size() - 1; ++q) {
                const double in = r.input.coherence(q), out = r.output[k].coherence(q);
                if (printFigures())
                    std::printf("figures coherence %.2f %s region %zu: in %.2f out %.2f\n", target, decoderName(k), q,
                                in, out);
                if (q >= firstMagnitudeRegion())
                    EXPECT_NEAR(out, std::fabs(in), kCoherence) << decoderName(k) << ", region " << q;
                else if (q == 0 && target < 0)
                    EXPECT_LT(out, -0.3) << decoderName(k) << ", region " << q;
            }
        }
    }
}

}  // namespace
}  // namespace aacout::test
