// Channel layouts: WAV channel masks and libsndfile maps to the library's
// input order L R C LFE Ls Rs, and the layouts AAC cannot carry.
#include "aacout/channel_map.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sndfile.h>

#include <vector>

namespace aacout::test {
namespace {

using cli::ChannelPlan;
using cli::planChannels;
using cli::Speaker;
using cli::speakersFromWavMask;

// Table-driven checks of the two steps that place input channels: a WAV mask or libsndfile map
// becomes a speaker list in stream order, and planChannels turns that list into a plan or an error
// text. In a plan, sourceOf[k] is the input channel that feeds the library's slot k. The cases
// cover identity plans, a real reorder, the default order used when the speaker list is empty, and
// refusals.
struct MaskCase {
    const char* name;
    int channels;
    uint32_t mask;
    std::vector<int> sourceOf;  // expected plan; empty = refused
    friend std::ostream& operator<<(std::ostream& os, const MaskCase& c) { return os << c.name; }
};

class ChannelMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ChannelMaskTest, PlanFromWavMask) {
    const MaskCase& c = GetParam();
    ChannelPlan plan;
    std::string error;
    const bool ok = planChannels(c.channels, speakersFromWavMask(c.mask, c.channels), plan, error);
    if (c.sourceOf.empty()) {
        EXPECT_FALSE(ok);
        // The text is matched too, so a refusal for another reason, such as the channel count,
        // does not pass.
        EXPECT_NE(error.find("no AAC channel configuration"), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(plan.channels, c.channels);
    // The expected vector is indexed unchecked, so an accepted row needs one entry per channel.
    for (int k = 0; k < c.channels; ++k) EXPECT_EQ(plan.sourceOf[k], c.sourceOf[static_cast<size_t>(k)]) << k;
}

// Back and side pairs fill the same slots: 0x37 and 0x607 both give 0 to 4. Three channels alone
// do not decide: 0x7 (L R C) is accepted, 0xB (L R LFE) refused. Names become test name suffixes,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Masks, ChannelMaskTest,
    ::testing::Values(MaskCase{"mono_centre", 1, 0x4, {0}}, MaskCase{"mono_left", 1, 0x1, {0}},
                      MaskCase{"stereo", 2, 0x3, {0, 1}}, MaskCase{"no_mask", 2, 0, {0, 1}},
                      MaskCase{"three_front", 3, 0x7, {0, 1, 2}}, MaskCase{"four_back_centre", 4, 0x107, {0, 1, 2, 3}},
                      MaskCase{"five_back", 5, 0x37, {0, 1, 2, 3, 4}}, MaskCase{"five_side", 5, 0x607, {0, 1, 2, 3, 4}},
                      MaskCase{"six_back", 6, 0x3F, {0, 1, 2, 3, 4, 5}},
                      MaskCase{"six_side", 6, 0x60F, {0, 1, 2, 3, 4, 5}},
                      // A mask naming fewer speakers than channels says nothing usable: default order.
                      MaskCase{"short_mask", 6, 0x3, {0, 1, 2, 3, 4, 5}}, MaskCase{"quad", 4, 0x33, {}},
                      MaskCase{"two_one", 3, 0xB, {}}, MaskCase{"front_pair_of_centre", 2, 0xC0, {}},
                      MaskCase{"five_one_without_lfe_slot", 6, 0x637, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelMapTest, WavMaskListsSpeakersInStreamOrder) {
    // Bits are read from lowest to highest: 0x60F sets bits 0 to 3, then 9 and 10, the side pair.
    EXPECT_EQ(speakersFromWavMask(0x60F, 6),
              (std::vector<Speaker>{Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter,
                                    Speaker::LowFrequency, Speaker::SideLeft, Speaker::SideRight}));
    EXPECT_TRUE(speakersFromWavMask(0x80000000u, 2).empty());  // SPEAKER_ALL
}

// Layouts in another order (AIFF/CAF through libsndfile) are reordered.
TEST(ChannelMapTest, OtherOrderIsReordered) {
    const int map[6] = {SF_CHANNEL_MAP_CENTER,    SF_CHANNEL_MAP_LEFT,       SF_CHANNEL_MAP_RIGHT,
                        SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE};
    ChannelPlan plan;
    std::string error;
    ASSERT_TRUE(planChannels(6, cli::speakersFromSndfileMap(map, 6), plan, error)) << error;
    EXPECT_TRUE(plan.reordered);
    // Slot 0 (L) reads input 1 because the map has centre first; slot 3 (LFE) reads input 5, the
    // last.
    const int expected[6] = {1, 2, 0, 5, 3, 4};  // L R C LFE Ls Rs
    for (int k = 0; k < 6; ++k) EXPECT_EQ(plan.sourceOf[k], expected[k]) << k;
}

TEST(ChannelMapTest, ChannelCountsAacCannotCarry) {
    for (int channels : {0, 7, 8}) {
        ChannelPlan plan;
        std::string error;
        // With an empty speaker list, the count alone causes the refusal.
        EXPECT_FALSE(planChannels(channels, {}, plan, error)) << channels;
        EXPECT_NE(error.find("1 to 6"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace aacout::test
