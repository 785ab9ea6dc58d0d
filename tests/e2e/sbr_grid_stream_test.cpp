// SBR frame grids of whole streams on impulsive input (click trains, bursts of
// extremes after silence, random impulses and square bursts) at HE-AAC 48k
// and HE-AAC v2 32k: every sbr_grid() read back from the stream has strictly
// increasing borders inside the frame's time slots, every frame's grid starts
// where the previous frame's ended, and libavcodec decodes the streams
// without a single warning (it drops a frame's SBR data with "Not strictly
// monotone time borders" on a bad grid), faad2 without an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/burst_signals.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/sbr_grid_reader.h"
#include "support/require.h"

namespace aacout::test {
namespace {

struct GridConfig {
    const char* name;
    int heAacType, channels, rate, bitrateIndex;
};

constexpr GridConfig kConfigs[] = {
    {"he48k_mono", 1, 1, 44100, 13},
    {"he48k_stereo", 1, 2, 44100, 13},
    {"he48k_mono_48khz", 1, 1, 48000, 13},
    {"hev2_32k", 2, 2, 44100, 11},
};

// Three seconds of the pattern; in stereo the right channel is the pattern 37
// samples later at half the level, so that the channels' transients differ.
std::vector<int16_t> stereoOf(const std::vector<int16_t>& mono, int channels) {
    if (channels == 1) return mono;
    std::vector<int16_t> pcm(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        pcm[2 * i] = mono[i];
        pcm[2 * i + 1] = i >= 37 ? static_cast<int16_t>(mono[i - 37] / 2) : 0;
    }
    return pcm;
}

struct Encoding {
    AacSettings settings;
    Encoded encoded;
};

Encoding encodeBurst(const GridConfig& c, const BurstSignal& sig) {
    Encoding e{heSettings(c.channels, c.bitrateIndex, c.heAacType, 1), {}};
    e.encoded = encodePcm(e.settings, c.rate, stereoOf(burstPcm(sig, 3 * c.rate), c.channels));
    return e;
}

// Every grid valid on its own, and each channel's grid starting at the slot
// where its previous grid ended (16 slots earlier on the frame's time line).
std::vector<std::string> gridFaults(const SbrStreamGrids& g) {
    std::vector<std::string> faults;
    if (!g.error.empty()) return {g.error};
    std::vector<std::vector<int>> lastEnd;  // per element, per channel
    for (size_t f = 0; f < g.frames.size(); ++f) {
        const auto& elements = g.frames[f];
        if (lastEnd.size() < elements.size()) lastEnd.resize(elements.size());
        for (size_t e = 0; e < elements.size(); ++e) {
            const SbrElementGrids& el = elements[e];
            const int channels = el.pair ? 2 : 1;
            lastEnd[e].resize(channels, 16);
            for (int ch = 0; ch < channels; ++ch) {
                const DecodedSbrGrid& grid = el.grids[el.grids.size() == 1 ? 0 : ch];
                const std::string where = "frame " + std::to_string(f) + " element " + std::to_string(e) + " channel " +
                                          std::to_string(ch) + ": ";
                const std::string problem = gridProblem(grid);
                if (!problem.empty()) faults.push_back(where + problem);
                if (grid.borders.empty()) continue;
                if (grid.borders.front() != lastEnd[e][ch] - 16)
                    faults.push_back(where + "starts at " + std::to_string(grid.borders.front()) +
                                     ", previous grid ended at " + std::to_string(lastEnd[e][ch]));
                lastEnd[e][ch] = grid.borders.back();
            }
        }
    }
    return faults;
}

std::string firstFaults(const std::vector<std::string>& faults) {
    std::string s;
    for (size_t i = 0; i < faults.size() && i < 4; ++i) s += "\n  " + faults[i];
    return s;
}

class SbrGridStream : public ::testing::TestWithParam<GridConfig> {};

TEST_P(SbrGridStream, GridsAreMonotoneAndContinuous) {
    const GridConfig& c = GetParam();
    for (const BurstSignal& sig : burstTable()) {
        SCOPED_TRACE(sig.name);
        const Encoding e = encodeBurst(c, sig);
        ASSERT_TRUE(e.encoded.created);
        ASSERT_EQ(e.encoded.putStatus, 0);
        const auto faults = gridFaults(readSbrGrids(e.encoded.stream->bytes()));
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << firstFaults(faults);
    }
}

TEST_P(SbrGridStream, DecodersAcceptEveryGrid) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const GridConfig& c = GetParam();
    for (const BurstSignal& sig : burstTable()) {
        SCOPED_TRACE(sig.name);
        const Encoding e = encodeBurst(c, sig);
        ASSERT_TRUE(e.encoded.created);
        const DecodedPair d = decodeWithBoth(*e.encoded.stream, e.settings, c.rate);
        EXPECT_EQ(d.avcodec.warnings, 0) << "libavcodec: " << d.avcodec.error;
        EXPECT_TRUE(d.avcodec.ok) << d.avcodec.error;
        EXPECT_EQ(d.avcodec.framesDecoded, static_cast<int>(e.encoded.stream->frames.size()));
        EXPECT_TRUE(d.faad.ok) << "faad2: " << d.faad.error;
        EXPECT_TRUE(d.faad.sbr);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SbrGridStream, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<GridConfig>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aacout::test
