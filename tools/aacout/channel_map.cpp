// Mapping of input speaker positions to the library's channel order.
#include "aacout/channel_map.h"

#include <sndfile.h>

#include <initializer_list>

namespace aacout::cli {
namespace {

using S = Speaker;

// One slot of the library's input order and the positions that may fill it.
struct Role {
    const char* name;
    // A role with one position names it twice, since findRole compares both slots. A slot left out
    // would be zero, which is FrontLeft, and FL could then fill the role.
    S accepted[2];
};

constexpr Role kLeft{"L", {S::FrontLeft, S::FrontLeft}};
constexpr Role kRight{"R", {S::FrontRight, S::FrontRight}};
constexpr Role kCentre{"C", {S::FrontCenter, S::FrontCenter}};
constexpr Role kBackCentre{"S", {S::BackCenter, S::BackCenter}};
constexpr Role kLfe{"LFE", {S::LowFrequency, S::LowFrequency}};
// Surrounds may arrive as the side or the back pair; both land in the same library channel.
constexpr Role kLeftSurround{"Ls", {S::SideLeft, S::BackLeft}};
constexpr Role kRightSurround{"Rs", {S::SideRight, S::BackRight}};

struct Layout {
    const char* name;
    const char* carried;  // what AAC's configuration holds, in WAV terms
    Role roles[6];
};

// Indexed by channel count, with the roles in the library's order. Entries 0 and 1 have no roles:
// planChannels rejects a count of 0, and usable turns mono away before the roles are read. Role
// slots past the channel count are zeroed and must not be searched.
const Layout kLayouts[7] = {
    {"", "", {}},
    {"mono", "one channel", {}},
    {"stereo (L R)", "FL FR", {kLeft, kRight}},
    {"3.0 (L R C)", "FL FR FC", {kLeft, kRight, kCentre}},
    {"4.0 (L R C S)", "FL FR FC BC", {kLeft, kRight, kCentre, kBackCentre}},
    {"5.0 (L R C Ls Rs)", "FL FR FC with SL SR or BL BR", {kLeft, kRight, kCentre, kLeftSurround, kRightSurround}},
    {"5.1 (L R C LFE Ls Rs)",
     "FL FR FC LFE with SL SR or BL BR",
     {kLeft, kRight, kCentre, kLfe, kLeftSurround, kRightSurround}},
};

std::string describe(const std::vector<Speaker>& positions) {
    std::string s;
    for (Speaker p : positions) s += (s.empty() ? "" : " ") + std::string(speakerName(p));
    return s;
}

// The input channel whose position fills `role`, or -1 (also for a second match).
int findRole(const Role& role, const std::vector<Speaker>& positions) {
    int found = -1;
    for (size_t i = 0; i < positions.size(); ++i)
        if (positions[i] == role.accepted[0] || positions[i] == role.accepted[1]) {
            // Two candidates for one role are ambiguous: in FL FR FC SL BL both 3 and 4 would fit
            // Ls, so the layout is refused rather than one channel picked.
            if (found >= 0) return -1;
            found = static_cast<int>(i);
        }
    return found;
}

// Decides whether the positions can steer a reordering. False is not an error: planChannels then
// keeps the input order, as it does for an empty list.
bool usable(const std::vector<Speaker>& positions, int channels) {
    if (static_cast<int>(positions.size()) != channels || channels == 1) return false;
    // One unknown or mono mark discards the whole list; otherwise findRole would miss a role and
    // the input would be refused.
    for (Speaker p : positions)
        if (p == S::Unknown || p == S::Mono) return false;
    return true;
}

}  // namespace

const char* speakerName(Speaker s) {
    // Indexed by the Speaker value, so the order must follow the enum, which follows the mask
    // bits.
    static const char* const kNames[18] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                           "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
    if (s == S::Mono) return "mono";
    const int i = static_cast<int>(s);
    // Unknown is -1 and ends up here as "?".
    return i >= 0 && i < 18 ? kNames[i] : "?";
}

std::vector<Speaker> speakersFromWavMask(uint32_t mask, int channels) {
    std::vector<Speaker> out;
    // A mask with the top bit set is treated like 0, whatever its other bits say.
    if (mask == 0 || (mask & 0x80000000u) != 0) return out;
    // Stops once every channel has a position, so surplus higher bits are ignored: 0x3F with 2
    // channels gives FL FR.
    for (int bit = 0; bit < 18 && static_cast<int>(out.size()) < channels; ++bit)
        if (mask & (1u << bit)) out.push_back(static_cast<Speaker>(bit));
    // Too few bits, such as 0x3 with 3 channels, leave a channel without a position, so the list
    // is dropped.
    if (static_cast<int>(out.size()) != channels) out.clear();
    return out;
}

// Reads `channels` entries from map and returns exactly as many positions, so an index in the list
// is also an input channel number.
std::vector<Speaker> speakersFromSndfileMap(const int* map, int channels) {
    std::vector<Speaker> out;
    for (int i = 0; i < channels; ++i) {
        switch (map[i]) {
            case SF_CHANNEL_MAP_MONO:
                out.push_back(S::Mono);
                break;
            case SF_CHANNEL_MAP_LEFT:
            case SF_CHANNEL_MAP_FRONT_LEFT:
                out.push_back(S::FrontLeft);
                break;
            case SF_CHANNEL_MAP_RIGHT:
            case SF_CHANNEL_MAP_FRONT_RIGHT:
                out.push_back(S::FrontRight);
                break;
            case SF_CHANNEL_MAP_CENTER:
            case SF_CHANNEL_MAP_FRONT_CENTER:
                out.push_back(S::FrontCenter);
                break;
            case SF_CHANNEL_MAP_REAR_CENTER:
                out.push_back(S::BackCenter);
                break;
            case SF_CHANNEL_MAP_REAR_LEFT:
                out.push_back(S::BackLeft);
                break;
            case SF_CHANNEL_MAP_REAR_RIGHT:
                out.push_back(S::BackRight);
                break;
            case SF_CHANNEL_MAP_LFE:
                out.push_back(S::LowFrequency);
                break;
            case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
                out.push_back(S::FrontLeftOfCenter);
                break;
            case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
                out.push_back(S::FrontRightOfCenter);
                break;
            case SF_CHANNEL_MAP_SIDE_LEFT:
                out.push_back(S::SideLeft);
                break;
            case SF_CHANNEL_MAP_SIDE_RIGHT:
                out.push_back(S::SideRight);
                break;
            case SF_CHANNEL_MAP_TOP_CENTER:
                out.push_back(S::TopCenter);
                break;
            case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
                out.push_back(S::TopFrontLeft);
                break;
            case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
                out.push_back(S::TopFrontRight);
                break;
            case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
                out.push_back(S::TopFrontCenter);
                break;
            case SF_CHANNEL_MAP_TOP_REAR_LEFT:
                out.push_back(S::TopBackLeft);
                break;
            case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
                out.push_back(S::TopBackRight);
                break;
            case SF_CHANNEL_MAP_TOP_REAR_CENTER:
                out.push_back(S::TopBackCenter);
                break;
            default:
                // Keeps the later positions aligned with their channels; usable sees the mark and
                // falls back to the input order.
                out.push_back(S::Unknown);
                break;
        }
    }
    return out;
}

bool planChannels(int channels, const std::vector<Speaker>& positions, ChannelPlan& plan, std::string& error) {
    plan = ChannelPlan{};
    // Also guards the index into kLayouts and the six entries of sourceOf.
    if (channels < 1 || channels > 6) {
        error = std::to_string(channels) +
                " channels: AAC's channel configurations carry 1 to 6 (mono up to 5.1); "
                "downmix the input first";
        return false;
    }
    plan.channels = channels;
    plan.layout = kLayouts[channels].name;
    // Success with the identity order that ChannelPlan starts with.
    if (!usable(positions, channels)) return true;
    const Layout& layout = kLayouts[channels];
    // There are as many positions as roles, and no position fits two roles, so a completed loop
    // has used each input channel once. L C R Ls Rs LFE gives sourceOf 0 2 1 5 3 4.
    for (int k = 0; k < channels; ++k) {
        const int source = findRole(layout.roles[k], positions);
        // FL FR BL BR fails here at the third role, as no channel is FC.
        if (source < 0) {
            error = "channel layout " + describe(positions) + " has no AAC channel configuration: with " +
                    std::to_string(channels) + " channels AAC carries " + layout.carried + ", as " + layout.name +
                    " (--ignore-mask encodes the channels in that order anyway)";
            return false;
        }
        plan.sourceOf[k] = source;
        if (source != k) plan.reordered = true;
    }
    if (plan.reordered) plan.layout += ", reordered from " + describe(positions);
    return true;
}

}  // namespace aacout::cli
