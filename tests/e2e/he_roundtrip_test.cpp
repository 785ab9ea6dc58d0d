// HE-AAC (SBR) streams decoded by libavcodec and faad2: one case per SBR
// tuning row (mono and stereo, both ends of each row's bit-rate range where
// the table offers two rates), 5.1, ADTS and raw. The decoders must recognise
// SBR, play at the input rate, restore the energy of every SBR band, keep the
// high band in time with the core, and keep a panned source's level
// difference in the SBR range of a coupled channel pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "sbr/sbr_tuning.h"
#include "support/corpus.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "support/spectrum.h"
#include "support/require.h"

namespace aacout::test {
namespace {

// Prints measured figures when AACOUT_TEST_FIGURES is set (for tuning the
// tolerances below); silent otherwise.
bool printFigures() {
    return std::getenv("AACOUT_TEST_FIGURES") != nullptr;
}

// Band powers of decoded against input audio, in dB, over the QMF subband
// borders `borders` (Hz = subband * rate / 128). `topCut` subbands are left
// out at the top of the last band (faad2 leaves the highest subbands of some
// layouts unfilled, see kFaadTopCut); a band the cut empties is dropped.
std::vector<double> bandErrorsDb(const std::vector<double>& in, const std::vector<double>& out, int delay, int rate,
                                 const std::vector<int>& borders, int topCut, size_t from, size_t count) {
    std::vector<double> edges;
    for (size_t i = 0; i < borders.size(); ++i) {
        int b = borders[i];
        if (i + 1 == borders.size()) b -= topCut;
        if (!edges.empty() && b * rate / 128.0 <= edges.back()) break;
        edges.push_back(b * rate / 128.0);
    }
    const auto pin = bandPowers(in, from, count, rate, edges);
    const auto pout = bandPowers(out, from + static_cast<size_t>(delay), count, rate, edges);
    std::vector<double> err(pin.size());
    for (size_t b = 0; b < pin.size(); ++b) err[b] = powerDb(pout[b] / pin[b]);
    return err;
}

std::string joinDb(const std::vector<double>& v) {
    std::string s;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, " %.2f", x);
        s += buf;
    }
    return s;
}

// faad2 2.10 leaves the top three QMF subbands of the SBR range empty for
// tuning rows 16, 27 and 44 (libavcodec fills them; the encoder codes their
// envelope like every other band), and the subband below them loses part of
// its power to the QMF overlap. The faad2 comparisons stop four subbands
// below the top.
constexpr int kFaadTopCut = 4;

// ---------------------------------------------------------------------------
// Decoder matrix

struct MatrixCase {
    int row;   // tuning row, -1 for the 5.1 cases
    int rate;  // input rate
    int channels;
    int bitrateIndex;
    int header;  // 1 ADTS, 0 raw
};

std::string matrixName(const MatrixCase& c) {
    return (c.row >= 0 ? "row" + std::to_string(c.row) : std::string("surround")) + "_" + std::to_string(c.rate) +
           "Hz_" + std::to_string(c.channels) + "ch_" + std::to_string(bitrateOfIndex(c.bitrateIndex)) + "bps" +
           (c.header ? "_adts" : "_raw");
}

// One case per tuning row: the row's lowest or highest table bit rate
// (alternating), ADTS or raw (alternating in pairs of rows, so each of mono
// and stereo meets both ends and both framings); and 5.1 at 48000 Hz at both
// ends of its accepted range.
std::vector<MatrixCase> matrix() {
    std::vector<MatrixCase> cases;
    for (int row = 0; row < SBR_TUNING_ROWS; ++row) {
        const SbrTuningRow& t = SbrTuningTable[row];
        const int rate = 2 * t.coreRate;
        const int header = (row / 2) % 2 == 0 ? 1 : 0;
        std::vector<int> inRow;
        for (int i : acceptedBitrateIndices(heSettings(t.channels, 1, 1, header), rate)) {
            const int br = bitrateOfIndex(i);
            if (br >= t.bitRateFrom && br < t.bitRateTo && findSbrTuningRow(br, t.channels, t.coreRate) == row)
                inRow.push_back(i);
        }
        if (inRow.empty()) continue;  // the row test below reports this
        cases.push_back({row, rate, t.channels, row % 2 ? inRow.back() : inRow.front(), header});
    }
    const auto surround = acceptedBitrateIndices(heSettings(6, 1, 1, 1), 48000);
    if (!surround.empty()) {
        cases.push_back({-1, 48000, 6, surround.front(), 0});
        cases.push_back({-1, 48000, 6, surround.back(), 1});
    }
    return cases;
}

TEST(HeDecoderMatrixCover, EveryTuningRowHasACase) {
    std::vector<bool> seen(SBR_TUNING_ROWS, false);
    for (const auto& c : matrix())
        if (c.row >= 0) seen[c.row] = true;
    for (int row = 0; row < SBR_TUNING_ROWS; ++row) EXPECT_TRUE(seen[row]) << "row " << row;
}

// White noise: every SBR band's decoded power follows the input's. Measured
// over all cases and both decoders (one second, 553 bands each): -1.8 .. +0.3
// dB per low-resolution band; the decoders come out about 0.9 dB low on
// average. The window is the measured range widened by 0.7 dB, half an
// envelope step (1.5 dB): envelope values one step too high, or energies off
// by a factor two either way, push bands outside it.
constexpr double kNoiseBandLowDb = -2.5;
constexpr double kNoiseBandHighDb = 1.0;

class HeDecoderMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(HeDecoderMatrix, DecodersRecogniseSbrAndRestoreEveryBand) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const MatrixCase c = GetParam();
    const int frames = c.rate;  // one second
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * c.channels);
    for (int ch = 0; ch < c.channels; ++ch) {
        // A level per channel, so that a channel mix-up shows.
        const auto n = noisePcm(1, frames, 9000.0 - 1000.0 * ch, 11 + ch + c.row);
        for (int i = 0; i < frames; ++i) pcm[static_cast<size_t>(i) * c.channels + ch] = n[i];
    }
    const AacSettings s = heSettings(c.channels, c.bitrateIndex, 1, c.header);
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

    DecodedPair d = decodeWithBoth(*e.stream, s, c.rate);
    ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
    ASSERT_TRUE(d.faad.ok) << d.faad.error;
    EXPECT_EQ(d.avcodec.sampleRate, c.rate);
    EXPECT_EQ(d.faad.sampleRate, c.rate);
    EXPECT_EQ(d.avcodec.profile, kAvProfileHe);
    EXPECT_TRUE(d.faad.sbr);
    EXPECT_FALSE(d.faad.ps);
    EXPECT_EQ(d.avcodec.framesDecoded, static_cast<int>(expectedFrames));
    EXPECT_EQ(d.faad.framesDecoded, static_cast<int>(expectedFrames) - 1);
    for (DecodedAudio* a : {&d.avcodec, &d.faad}) {
        if (c.channels == 1 && a->channels == 2) {
            // Mono HE-AAC plays as two identical channels (room for implicit
            // parametric stereo).
            for (size_t i = 0; i + 1 < a->samples.size(); i += 2) ASSERT_EQ(a->samples[i], a->samples[i + 1]) << i;
        } else {
            ASSERT_EQ(a->channels, c.channels);
        }
    }
    EXPECT_EQ(d.avcodec.samples.size(), expectedFrames * 2048 * d.avcodec.channels);

    const size_t from = 2048, count = static_cast<size_t>(frames) - 3 * 2048;
    for (int ch = 0; ch < c.channels; ++ch) {
        const SbrBands bands = sbrBandsOf(s, c.rate, ch);
        if (c.channels == 6 && ch == 3) {
            EXPECT_TRUE(bands.low.empty()) << "the LFE channel carries no SBR";
            continue;
        }
        ASSERT_GE(bands.low.size(), 2u) << "channel " << ch;
        const auto in = channelOf(pcm, c.channels, ch);
        const auto av = bandErrorsDb(in, channelOf(d.avcodec.samples, d.avcodec.channels, ch), kAvcodecDelay[1], c.rate,
                                     bands.low, 0, from, count);
        const auto fa = bandErrorsDb(in, channelOf(d.faad.samples, d.faad.channels, ch), kFaadDelay[1], c.rate,
                                     bands.low, kFaadTopCut, from, count);
        if (printFigures())
            std::printf("figures %s ch%d avcodec%s | faad2%s\n", matrixName(c).c_str(), ch, joinDb(av).c_str(),
                        joinDb(fa).c_str());
        for (size_t b = 0; b < av.size(); ++b) {
            EXPECT_GE(av[b], kNoiseBandLowDb) << "libavcodec, channel " << ch << ", band " << b;
            EXPECT_LE(av[b], kNoiseBandHighDb) << "libavcodec, channel " << ch << ", band " << b;
        }
        for (size_t b = 0; b < fa.size(); ++b) {
            EXPECT_GE(fa[b], kNoiseBandLowDb) << "faad2, channel " << ch << ", band " << b;
            EXPECT_LE(fa[b], kNoiseBandHighDb) << "faad2, channel " << ch << ", band " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HeDecoderMatrix, ::testing::ValuesIn(matrix()),
                         [](const auto& info) { return matrixName(info.param); });

// ---------------------------------------------------------------------------
// High band of shaped noise and real recordings

// Noise with a power spectrum falling by `dbPerOctave` above 200 Hz, scaled to
// an RMS of `rms`; one channel.
std::vector<double> tiltedNoise(int rate, int frames, double dbPerOctave, double rms, uint32_t seed) {
    const auto white = noisePcm(1, frames, 10000.0, seed);
    size_t n = 1;
    while (n < static_cast<size_t>(frames)) n <<= 1;
    std::vector<std::complex<double>> buf(n);
    for (int i = 0; i < frames; ++i) buf[i] = white[i];
    fft(buf, false);
    for (size_t k = 0; k < n; ++k) {
        const double hz = static_cast<double>(std::min(k, n - k)) * rate / static_cast<double>(n);
        const double octaves = std::log2(std::max(hz, 200.0) / 200.0);
        buf[k] *= std::pow(10.0, -dbPerOctave * octaves / 20.0);
    }
    fft(buf, true);
    std::vector<double> out(static_cast<size_t>(frames));
    double e = 0;
    for (int i = 0; i < frames; ++i) {
        out[i] = buf[i].real();
        e += out[i] * out[i];
    }
    const double g = rms / std::sqrt(e / frames);
    for (auto& v : out) v *= g;
    return out;
}

struct HighBandCase {
    const char* name;
    const char* corpusItem;  // nullptr: tilted noise
    double start;            // seconds into the recording
    int rate;                // noise only
    int channels;            // noise only
    int bitrateIndex;
    friend std::ostream& operator<<(std::ostream& os, const HighBandCase& c) { return os << c.name; }
};

// Per SBR low-resolution band, decoded against input power. Real recordings
// carry tones, attacks and level changes that one envelope value per band
// and envelope can only average; measured over these items: -3.0 .. +0.9 dB.
// The window is the measured spread plus half an envelope step; band values
// sent in the wrong order push bands outside it. Tilted noise uses the noise
// window above.
constexpr double kRecordingBandDb = 3.75;

class HeHighBand : public ::testing::TestWithParam<HighBandCase> {};

TEST_P(HeHighBand, DecodedBandEnergiesFollowTheInput) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const HighBandCase c = GetParam();
    int rate = c.rate, channels = c.channels;
    std::vector<int16_t> pcm;
    if (c.corpusItem != nullptr) {
        const CorpusExcerpt ex = readCorpusExcerpt(c.corpusItem, c.start, 3.0);
        AACOUT_REQUIRE(ex.ok, std::string("the excerpt of ") + c.corpusItem + " (libsndfile)");
        rate = ex.sampleRate;
        channels = ex.channels;
        pcm = ex.pcm;
    } else {
        const int frames = 2 * rate;
        pcm.resize(static_cast<size_t>(frames) * channels);
        for (int ch = 0; ch < channels; ++ch) {
            const auto x = tiltedNoise(rate, frames, 3.0, 3000.0, 5 + ch);
            for (int i = 0; i < frames; ++i)
                pcm[static_cast<size_t>(i) * channels + ch] = static_cast<int16_t>(std::lround(x[i]));
        }
    }
    const int frames = static_cast<int>(pcm.size()) / channels;
    const AacSettings s = heSettings(channels, c.bitrateIndex, 1, 1);
    const Encoded e = encodePcm(s, rate, pcm);
    ASSERT_TRUE(e.created);
    const DecodedPair d = decodeWithBoth(*e.stream, s, rate);
    ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
    ASSERT_TRUE(d.faad.ok) << d.faad.error;
    const size_t from = 2048, count = static_cast<size_t>(frames) - 3 * 2048;
    for (int ch = 0; ch < channels; ++ch) {
        const SbrBands bands = sbrBandsOf(s, rate, ch);
        ASSERT_GE(bands.low.size(), 2u);
        const auto in = channelOf(pcm, channels, ch);
        const auto av = bandErrorsDb(in, channelOf(d.avcodec.samples, d.avcodec.channels, ch), kAvcodecDelay[1], rate,
                                     bands.low, 0, from, count);
        const auto fa = bandErrorsDb(in, channelOf(d.faad.samples, d.faad.channels, ch), kFaadDelay[1], rate, bands.low,
                                     kFaadTopCut, from, count);
        if (printFigures())
            std::printf("figures %s ch%d avcodec%s | faad2%s\n", c.name, ch, joinDb(av).c_str(), joinDb(fa).c_str());
        const double low = c.corpusItem != nullptr ? -kRecordingBandDb : kNoiseBandLowDb;
        const double high = c.corpusItem != nullptr ? kRecordingBandDb : kNoiseBandHighDb;
        for (const auto* errors : {&av, &fa})
            for (size_t b = 0; b < errors->size(); ++b) {
                EXPECT_GE((*errors)[b], low)
                    << (errors == &av ? "libavcodec" : "faad2") << ", channel " << ch << ", band " << b;
                EXPECT_LE((*errors)[b], high)
                    << (errors == &av ? "libavcodec" : "faad2") << ", channel " << ch << ", band " << b;
            }
        // The core band below the crossover is not the SBR's business, but a
        // gross level error there would void the comparison above.
        const std::vector<int> core = {2, bands.low.front()};
        const auto coreAv = bandErrorsDb(in, channelOf(d.avcodec.samples, d.avcodec.channels, ch), kAvcodecDelay[1],
                                         rate, core, 0, from, count);
        EXPECT_NEAR(coreAv[0], 0.0, 1.0) << "core band, channel " << ch;
    }
}

const HighBandCase kHighBandCases[] = {
    {"noise_44100Hz_mono_32k", nullptr, 0, 44100, 1, 11},
    {"noise_48000Hz_stereo_96k", nullptr, 0, 48000, 2, 17},
    {"noise_22050Hz_stereo_32k", nullptr, 0, 22050, 2, 11},
    {"strings_44100Hz_stereo_64k", "dv06_strings_wide.flac", 2.0, 0, 0, 15},
    {"speech_48000Hz_mono_32k", "dv01_speech_female_male.flac", 1.0, 0, 0, 11},
    {"pop_32000Hz_stereo_64k", "dv05_pop_loud_32k.flac", 2.0, 0, 0, 15},
};

INSTANTIATE_TEST_SUITE_P(Signals, HeHighBand, ::testing::ValuesIn(kHighBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Time alignment

struct DelayCase {
    int heAacType;
    int rate;
    int channels;
    int bitrateIndex;
};

// Input sample 0 appears at output sample kAvcodecDelay / kFaadDelay, the same
// at the start and at the end of the stream, for every mode. Measured by
// cross-correlation of the core band (below the SBR range).
TEST(HeTimeAlignment, DecoderDelaysAreConstant) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const DelayCase cases[] = {{0, 44100, 2, 19}, {0, 16000, 1, 9},  {1, 44100, 1, 11}, {1, 22050, 2, 11},
                               {1, 48000, 2, 15}, {2, 44100, 2, 11}, {2, 24000, 2, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE("heAacType " + std::to_string(c.heAacType) + ", " + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.channels) + " ch");
        const int frames = 2 * c.rate;
        // Identical channels: the HE v2 downmix then equals the input.
        const auto mono = noisePcm(1, frames, 8000, 21);
        std::vector<int16_t> pcm(static_cast<size_t>(frames) * c.channels);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch) pcm[static_cast<size_t>(i) * c.channels + ch] = mono[i];
        AacSettings s = heSettings(c.channels, c.bitrateIndex, c.heAacType, 1);
        const Encoded e = encodePcm(s, c.rate, pcm);
        ASSERT_TRUE(e.created);
        const DecodedPair d = decodeWithBoth(*e.stream, s, c.rate);
        ASSERT_TRUE(d.avcodec.ok && d.faad.ok);
        double topHz = c.rate * 0.2;
        if (c.heAacType != 0) topHz = sbrBandsOf(s, c.rate, 0).low.front() * c.rate / 128.0 * 0.9;
        const auto in = bandPass(channelOf(pcm, c.channels, 0), c.rate, 100.0, topHz);
        const size_t half = static_cast<size_t>(frames) / 2 - 4096;
        const int expected[2] = {kAvcodecDelay[c.heAacType], kFaadDelay[c.heAacType]};
        const DecodedAudio* dec[2] = {&d.avcodec, &d.faad};
        for (int k = 0; k < 2; ++k) {
            const auto out = bandPass(channelOf(dec[k]->samples, dec[k]->channels, 0), c.rate, 100.0, topHz);
            for (size_t from : {size_t{2048}, static_cast<size_t>(frames) / 2}) {
                const int lag = bestLag(in, out, from, half, 6000);
                EXPECT_EQ(lag, expected[k]) << (k ? "faad2" : "libavcodec") << " from " << from;
                const double r = correlationAt(in, out, from, half, expected[k]);
                if (printFigures())
                    std::printf("figures delay type%d %d %s from %zu: lag %d corr %.3f\n", c.heAacType, c.rate,
                                k ? "faad2" : "libavcodec", from, lag, r);
                // The coding noise of white noise at these rates leaves 0.83 ..
                // 0.99; a lag that is not the signal's would give about 0.
                EXPECT_GT(r, 0.75) << (k ? "faad2" : "libavcodec");
            }
        }
    }
}

// First block of `block` samples at or after `from` whose power exceeds
// `level`; -1 if none before `to`.
int firstAbove(const std::vector<double>& p, size_t from, size_t to, double level) {
    for (size_t i = from; i < to && i < p.size(); ++i)
        if (p[i] > level) return static_cast<int>(i);
    return -1;
}

// Noise bursts (150 ms on, 250 ms at -40 dB): the onset of every burst in the
// SBR range of the decoded signal comes within kOnsetSlack samples of the
// input's onset (after the constant decoder delay), as it does in the core
// band. An SBR envelope starts on a border of 2 QMF slots (128 samples), and
// the decoders ramp the first short envelope of an attack; measured onset
// offsets: core -64..0, SBR 0..64 samples (64-sample blocks, -10 dB of the
// burst level), with every frame grid starting where the previous one ended
// (a grid that started two slots after it left those slots unadjusted and
// the onset up to 320 samples late). The slack is one block beyond that; a
// grid gap, a grid or delay line off by a frame (2048) or by the
// down-sampler delay (550) fails. tests/e2e/sbr_onset_test.cpp measures
// onsets at every slot of the frame and on castanets-like hits.
constexpr int kOnsetSlack = 128;

TEST(HeTimeAlignment, SbrBandStartsWithTheCore) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const DelayCase cases[] = {{1, 44100, 1, 11}, {1, 48000, 2, 15}, {1, 16000, 1, 5}, {2, 44100, 2, 11}};
    constexpr size_t B = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE("heAacType " + std::to_string(c.heAacType) + ", " + std::to_string(c.rate) + " Hz");
        const int frames = 2 * c.rate;
        const int on = c.rate * 15 / 100, period = c.rate * 4 / 10, phase = c.rate / 10;
        const auto noise = noisePcm(1, frames, 8000, 9);
        std::vector<int16_t> pcm(static_cast<size_t>(frames) * c.channels);
        std::vector<int> starts;
        for (int i = 0; i < frames; ++i) {
            const int ph = (i + phase) % period;
            if (ph == 0) starts.push_back(i);
            const int16_t v = ph < on ? noise[i] : static_cast<int16_t>(noise[i] / 100);
            for (int ch = 0; ch < c.channels; ++ch) pcm[static_cast<size_t>(i) * c.channels + ch] = v;
        }
        const AacSettings s = heSettings(c.channels, c.bitrateIndex, c.heAacType, 1);
        const Encoded e = encodePcm(s, c.rate, pcm);
        ASSERT_TRUE(e.created);
        const DecodedPair d = decodeWithBoth(*e.stream, s, c.rate);
        ASSERT_TRUE(d.avcodec.ok && d.faad.ok);
        const SbrBands bands = sbrBandsOf(s, c.rate, 0);
        const double xover = bands.low.front() * c.rate / 128.0, top = bands.low.back() * c.rate / 128.0;
        const auto in = channelOf(pcm, c.channels, 0);
        const std::vector<double> inBand[2] = {blockPower(bandPass(in, c.rate, 200.0, 0.9 * xover), B),
                                               blockPower(bandPass(in, c.rate, 1.05 * xover, 0.95 * top), B)};
        const DecodedAudio* dec[2] = {&d.avcodec, &d.faad};
        for (int k = 0; k < 2; ++k) {
            const int delay = k == 0 ? kAvcodecDelay[c.heAacType] : kFaadDelay[c.heAacType];
            auto y = channelOf(dec[k]->samples, dec[k]->channels, 0);
            y.erase(y.begin(), y.begin() + delay);
            const std::vector<double> outBand[2] = {blockPower(bandPass(y, c.rate, 200.0, 0.9 * xover), B),
                                                    blockPower(bandPass(y, c.rate, 1.05 * xover, 0.95 * top), B)};
            for (int start : starts) {
                if (start < c.rate / 4 || start + on > frames - 4096) continue;
                const size_t b0 = static_cast<size_t>(start - period / 4) / B,
                             b1 = static_cast<size_t>(start + on / 2) / B;
                const size_t mid0 = static_cast<size_t>(start + on / 3) / B,
                             mid1 = static_cast<size_t>(start + 2 * on / 3) / B;
                for (int band = 0; band < 2; ++band) {
                    double inLevel = 0, outLevel = 0;
                    for (size_t i = mid0; i < mid1; ++i) {
                        inLevel += inBand[band][i];
                        outLevel += outBand[band][i];
                    }
                    const int a = firstAbove(inBand[band], b0, b1, 0.1 * inLevel / (mid1 - mid0));
                    const int b = firstAbove(outBand[band], b0, b1, 0.1 * outLevel / (mid1 - mid0));
                    ASSERT_GE(a, 0);
                    ASSERT_GE(b, 0) << "no onset in the decoded " << (band ? "SBR" : "core") << " band";
                    const int offset = (b - a) * static_cast<int>(B);
                    if (printFigures())
                        std::printf("figures onset type%d %d %s %s burst %d: %d\n", c.heAacType, c.rate,
                                    k ? "faad2" : "libavcodec", band ? "sbr" : "core", start, offset);
                    EXPECT_LE(std::abs(offset), kOnsetSlack)
                        << (k ? "faad2 " : "libavcodec ") << (band ? "SBR" : "core") << " band, burst at " << start;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Coupled channel pair: level difference in the SBR range

struct PanCase {
    int rate;
    int bitrateIndex;
    double rightGain;  // right = left * rightGain
};

// The level of a coupled pair is sent as the channels' mean and a balance in
// steps of 3 dB on a grid of 0, 3, 6, 12 and 18 dB. The chosen pans sit inside
// a grid cell (6.4 dB -> 6, 12.4 dB -> 12, 0 dB); measured decoded-minus-input
// differences per SBR band: -0.45 .. +0.5 dB (both decoders). A balance start
// value coded other than the decoders read it (not shifted to their centre,
// not halved) moves the difference of every band by several dB.
constexpr double kBalanceDb = 1.5;

TEST(HeCoupling, PannedSourceKeepsItsLevelDifferenceInTheSbrRange) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const PanCase cases[] = {
        {44100, 15, 0.48}, {44100, 15, 1.0 / 0.48}, {48000, 17, 0.24}, {22050, 11, 1.0}, {32000, 13, 1.0 / 0.24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, right gain " + std::to_string(c.rightGain));
        const int frames = 2 * c.rate;
        const double leftGain = c.rightGain > 1.0 ? 1.0 / c.rightGain : 1.0;
        const double rightGain = c.rightGain > 1.0 ? 1.0 : c.rightGain;
        const auto n = noisePcm(1, frames, 12000, 17);
        std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            pcm[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(n[i] * leftGain));
            pcm[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(std::lround(n[i] * rightGain));
        }
        const AacSettings s = heSettings(2, c.bitrateIndex, 1, 1);
        const Encoded e = encodePcm(s, c.rate, pcm);
        ASSERT_TRUE(e.created);
        // The pair is coded as level and balance in (nearly) every frame.
        const auto flags = sbrCouplingFlags(*e.stream, s, c.rate);
        ASSERT_EQ(flags.size(), e.stream->frames.size());
        int coupled = 0;
        for (int f : flags) coupled += f == 1;
        EXPECT_GE(coupled, static_cast<int>(flags.size()) * 8 / 10) << "coupled frames";

        const DecodedPair d = decodeWithBoth(*e.stream, s, c.rate);
        ASSERT_TRUE(d.avcodec.ok) << d.avcodec.error;
        ASSERT_TRUE(d.faad.ok) << d.faad.error;
        const SbrBands bands = sbrBandsOf(s, c.rate, 0);
        std::vector<double> edges;
        for (int b : bands.low) edges.push_back(b * c.rate / 128.0);
        const size_t from = 2048, count = static_cast<size_t>(frames) - 3 * 2048;
        const auto inL = bandPowers(channelOf(pcm, 2, 0), from, count, c.rate, edges);
        const auto inR = bandPowers(channelOf(pcm, 2, 1), from, count, c.rate, edges);
        const DecodedAudio* dec[2] = {&d.avcodec, &d.faad};
        for (int k = 0; k < 2; ++k) {
            const int delay = k == 0 ? kAvcodecDelay[1] : kFaadDelay[1];
            const auto outL = bandPowers(channelOf(dec[k]->samples, 2, 0), from + delay, count, c.rate, edges);
            const auto outR = bandPowers(channelOf(dec[k]->samples, 2, 1), from + delay, count, c.rate, edges);
            std::vector<double> diff;
            for (size_t b = 0; b < inL.size(); ++b)
                diff.push_back(powerDb(outL[b] / outR[b]) - powerDb(inL[b] / inR[b]));
            if (printFigures())
                std::printf("figures balance %d gain %.3f %s coupled %d/%zu:%s\n", c.rate, c.rightGain,
                            k ? "faad2" : "libavcodec", coupled, flags.size(), joinDb(diff).c_str());
            for (size_t b = 0; b < diff.size(); ++b)
                EXPECT_NEAR(diff[b], 0.0, kBalanceDb) << (k ? "faad2" : "libavcodec") << ", band " << b;
        }
    }
}

}  // namespace
}  // namespace aacout::test
