// Encoder creation through aacOutAudioNew: the derived stream configuration
// for representative settings, the messages printed, and the failure paths
// (invalid settings, allocation failures, incomplete host memory services).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/encoder.h"
#include "simd/simd.h"
#include "support/encode.h"
#include "support/kernel_sets.h"
#include "support/test_host.h"

namespace aacout::test {
namespace {

// Frees the encoder when the test scope ends, including when an ASSERT returns early. The null
// check covers a creation that failed. Tests that use a TestHost declare it before the Owned, so
// reverse destruction order releases the encoder while the host that tracks its memory still
// exists.
struct Owned {
    AacEncoder* enc;
    ~Owned() {
        if (enc) aacOutAudioFree(enc);
    }
};

// Every instance runs the fastest kernel set this machine has (the last of
// kernelSets(): AVX where the processor has it, else SSE2 on x86), whatever
// the mode; a scalar-only build runs the scalar references.
TEST(Creation, InstanceRunsTheFastestKernelsOfThisMachine) {
    TestHost host;
    const std::vector<KernelSet> sets = kernelSets();
    for (int32_t heAacType : {0, 1, 2}) {
        AacSettings s;
        aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
        s.heAacType = heAacType;
        s.bitrateIndex = heAacType == 0 ? 19 : 11;
        Owned o{aacOutAudioNew(host.lookup(), &s, 0, 0, 44100)};
        ASSERT_NE(o.enc, nullptr) << heAacType;
        // Compares the whole kernel table byte by byte, so a single entry taken from a slower set
        // is enough to fail.
        EXPECT_EQ(std::memcmp(&o.enc->kernels, &sets.back().kernels, sizeof(Kernels)), 0)
            << "profile " << heAacType << ", expected the " << sets.back().name << " kernels";
    }
#if AACOUT_AVX
    // At least one entry must differ between sets 1 and 2. If the tables were identical, the byte
    // comparison above could not tell which of the two an instance had received.
    if (sets.back().level >= CpuLevel::Avx) {
        ASSERT_GE(sets.size(), 3u);
        EXPECT_NE(sets[2].kernels.downsampler.downsampleFrame, sets[1].kernels.downsampler.downsampleFrame);
    }
#endif
}

TEST(Creation, DefaultPresetAt44100) {
    TestHost host;
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    Owned o{aacOutAudioNew(host.lookup(), &s, 0, 0, 44100)};
    ASSERT_NE(o.enc, nullptr);
    const AacEncoder& e = *o.enc;
    EXPECT_EQ(e.bitrate, 160000);
    EXPECT_EQ(e.coreChannels, 2);
    EXPECT_EQ(e.channelBitrate[0], 80000);
    EXPECT_EQ(e.channelBitrate[1], 80000);
    // Whole bits of each channel's 80000 x 1024 / 44100 = 1857.6; the frame
    // is paid 3715.2 bits, 3716 at most: the buffer keeps 12288 - 3716.
    EXPECT_EQ(e.meanBits[0], 1857);
    EXPECT_EQ(e.meanBits[1], 1857);
    EXPECT_EQ(e.totalMeanBits, 3716);
    EXPECT_EQ(e.reservoirSize, 8572);
    // 1858 is half of the 3716 bits in totalMeanBits.
    EXPECT_EQ(e.shortBlockReserveLimit, 1858);
    EXPECT_EQ(e.bandwidth, 17250);
    // 1536 bytes are 12288 bits, that is 6144 bits for each of the two channels.
    EXPECT_EQ(e.outputBufferSize, 1536);
    EXPECT_EQ(e.headerBitsPerChannel, 28);
    EXPECT_EQ(e.longBandCount, 49);
    // The start table holds one entry more than there are bands: entry 49 is the end of the last
    // band, and so the frame's 1024 lines.
    EXPECT_EQ(e.longBandStart[49], 1024);
    EXPECT_EQ(e.shortBandCount, 14);
    EXPECT_EQ(e.cutoffLineLong, 802);  // ceil(17250 * 2048 / 44100) = ceil(801.09)
    // No frame has been encoded yet, so the counter stands one before frame 0.
    EXPECT_EQ(e.frameCounter, -1);
    ASSERT_EQ(e.layout.elementCount, 1);
    EXPECT_EQ(e.layout.element[0].kind, ID_CPE);
    EXPECT_EQ(e.layout.element[0].firstChannel, 0);
    EXPECT_TRUE(e.layout.isPairSecond(1));
    // The whole list is compared, so the wording, the order and the absence of further messages
    // all count.
    EXPECT_EQ(host.infos(),
              (std::vector<std::string>{"Sample rate: 44100 Hz", "Channels: 2", "Bitrate: 160000 bits/sec",
                                        "High frequency cut-off for channel 1 at 17250 Hz.",
                                        "High frequency cut-off for channel 2 at 17250 Hz."}));
    EXPECT_TRUE(host.errors().empty());
    EXPECT_TRUE(host.warnings().empty());
}

TEST(Creation, MonoAt64000) {
    AacSettings s = lcSettings(1, 15);
    // A null lookup is accepted: creation works without any host services.
    Owned o{aacOutAudioNew(nullptr, &s, 0, 0, 44100)};
    ASSERT_NE(o.enc, nullptr);
    EXPECT_EQ(o.enc->meanBits[0], 1486);  // 64000 x 1024 / 44100 = 1486.1
    EXPECT_EQ(o.enc->bandwidth, 14850);
    ASSERT_EQ(o.enc->layout.elementCount, 1);
    EXPECT_EQ(o.enc->layout.element[0].kind, ID_SCE);
    EXPECT_EQ(o.enc->msEnabled, 0);
}

TEST(Creation, SixChannelsAt48000) {
    AacSettings s = lcSettings(6, 24);
    Owned o{aacOutAudioNew(nullptr, &s, 0, 0, 48000)};
    ASSERT_NE(o.enc, nullptr);
    const AacEncoder& e = *o.enc;
    // The values fit 320000 bit/s shared 5:4:4:4:4:1 and truncated. One part is 320000 / 22 =
    // 14545.45, the centre gets five parts (72727) and each pair channel four (58181).
    EXPECT_EQ(e.channelBitrate[0], 72727);  // centre
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(e.channelBitrate[c], 58181) << c;
    EXPECT_EQ(e.channelBitrate[5], 14545);  // LFE
    EXPECT_EQ(e.lfeLineLong, 7);
    EXPECT_EQ(e.lfeLongBands, 2);  // bands starting at lines 0 and 4
    // Entry c is the input channel that feeds coding channel c. The centre, coded first, comes
    // from input 2, and the LFE, coded last, from input 3.
    const int inputMap[6] = {2, 0, 1, 4, 5, 3};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(e.layout.inputChannel(c), inputMap[c]) << c;
    // Elements in coding order with element_instance_tag per element kind:
    // SCE 0, CPE 0, CPE 1, LFE 0.
    struct Expected {
        int32_t kind, first, tag;
    };
    // The first channel advances by the size of the element before it: 0 for the centre, 1 and 3
    // for the pairs, 5 for the LFE.
    const Expected elements[4] = {{ID_SCE, 0, 0}, {ID_CPE, 1, 0}, {ID_CPE, 3, 1}, {ID_LFE, 5, 0}};
    ASSERT_EQ(e.layout.elementCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.layout.element[i].kind, elements[i].kind) << i;
        EXPECT_EQ(e.layout.element[i].firstChannel, elements[i].first) << i;
        EXPECT_EQ(e.layout.element[i].tag, elements[i].tag) << i;
    }
    EXPECT_TRUE(e.layout.isLfe(5));
    EXPECT_TRUE(e.layout.isPairSecond(4));
    EXPECT_FALSE(e.layout.isPairSecond(3));
}

TEST(Creation, VariableBitRateQualityOne) {
    AacSettings s = lcSettings(2, 20, 1, 1);
    TestHost host;
    Owned o{aacOutAudioNew(host.lookup(), &s, 0, 0, 44100)};
    ASSERT_NE(o.enc, nullptr);
    EXPECT_EQ(o.enc->vbrBits[0], 743);
    // Derived from the bits per frame: 743 x 44100 / 1024 = 31998.3, truncated.
    EXPECT_EQ(o.enc->channelBitrate[0], 31998);
    EXPECT_EQ(o.enc->totalMeanBits, 0);
    // With no mean bits to subtract, the reservoir is the full 6144 bits per channel, unlike the
    // 12288 - 3716 of the constant-rate case.
    EXPECT_EQ(o.enc->reservoirSize, 2 * 6144);
    EXPECT_EQ(o.enc->shortBlockReserveLimit, 0);
    const auto infos = host.infos();
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Bitrate variable."), infos.end());
}

TEST(Creation, CutOffSettings) {
    {
        TestHost host;
        AacSettings s = lcSettings(2, 19);
        // The value 1 turns the cut-off off instead of meaning 1 Hz: the bandwidth becomes half of
        // 44100, and all 1024 lines and 49 bands are coded.
        s.cutOffFrequency = 1;
        Owned o{aacOutAudioNew(host.lookup(), &s, 0, 0, 44100)};
        ASSERT_NE(o.enc, nullptr);
        EXPECT_EQ(o.enc->bandwidth, 22050);
        EXPECT_EQ(o.enc->cutoffLineLong, 1024);
        EXPECT_EQ(o.enc->codedLongBands, 49);
        const auto infos = host.infos();
        // The cut-off messages come last, one per channel, so channel 1 is second from the end in
        // stereo.
        EXPECT_EQ(infos[infos.size() - 2], "High frequency cut-off for channel 1 not used.");
        EXPECT_TRUE(host.warnings().empty());
    }
    {
        TestHost host;
        AacSettings s = lcSettings(2, 19);
        // Above the Nyquist frequency of 22050 Hz. The bandwidth is limited to that and a warning
        // is given, but creation still succeeds.
        s.cutOffFrequency = 30000;
        Owned o{aacOutAudioNew(host.lookup(), &s, 0, 0, 44100)};
        ASSERT_NE(o.enc, nullptr);
        EXPECT_EQ(o.enc->bandwidth, 22050);
        EXPECT_EQ(host.warnings(),
                  (std::vector<std::string>{
                      "High frequency cut-off higher than the Nyquist frequency. No cut-off will be used."}));
    }
}

TEST(Creation, HeAacHalvesTheCoreRate) {
    TestHost host;
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_3GPP);
    // Set only to provoke the warning checked below.
    s.cutOffFrequency = 5000;
    Owned o{aacOutAudioNew(host.lookup(), &s, 0, 0, 48000)};
    ASSERT_NE(o.enc, nullptr);
    EXPECT_EQ(o.enc->coreRate, 24000);
    // Counted in input samples: 2048 at 48000 Hz become 1024 at the 24000 Hz core rate.
    EXPECT_EQ(o.enc->frameLength, 2048);
    EXPECT_EQ(host.infos().front(), "Sample rate: 24000 Hz");
    EXPECT_EQ(host.warnings(),
              (std::vector<std::string>{"User defined high frequency cut-off irrelevant when using HE AAC type."}));
    // Coefficient array, two delay lines and the instance.
    EXPECT_EQ(host.allocations(), 4);
}

TEST(Creation, InvalidSettingsFail) {
    TestHost host;
    AacSettings s = lcSettings(2, 19);
    s.objectType = 5;
    EXPECT_EQ(aacOutAudioNew(host.lookup(), &s, 0, 0, 44100), nullptr);
    EXPECT_EQ(host.errors().back(), "aacOutAudioNew failed - invalid user settings");
    // Settings are rejected before any memory is requested, so there is nothing to release.
    EXPECT_EQ(host.allocations(), 0);
    EXPECT_EQ(aacOutAudioNew(host.lookup(), nullptr, 0, 0, 44100), nullptr);
    // Restores valid settings so that the sample rate, which has no frequency index, is the only
    // reason left to fail.
    s = lcSettings(2, 19);
    EXPECT_EQ(aacOutAudioNew(host.lookup(), &s, 0, 0, 44000), nullptr);
}

TEST(Creation, EveryFailingAllocationIsCleanedUp) {
    // LC needs one block; HE-AAC stereo four (coefficients, two delay lines, instance).
    struct Mode {
        int heAacType, rate, blocks;
    };
    for (const Mode m : {Mode{0, 44100, 1}, Mode{1, 44100, 4}, Mode{2, 44100, 3}}) {
        for (int n = 0; n < m.blocks; ++n) {
            TestHost host;
            // Counts from zero, so n runs over each allocation the mode makes, from the first to
            // the last.
            host.failAllocationAt(n);
            AacSettings s = lcSettings(2, m.heAacType ? 11 : 19);
            s.heAacType = m.heAacType;
            EXPECT_EQ(aacOutAudioNew(host.lookup(), &s, 0, 0, m.rate), nullptr) << m.heAacType << " " << n;
            EXPECT_EQ(host.errors().back(), "Cannot allocate memory for encoder instance");
            EXPECT_EQ(host.liveBlocks(), 0) << "leak at allocation " << n;
        }
        // A run without failures confirms the block count. If a mode needed more blocks than
        // listed, the loop above would leave some allocations untried.
        TestHost host;
        AacSettings s = lcSettings(2, m.heAacType ? 11 : 19);
        s.heAacType = m.heAacType;
        AacEncoder* enc = aacOutAudioNew(host.lookup(), &s, 0, 0, m.rate);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(host.allocations(), m.blocks);
        aacOutAudioFree(enc);
        EXPECT_EQ(host.liveBlocks(), 0);
        // Released in the order coefficient array, delay lines, instance.
        if (m.heAacType != 0) {
            std::vector<int> expected;
            // Blocks are numbered in allocation order. The instance is allocated first but
            // released last, so four blocks are freed as 1, 2, 3, 0.
            const int instance = 0;
            for (int b = 1; b < m.blocks; ++b) expected.push_back(b);
            expected.push_back(instance);
            EXPECT_EQ(host.freeOrder(), expected);
        }
    }
}

TEST(Creation, MallocWithoutFreeUsesTheStandardPair) {
    HostOffers offers;
    // The host offers malloc but no matching free. The encoder must then use neither, since a
    // block from the host's malloc could not be handed back, hence the zero malloc calls below.
    offers.free = false;
    TestHost host(offers);
    AacSettings s = lcSettings(2, 19);
    AacEncoder* enc = aacOutAudioNew(host.lookup(), &s, 0, 0, 44100);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(host.mallocCalls(), 0);
    aacOutAudioFree(enc);
}

}  // namespace
}  // namespace aacout::test
