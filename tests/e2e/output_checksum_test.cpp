// Checksums of the encoder's output for fixed inputs: any change of output
// bits shows up here. A deliberate change updates the table (run with
// AACOUT_PRINT_CHECKSUMS=1 to print the new values). The values hold for
// x86-64 builds; other targets may round libm results differently.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/encoder.h"
#include "support/encode.h"
#include "support/kernel_sets.h"

namespace aacout::test {
namespace {

// A test signal built from integer arithmetic only (no libm in the input):
// a slow triangle sweep, pseudo-random noise bursts and isolated clicks,
// different in each channel.
std::vector<int16_t> fixedSignal(int channels, int frames) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    uint32_t lcg = 12345;
    for (int c = 0; c < channels; ++c) {
        int32_t phase = 0, step = 40 + 25 * c;
        for (int i = 0; i < frames; ++i) {
            lcg = lcg * 1664525u + 1013904223u;
            phase = (phase + step + (i >> 9)) & 0xFFFF;
            int32_t tri = phase < 0x8000 ? phase - 0x4000 : 0xC000 - phase;  // -16384..16384
            int32_t v = tri / 2;
            if ((i / 4096 + c) % 3 == 1) v += static_cast<int32_t>(lcg >> 20) - 2048;  // noise burst
            if (i % 5000 == 2500 + 100 * c) v = 30000;                                 // click
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::max(-32768, std::min(32767, v)));
        }
    }
    return pcm;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

struct Golden {
    const char* name;
    int rate, channels, bitrateIndex, vbr, heAacType, header;
    uint64_t checksum;
};

constexpr Golden kGolden[] = {
    {"lc_stereo_44100_128k", 44100, 2, 19, 0, 0, 1, 0xc077fb26ea305922ull},
    {"lc_mono_44100_64k", 44100, 1, 15, 0, 0, 1, 0xdd25a479f95e01ebull},
    {"lc_51_48000_320k_raw", 48000, 6, 24, 0, 0, 0, 0x8446bd8c58174bafull},
    {"lc_stereo_32000_vbr5", 32000, 2, 20, 5, 0, 1, 0xfcbd0b3392d135b5ull},
    {"lc_mono_8000_16k", 8000, 1, 7, 0, 0, 1, 0xfd674512f1b253e5ull},
    {"he_stereo_44100_48k", 44100, 2, 13, 0, 1, 1, 0xe42b888fc3f02085ull},
    {"he_mono_32000_32k", 32000, 1, 11, 0, 1, 1, 0xcc346f95760f5400ull},
    {"he_51_48000_160k", 48000, 6, 20, 0, 1, 1, 0x1b05767439301313ull},
    {"hev2_stereo_44100_24k", 44100, 2, 9, 0, 2, 1, 0xe11e1ba721b9350full},
    {"hev2_stereo_22050_16k", 22050, 2, 7, 0, 2, 0, 0xe58f1524cd6ec032ull},
};

TEST(OutputChecksum, FixedInputsGiveFixedBytes) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "checksums are recorded for x86-64";
#endif
    const bool print = std::getenv("AACOUT_PRINT_CHECKSUMS") != nullptr;
    for (const Golden& g : kGolden) {
        AacSettings s = lcSettings(g.channels, g.bitrateIndex, g.header, g.vbr);
        s.heAacType = g.heAacType;
        const auto pcm = fixedSignal(g.channels, 40 * 1024 + 333);
        Encoded e = encodePcm(s, g.rate, pcm);
        ASSERT_TRUE(e.created) << g.name;
        const uint64_t sum = fnv1a(e.stream->bytes());
        if (print)
            std::printf("    {\"%s\", ..., 0x%016llxull},\n", g.name, static_cast<unsigned long long>(sum));
        else
            EXPECT_EQ(sum, g.checksum) << g.name << ": output bits changed";
    }
}

// The same bytes from every kernel set this machine runs: each instance is
// created as usual, then its kernel tables are re-filled with the set's before
// the first frame.
TEST(OutputChecksum, EveryKernelSetGivesTheSameBytes) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "checksums are recorded for x86-64";
#endif
    for (const KernelSet& set : kernelSets()) {
        for (const Golden& g : kGolden) {
            AacSettings s = lcSettings(g.channels, g.bitrateIndex, g.header, g.vbr);
            s.heAacType = g.heAacType;
            const auto pcm = fixedSignal(g.channels, 40 * 1024 + 333);
            Encoded e = encodePcm(s, g.rate, pcm, 0, nullptr, [&set](AacEncoder* enc) { enc->kernels = set.kernels; });
            ASSERT_TRUE(e.created) << g.name;
            EXPECT_EQ(fnv1a(e.stream->bytes()), g.checksum) << g.name << " with the " << set.name << " kernels";
        }
    }
}

}  // namespace
}  // namespace aacout::test
