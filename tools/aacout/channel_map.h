// Loudspeaker positions of the input channels and the order the library takes
// them in: L R C LFE Ls Rs (1 ch: mono; 2: L R; 3: L R C; 4: L R C S; 5: L R C
// Ls Rs; 6: L R C LFE Ls Rs), the channel configurations 1..6 of AAC.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace aacout::cli {

// Speaker positions, numbered as the bits of the WAV dwChannelMask.
enum class Speaker : int {
    Unknown = -1,
    FrontLeft = 0,
    FrontRight = 1,
    FrontCenter = 2,
    LowFrequency = 3,
    BackLeft = 4,
    BackRight = 5,
    FrontLeftOfCenter = 6,
    FrontRightOfCenter = 7,
    BackCenter = 8,
    SideLeft = 9,
    SideRight = 10,
    TopCenter = 11,
    TopFrontLeft = 12,
    TopFrontCenter = 13,
    TopFrontRight = 14,
    TopBackLeft = 15,
    TopBackCenter = 16,
    TopBackRight = 17,
    Mono = 100,  // a channel marked as mono (AIFF/CAF layouts)
};

const char* speakerName(Speaker s);

// The positions of a WAV channel mask, in stream order (ascending bits). A mask
// of 0, or one naming another number of channels than `channels`, gives an
// empty list (the default order applies).
std::vector<Speaker> speakersFromWavMask(uint32_t mask, int channels);

// Converts libsndfile's SFC_GET_CHANNEL_MAP_INFO positions; empty when any is
// unassigned.
std::vector<Speaker> speakersFromSndfileMap(const int* map, int channels);

struct ChannelPlan {
    int channels = 0;
    int sourceOf[6] = {0, 1, 2, 3, 4, 5};  // library input channel k takes input channel sourceOf[k]
    bool reordered = false;                // sourceOf is not the identity
    std::string layout;                    // e.g. "5.1 (L R C LFE Ls Rs)"
};

// Plans the library's channel order from the input positions (empty: the input
// is taken to be in the library's order already). False with a message when
// AAC cannot carry the channel count or the layout.
bool planChannels(int channels, const std::vector<Speaker>& positions, ChannelPlan& plan, std::string& error);

}  // namespace aacout::cli
