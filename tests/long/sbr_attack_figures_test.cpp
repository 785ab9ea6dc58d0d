// Figures of the SBR band around attacks, for the notes of the attack work
// (run with AACOUT_TEST_FIGURES=1; the items of the shared corpus that are
// not beside the repository are left out):
// - per item and mode, decoded by libavcodec: the 9-15 kHz energy before the
//   hits and at them and the 2-7 kHz energy before them (medians over the hits
//   of every channel, support/attack_energy.h), a band-energy error (mean
//   absolute dB difference of 256-sample blocks in 9-15 kHz and in 2-7 kHz),
//   the sbr_grid() bits and the SBR payload bits per frame and the share of
//   coupled channel-pair payloads;
// - hit by hit, on the generated castanets and on the djembe item at HE-AAC
//   48 kbit/s: where the attack lands in the encoder's 32-row time line, the
//   first slot of its rise (the detector's rule), the border the grid puts at
//   it, the grid and the envelope that holds the slots before the attack.
// The checks only ask that every stream decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/encoder.h"
#include "support/aac_reader.h"
#include "support/attack_energy.h"
#include "support/attack_signals.h"
#include "support/corpus.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/require.h"
#include "support/sbr_grid_reader.h"
#include "support/signals.h"
#include "support/spectrum.h"

namespace aacout::test {
namespace {

bool printFigures() {
    return std::getenv("AACOUT_TEST_FIGURES") != nullptr;
}

// Mean absolute dB difference of the blocks of 256 samples whose input power
// lies 20 dB above the LSB floor.
double bandError(const std::vector<double>& in, const std::vector<double>& out, int rate, double lo, double hi) {
    const auto a = blockPower(smoothBandPass(in, rate, lo, hi, 1000.0), 256);
    const auto b = blockPower(smoothBandPass(out, rate, lo, hi, 1000.0), 256);
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] < 100.0) continue;
        sum += std::fabs(10.0 * std::log10((b[i] + 1.0) / (a[i] + 1.0)));
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

int gridBits(const DecodedSbrGrid& g) {
    if (g.frameClass == 0) return 5;
    const int n = g.numEnv;
    const int pointer = static_cast<int>(std::ceil(std::log2(n + 1.0)));
    return (g.frameClass == 3 ? 10 : 6) + 2 * (n - 1) + pointer + n;
}

struct StreamBits {
    double gridBits = 0.0, payloadBits = 0.0, coupled = 0.0;
};

StreamBits streamBits(const TestStream& stream) {
    StreamBits s;
    const SbrStreamGrids grids = readSbrGrids(stream.bytes());
    int frames = 0, pairs = 0, coupled = 0;
    for (const auto& f : grids.frames) {
        ++frames;
        for (const auto& el : f) {
            for (const auto& g : el.grids) s.gridBits += gridBits(g);
            if (el.pair) {
                ++pairs;
                coupled += el.coupled ? 1 : 0;
            }
        }
    }
    for (const auto& frame : stream.frames) {
        const ParsedFrame p = parseAdtsFrame(frame);
        for (const auto& el : p.elements)
            if (el.id == ID_FIL && el.extensionType == 13)
                s.payloadBits += 8.0 * static_cast<double>(el.payload.size());
    }
    if (frames > 0) {
        s.gridBits /= frames;
        s.payloadBits /= frames;
    }
    s.coupled = pairs > 0 ? static_cast<double>(coupled) / pairs : 0.0;
    return s;
}

struct Mode {
    const char* name;
    int heAacType, bitrateIndex;
};

constexpr Mode kHe48 = {"HE 48k", 1, 13};
constexpr Mode kHev2 = {"HE v2 32k", 2, 11};
constexpr Mode kLc128 = {"LC 128k", 0, 19};

struct Item {
    const char* name;
    const char* file;  // nullptr: the generated castanets
    double seconds;
    std::vector<Mode> modes;
};

TEST(SbrAttackFigures, CorpusTable) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    const Item items[] = {
        {"castanets (generated)", nullptr, 12.0, {kHe48, kHev2, kLc128}},
        {"dv01 speech", "dv01_speech_female_male.flac", 14.0, {kHe48, kLc128}},
        {"dv04 djembe", "dv04_djembe_bells.flac", 9.5, {kHe48, kHev2, kLc128}},
        {"dv05 pop 32k", "dv05_pop_loud_32k.flac", 10.5, {kHe48, kHev2, kLc128}},
        {"dv06 strings", "dv06_strings_wide.flac", 16.4, {kHe48, kHev2}},
        {"dv02 piano", "dv02_piano_quiet.flac", 17.4, {kHe48, kHev2}},
        {"dv03 glockenspiel", "dv03_glockenspiel_phase.flac", 10.4, {kHe48, kHev2}},
    };
    if (printFigures())
        std::printf(
            "figures | item | mode | hits | 9-15k before | at | 2-7k before | err 9-15k | err 2-7k | grid bits/frame "
            "| SBR bits/frame | coupled |\n");
    for (const Item& item : items) {
        std::vector<int16_t> pcm;
        int rate = kAttackRate, channels = 2;
        if (item.file == nullptr) {
            pcm = bothChannels(castanetBursts(static_cast<long>(item.seconds * kAttackRate)));
        } else {
            const CorpusExcerpt ex = readCorpusExcerpt(item.file, 0.0, item.seconds);
            if (!ex.ok) {
                if (printFigures()) std::printf("figures | %s | not available |\n", item.name);
                continue;
            }
            pcm = ex.pcm;
            rate = ex.sampleRate;
            channels = ex.channels;
        }
        for (const Mode& mode : item.modes) {
            const AacSettings s = mode.heAacType == 0 ? lcSettings(channels, mode.bitrateIndex)
                                                      : heSettings(channels, mode.bitrateIndex, mode.heAacType, 1);
            AacSettings checked = s;
            if (aacOutAudioChkSettings(nullptr, &checked, 0, rate, 0) != 0) {
                if (printFigures()) std::printf("figures | %s | %s | not accepted |\n", item.name, mode.name);
                continue;
            }
            const Encoded e = encodePcm(s, rate, pcm);
            ASSERT_TRUE(e.created);
            const DecodedAudio d = decodeAdtsWithAvcodec(e.stream->bytes());
            ASSERT_TRUE(d.ok) << d.error;
            std::vector<double> before, at, coreBefore;
            double errHigh = 0.0, errCore = 0.0;
            for (int c = 0; c < channels; ++c) {
                const std::vector<double> in = channelOf(pcm, channels, c);
                std::vector<double> out = channelOf(d.samples, d.channels, c);
                out.erase(out.begin(), out.begin() + std::min<size_t>(kAvcodecDelay[mode.heAacType], out.size()));
                out.resize(in.size(), 0.0);
                const auto ih = attackBlocks(smoothBandPass(in, rate, 9000.0, 15000.0, 1000.0));
                const auto oh = attackBlocks(smoothBandPass(out, rate, 9000.0, 15000.0, 1000.0));
                const auto ic = attackBlocks(smoothBandPass(in, rate, 2000.0, 7000.0, 1000.0));
                const auto oc = attackBlocks(smoothBandPass(out, rate, 2000.0, 7000.0, 1000.0));
                const auto hits = findAttackBlocks(ih);
                for (const AttackEnergy& a : attackEnergies(ih, oh, hits)) {
                    before.push_back(a.beforeDb);
                    at.push_back(a.atDb);
                }
                for (const AttackEnergy& a : attackEnergies(ic, oc, hits)) coreBefore.push_back(a.beforeDb);
                errHigh += bandError(in, out, rate, 9000.0, 15000.0) / channels;
                errCore += bandError(in, out, rate, 2000.0, 7000.0) / channels;
            }
            const StreamBits bits = mode.heAacType == 0 ? StreamBits{} : streamBits(*e.stream);
            if (printFigures())
                std::printf("figures | %s | %s | %zu | %+.1f | %+.1f | %+.1f | %.2f | %.2f | %.1f | %.1f | %.0f%% |\n",
                            item.name, mode.name, before.size(), medianOf(before), medianOf(at), medianOf(coreBefore),
                            errHigh, errCore, bits.gridBits, bits.payloadBits, 100.0 * bits.coupled);
        }
    }
}

// Grid state after each call of one channel: class, borders, the stored
// transient positions and the detector's slot sums of the 32 rows.
struct CallGrid {
    int frameClass = 0;
    std::vector<int> borders;
    std::vector<int> positions;
    std::vector<double> sums;
};

std::vector<CallGrid> traceGrids(const AacSettings& s, int rate, const std::vector<int16_t>& pcm, int channels) {
    std::vector<CallGrid> calls;
    TestStream stream;
    AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, rate);
    if (enc == nullptr) return calls;
    aacOutAudioInit(enc, stream.stream());
    const std::vector<uint8_t> bytes = toBytes(pcm);
    const size_t piece = 2048u * 2u * static_cast<size_t>(channels);
    for (size_t pos = 0; pos < bytes.size(); pos += piece) {
        aacOutAudioPutBytes(enc, bytes.data() + pos, static_cast<uint32_t>(std::min(piece, bytes.size() - pos)));
        const SbrGridState& g = enc->sbr[0].grid;
        CallGrid c;
        c.frameClass = g.values.frameClass;
        for (int i = 0; i <= g.frame.numEnv; ++i) c.borders.push_back(g.frame.borders[i]);
        for (int i = 0; i < SBR_MAX_TRANSIENTS; ++i) c.positions.push_back(g.transient.positions[i]);
        for (int j = 0; j < SBR_ENERGY_SLOTS; ++j) {
            double sum = 1.0;
            for (int k = SBR_TRANSIENT_START_BAND; k < 64; ++k) sum += g.energy[j][k];
            c.sums.push_back(sum);
        }
        calls.push_back(c);
    }
    aacOutAudioDone(enc, 0);
    aacOutAudioFree(enc);
    return calls;
}

std::string joined(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

// Row of the 32-row time line of call c (rows 16..31: the QMF frame analysed
// in call c) where an impulse at input sample `sample` has its energy
// centroid, as a global row 16 * c + (row - 16), fractional.
double impulseRow(const AacSettings& s, int rate, int channels, long sample) {
    std::vector<int16_t> pcm(static_cast<size_t>(sample + 4 * 2048) * channels, 0);
    for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(sample) * channels + c] = 30000;
    const auto calls = traceGrids(s, rate, pcm, channels);
    double sum = 0.0, weighted = 0.0;
    for (size_t c = 0; c < calls.size(); ++c)
        for (int j = 16; j < 32; ++j) {
            const double e = calls[c].sums[j] - 1.0;
            sum += e;
            weighted += e * (16.0 * static_cast<double>(c) + (j - 16));
        }
    return weighted / sum;
}

TEST(SbrAttackFigures, HitTable) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    const AacSettings s = heSettings(2, 13, 1, 1);
    const int rate = kAttackRate;
    // Rows of the time line: an impulse at sample 20000 calibrates them.
    const double offset = impulseRow(s, rate, 2, 20000) - 20000.0 / 128.0;
    struct Source {
        const char* name;
        std::vector<int16_t> pcm;
        std::vector<long> onsets;
    };
    std::vector<Source> sources;
    {
        Source c{"castanets", {}, {}};
        c.pcm = bothChannels(castanetBursts(12L * rate, &c.onsets));
        sources.push_back(c);
    }
    const CorpusExcerpt dv04 = readCorpusExcerpt("dv04_djembe_bells.flac", 1.0, 3.0);
    if (dv04.ok && dv04.sampleRate == rate && dv04.channels == 2) {
        Source d{"dv04", dv04.pcm, {}};
        const auto blocks = attackBlocks(smoothBandPass(channelOf(dv04.pcm, 2, 0), rate, 9000.0, 15000.0, 1000.0));
        for (long b : findAttackBlocks(blocks)) d.onsets.push_back(b * kAttackBlock);
        sources.push_back(d);
    }
    if (printFigures())
        std::printf(
            "hits | item | onset | attack row (frame:row) | first rise | stored | frame grid | envelope before |\n");
    for (const Source& src : sources) {
        const auto calls = traceGrids(s, rate, src.pcm, 2);
        ASSERT_FALSE(calls.empty());
        int shown = 0;
        for (long onset : src.onsets) {
            if (shown++ >= 10) break;
            const double row = static_cast<double>(onset) / 128.0 + offset;  // global row
            const long frame = static_cast<long>(std::floor(row / 16.0));    // the SBR frame of stream frame `frame`
            const size_t call = static_cast<size_t>(frame + 1);              // whose rows 0..15 it is
            if (call >= calls.size()) break;
            const CallGrid& g = calls[call];
            const double local = row - 16.0 * static_cast<double>(frame);
            // The detector's rule on the rows (slot before above 1e7, tenfold rise).
            int rise = -1;
            for (int j = std::max(1, static_cast<int>(local) - 4); j < 20 && j < static_cast<int>(local) + 3; ++j)
                if (g.sums[j] > 10.0 * g.sums[j - 1] && g.sums[j - 1] > 1e7) {
                    rise = j;
                    break;
                }
            // The envelope that ends at the stored transient's border, or (no
            // such border) the one that holds the slot before the attack row.
            size_t end = 0;
            for (size_t i = 1; i < g.borders.size(); ++i)
                if (g.borders[i] == g.positions[0]) end = i;
            for (size_t i = 1; i < g.borders.size() && end == 0; ++i)
                if (g.borders[i] >= local - 0.5 || i + 1 == g.borders.size()) end = i;
            const std::string before =
                "[" + std::to_string(g.borders[end - 1]) + ", " + std::to_string(g.borders[end]) + ")";
            if (printFigures())
                std::printf("hits | %s | %ld | %ld:%.1f | %d | %d | class %d: %s | %s |\n", src.name, onset, frame,
                            local, rise, g.positions[0], g.frameClass, joined(g.borders).c_str(), before.c_str());
        }
    }
}

}  // namespace
}  // namespace aacout::test
