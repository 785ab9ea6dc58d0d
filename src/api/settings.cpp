// Settings defaults from the preset table and the settings check with its
// three modes (stop at first, report all, correct), plus the two exported
// functions that front them.
#include "api/settings.h"

#include "api/host.h"
#include "sbr/sbr_tuning.h"

namespace aacout {
namespace {

constexpr int32_t HE_REFUSED_RATES[] = {8000, 64000, 88200, 96000};

template <int N>
bool contains(const int32_t (&list)[N], int32_t value) {
    for (int32_t v : list)
        if (v == value) return true;
    return false;
}

constexpr uint32_t asUnsigned(int32_t v) {
    return static_cast<uint32_t>(v);
}

// A video format for which this audio type is wrong, with its warning and code.
struct VideoRule {
    int32_t videoType;
    uint32_t code;
    const char* warning;
};

constexpr const char* DVD_WARNING =
    "Wrong audio type for MPEG_DVD/MPEG_DVD_MPEG1/MPEG_DVD_DVR/MPEG_DVD_DVR_MPEG1 video.";
constexpr const char* ATSC_WARNING = "Wrong audio type for MPEG_ATSC/MPEG_ATSCHI video.";
constexpr const char* HDV_WARNING = "Wrong audio type for MPEG_HDV_HD1/MPEG_HDV_HD2 video.";

constexpr VideoRule VIDEO_RULES[] = {
    {1, AAC_ERR_VIDEO_VCD, "Wrong audio type for MPEG_VCD video."},
    {3, AAC_ERR_VIDEO_SVCD, "Wrong audio type for MPEG_SVCD video."},
    {4, AAC_ERR_VIDEO_DVD, DVD_WARNING},
    {8, AAC_ERR_VIDEO_DVB, "Wrong audio type for MPEG_DVB video."},
    {9, AAC_ERR_VIDEO_MMV, "Wrong audio type for MPEG_MMV video."},
    {10, AAC_ERR_VIDEO_DVHS, "Wrong audio type for MPEG_DVHS video."},
    {11, AAC_ERR_VIDEO_ATSC, ATSC_WARNING},
    {12, AAC_ERR_VIDEO_ATSC, ATSC_WARNING},
    {13, AAC_ERR_VIDEO_DVD, DVD_WARNING},
    {14, AAC_ERR_VIDEO_DVD, DVD_WARNING},
    {15, AAC_ERR_VIDEO_DVD, DVD_WARNING},
    {18, AAC_ERR_VIDEO_HDV, HDV_WARNING},
    {19, AAC_ERR_VIDEO_HDV, HDV_WARNING},
};

// Working state of one check.
struct CheckRun {
    AacSettings& s;
    MessageFunction err;
    MessageFunction wrn;
    int32_t sampleRate;
    int32_t videoType;
    bool skipVideo;
    bool goOn;  // AAC_CHECK_ALL or AAC_CHECK_FIX: continue after a violation
    bool fix;   // AAC_CHECK_FIX: correct the record
    uint32_t firstCode;
    int32_t coreRate;
    int32_t coreChannels;
    bool heRejected;  // the HE profile itself was refused and left as it is
};

// Records a violation (message first, if any). Returns false when the check
// stops here; otherwise the caller applies its correction under `fix`.
bool violation(CheckRun& r, uint32_t code, const char* message) {
    if (message != nullptr) r.err(message);
    if (r.firstCode == 0) r.firstCode = code;
    return r.goOn;
}

// A correction that changes the profile says so (the error before it says why).
// Corrects the profile, or, without AAC_CHECK_FIX, notes that the profile was
// refused so that its tuning is not judged as well.
void refuseProfile(CheckRun& r, int32_t heAacType);

void changeProfile(CheckRun& r, int32_t heAacType) {
    r.s.heAacType = heAacType;
    r.wrn(heAacType == 0 ? "Changed to AAC LC." : "Changed to HE AAC.");
}

void refuseProfile(CheckRun& r, int32_t heAacType) {
    if (r.fix)
        changeProfile(r, heAacType);
    else
        r.heRejected = true;
}

// heAacType 2 needs stereo input.
bool checkHeV2Channels(CheckRun& r) {
    if (r.s.channels == 2) return true;
    if (!violation(r, AAC_ERR_HE_V2_CHANNELS, "HE AAC v2 only defined for stereo input.")) return false;
    refuseProfile(r, 1);
    return true;
}

bool checkHeType(CheckRun& r) {
    const int32_t he = r.s.heAacType;
    if (he == 0 || (he == 1 && capabilityValue("sbr") != 0)) return true;
    if (he == 2 && capabilityValue("ps") != 0) return checkHeV2Channels(r);
    if (!violation(r, AAC_ERR_HE_TYPE, "HE AAC signalling not supported.")) return false;
    refuseProfile(r, 0);
    return true;
}

bool checkObjectType(CheckRun& r) {
    if (r.s.objectType == 2) return true;
    if (!violation(r, AAC_ERR_OBJECT_TYPE, "Wrong object type.")) return false;
    if (r.fix) r.s.objectType = 2;
    return true;
}

bool checkBitrateType(CheckRun& r) {
    if (asUnsigned(r.s.bitrateType) <= 9u) return true;
    if (!violation(r, AAC_ERR_BITRATE_TYPE, "Wrong bitrate type (constant or variable).")) return false;
    if (r.fix) r.s.bitrateType = 0;
    return true;
}

bool checkBitrateIndex(CheckRun& r) {
    if (r.s.bitrateType != 0 || isValidBitrateIndex(r.s.bitrateIndex)) return true;
    if (!violation(r, AAC_ERR_BITRATE, "Wrong bitrate.")) return false;
    if (r.fix) r.s.bitrateIndex = DEFAULT_BITRATE_INDEX;
    return true;
}

bool checkMpegVersion(CheckRun& r) {
    const uint32_t v = asUnsigned(r.s.mpegVersion);
    if (v == 6u || v == 7u) return true;
    if (!violation(r, AAC_ERR_MPEG_VERSION, "Wrong mpeg version.")) return false;
    if (r.fix) r.s.mpegVersion = 7;
    return true;
}

bool checkHeaderType(CheckRun& r) {
    if (asUnsigned(r.s.headerType) <= 1u) return true;
    if (!violation(r, AAC_ERR_HEADER_TYPE, "Wrong header type.")) return false;
    if (r.fix) r.s.headerType = 0;
    return true;
}

bool checkCutOff(CheckRun& r) {
    const uint32_t f = asUnsigned(r.s.cutOffFrequency);
    if (f <= 1u || (f >= 1000u && f <= 48000u)) return true;
    if (!violation(r, AAC_ERR_CUTOFF, "Wrong high frequency cut-off.")) return false;
    if (r.fix) r.s.cutOffFrequency = 0;
    return true;
}

bool checkHeVbr(CheckRun& r) {
    if (r.s.bitrateType == 0 || r.s.heAacType == 0) return true;
    if (!violation(r, AAC_ERR_HE_VBR, "HE does not support VBR mode.")) return false;
    refuseProfile(r, 0);
    return true;
}

// HE sample rates; then the core rate and core channel count of the HE modes.
bool checkHeSampleRate(CheckRun& r) {
    if (r.s.heAacType != 0 && isHeRefusedSampleRate(r.sampleRate)) {
        r.err("HE does not support sampling frequency %d Hz.", r.sampleRate);
        if (!violation(r, AAC_ERR_HE_SAMPLE_RATE, nullptr)) return false;
        refuseProfile(r, 0);
    }
    if (r.s.heAacType != 0) r.coreRate = r.sampleRate / 2;
    if (r.s.heAacType == 2) r.coreChannels = 1;
    return true;
}

// Correction of a bit rate above the maximum: give up PS, then SBR, then
// walk the bit-rate index down until the rate fits.
void lowerToMaximum(CheckRun& r, int64_t maximum) {
    if (r.s.heAacType == 2) {
        changeProfile(r, 1);
        r.coreChannels *= 2;
        maximum *= 2;
    }
    if (bitrateFromIndex(r.s.bitrateIndex) > maximum && r.s.heAacType != 0) {
        changeProfile(r, 0);
        r.coreRate *= 2;
        maximum *= 2;
    }
    const int32_t requested = r.s.bitrateIndex;
    while (r.s.bitrateIndex > 1 && bitrateFromIndex(r.s.bitrateIndex) > maximum) --r.s.bitrateIndex;
    if (r.s.bitrateIndex != requested) r.wrn("Bitrate lowered to %d bits/sec.", bitrateFromIndex(r.s.bitrateIndex));
}

// At most six bits per sample of the core coder.
bool checkMaximumBitrate(CheckRun& r) {
    if (r.s.bitrateType != 0 || !isValidBitrateIndex(r.s.bitrateIndex)) return true;
    const int64_t maximum = int64_t{6} * r.coreRate * r.coreChannels;
    if (bitrateFromIndex(r.s.bitrateIndex) <= maximum) return true;
    r.err("Bitrate above %d bits/sec, the most this sample rate and channel count can take.",
          static_cast<int32_t>(maximum));
    if (!violation(r, AAC_ERR_BITRATE, nullptr)) return false;
    if (r.fix) lowerToMaximum(r, maximum);
    return true;
}

// An SBR tuning must exist for every channel element at the chosen bit rate.
bool checkHeTuning(CheckRun& r) {
    if (r.s.heAacType == 0 || r.heRejected || r.s.bitrateType != 0 || !isValidBitrateIndex(r.s.bitrateIndex))
        return true;
    const int32_t rate = bitrateFromIndex(r.s.bitrateIndex);
    if (checkSbrTuning(r.coreChannels, r.coreRate, rate) == 0) return true;
    r.err(r.s.heAacType == 2 ? "No HE AAC v2 tuning for %d bits/sec at this sample rate."
                             : "No HE AAC tuning for %d bits/sec at this sample rate and channel count.",
          rate);
    if (!violation(r, AAC_ERR_HE_TUNING, nullptr)) return false;
    if (!r.fix) return true;
    if (r.s.heAacType == 2 && checkSbrTuning(r.coreChannels * 2, r.coreRate, rate) == 0) {
        changeProfile(r, 1);
        r.coreChannels *= 2;
        return true;
    }
    changeProfile(r, 0);
    r.coreRate *= 2;
    r.coreChannels = r.s.channels;
    return true;
}

// Lowest bit-rate index of AAC-LC by channel count (rows) and input sample
// rate (columns by SampleRateIndex): below it the frame's fixed costs
// (header, side information, each channel's minimum budget) exceed the mean
// bits, so frames must be coded without spectrum to stay within the decoder
// buffer, or the automatic bandwidth (1000 to 1250 Hz at the lowest
// multichannel rates, shared by all channels) drops a channel's content.
// Measured (tests/long/lowest_rates_test.cpp): the lowest index from which
// every higher one delivers, once the reservoir is accounted, at most 1 %
// above the rate on full-scale noise and on a recording with spectrum in every
// channel of every frame, keeps a 400 Hz tone within 2 dB, and keeps each
// channel's own tone (220 Hz x (channel + 1)) within 3 dB.
// HE-AAC's floor is its SBR tuning table.
constexpr int32_t LC_LOWEST_INDEX[6][12] = {
    //8000 11025 12000 16000 22050 24000 32000 44100 48000 64000 88200 96000
    {1, 1, 1, 1, 1, 1, 1, 4, 4, 6, 8, 8},              // 1 channel:  6 .. 20 kbit/s
    {1, 1, 1, 1, 4, 4, 5, 8, 8, 9, 12, 12},            // 2 channels: 6 .. 40 kbit/s
    {4, 4, 4, 4, 6, 6, 8, 10, 10, 12, 14, 14},         // 3 channels: 10 .. 56 kbit/s
    {6, 6, 6, 6, 8, 8, 10, 12, 12, 14, 16, 16},        // 4 channels: 14 .. 80 kbit/s
    {9, 9, 9, 9, 9, 9, 11, 13, 13, 15, 17, 17},        // 5 channels: 24 .. 96 kbit/s
    {10, 10, 10, 10, 10, 10, 12, 13, 14, 16, 17, 18},  // 6 channels: 28 .. 112 kbit/s
};

int32_t rateColumn(int32_t sampleRate) {
    const int32_t column = sampleRateIndexOf(sampleRate);
    return column >= 0 ? column : 0;
}

// Constant bit rate AAC-LC at or above the lowest rate it can keep.
bool checkMinimumBitrate(CheckRun& r) {
    if (r.s.heAacType != 0 || r.s.bitrateType != 0 || !isValidBitrateIndex(r.s.bitrateIndex)) return true;
    const int32_t lowest = lowestLcBitrateIndex(r.s.channels, r.sampleRate);
    if (r.s.bitrateIndex >= lowest) return true;
    r.err("Bitrate below %d bits/sec, the lowest this sample rate and channel count can keep.",
          bitrateFromIndex(lowest));
    if (!violation(r, AAC_ERR_BITRATE, nullptr)) return false;
    if (r.fix) {
        r.s.bitrateIndex = lowest;
        r.wrn("Bitrate raised to %d bits/sec.", bitrateFromIndex(lowest));
    }
    return true;
}

bool checkVideoType(CheckRun& r) {
    if (r.skipVideo) return true;
    for (const VideoRule& rule : VIDEO_RULES) {
        if (rule.videoType != r.videoType) continue;
        r.wrn(rule.warning);
        return violation(r, rule.code, nullptr);
    }
    return true;
}

using CheckStep = bool (*)(CheckRun&);

// Steps after the channel count and sample rate, in the order they run.
constexpr CheckStep CHECK_STEPS[] = {
    checkHeType,     checkObjectType,     checkBitrateType, checkBitrateIndex, checkMpegVersion,
    checkHeaderType, checkCutOff,         checkHeVbr,       checkHeSampleRate, checkMaximumBitrate,
    checkHeTuning,   checkMinimumBitrate, checkVideoType,
};

}  // namespace

bool isAcceptedSampleRate(int32_t sampleRate) noexcept {
    return sampleRateIndexOf(sampleRate) >= 0;
}

int32_t lowestLcBitrateIndex(int32_t channels, int32_t sampleRate) noexcept {
    const int32_t row = channels < 1 ? 0 : channels > 6 ? 5 : channels - 1;
    return LC_LOWEST_INDEX[row][rateColumn(sampleRate)];
}

bool isHeRefusedSampleRate(int32_t sampleRate) noexcept {
    return contains(HE_REFUSED_RATES, sampleRate);
}

const char* applyPreset(AacSettings& settings, int32_t preset) noexcept {
    settings.channels = 2;
    settings.mpegVersion = 7;
    settings.objectType = 2;
    settings.bitrateIndex = DEFAULT_BITRATE_INDEX;
    settings.headerType = 1;
    settings.cutOffFrequency = 0;
    settings.bitrateType = 0;
    settings.heAacType = 0;
    for (const SettingsPreset& p : PresetTable) {
        if (p.preset != preset) continue;
        settings.bitrateIndex = p.bitrateIndex;
        settings.headerType = p.headerType;
        settings.heAacType = p.heAacType;
        return p.description;
    }
    return nullptr;
}

uint32_t checkSettings(ResourceLookup lookup, AacSettings& settings, int32_t videoType, int32_t sampleRate,
                       int32_t options) noexcept {
    CheckRun r{settings,
               lookupMessage(lookup, "err_printf"),
               lookupMessage(lookup, "wrn_printf"),
               sampleRate,
               videoType,
               (options & AAC_CHECK_SKIP_VIDEO) != 0,
               (options & (AAC_CHECK_ALL | AAC_CHECK_FIX)) != 0,
               (options & AAC_CHECK_FIX) != 0,
               0u,
               sampleRate,
               settings.channels,
               false};
    const uint32_t channels = asUnsigned(settings.channels);
    if (channels < 1u || channels > asUnsigned(capabilityValue("maxchan"))) {
        r.err("Wrong number of channels.");
        return AAC_ERR_CHANNELS;
    }
    if (!isAcceptedSampleRate(sampleRate)) {
        r.err("Wrong sampling rate.");
        return AAC_ERR_SAMPLE_RATE;
    }
    for (CheckStep step : CHECK_STEPS)
        if (!step(r)) return r.firstCode;
    return r.fix ? 0u : r.firstCode;
}

}  // namespace aacout

extern "C" AACOUT_API const char* AACOUT_CALL aacOutAudioDefaults(AacSettings* settings, int32_t preset) {
    if (settings == nullptr) return nullptr;
    return aacout::applyPreset(*settings, preset);
}

extern "C" AACOUT_API uint32_t AACOUT_CALL aacOutAudioChkSettings(ResourceLookup lookup, AacSettings* settings,
                                                                  int32_t videoType, int32_t sampleRate,
                                                                  int32_t options) {
    if (settings == nullptr) {
        aacout::lookupMessage(lookup, "err_printf")("Wrong number of channels.");
        return AAC_ERR_CHANNELS;
    }
    return aacout::checkSettings(lookup, *settings, videoType, sampleRate, options);
}
