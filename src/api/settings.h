// Settings record support: the bit-rate, capability and preset tables, the
// accepted input sample rates, and the defaults and validation behind
// aacOutAudioDefaults / aacOutAudioChkSettings.
#pragma once
#include <cstdint>

#include "aacout.h"

namespace aacout {

constexpr int32_t BITRATE_COUNT = 31;
constexpr int32_t DEFAULT_BITRATE_INDEX = 20;  // 160000 bps

// The constant bit rates in bits per second, 0-based: BitrateTable[i] is the
// rate of bitrateIndex i + 1 (use bitrateFromIndex for the 1-based form).
inline constexpr int32_t BitrateTable[BITRATE_COUNT] = {
    6000,   7000,   8000,   10000,  12000,  14000,  16000,  20000,  24000,  28000,  32000,
    40000,  48000,  56000,  64000,  80000,  96000,  112000, 128000, 160000, 192000, 224000,
    256000, 320000, 384000, 448000, 512000, 640000, 768000, 896000, 1024000};

// True when bitrateIndex, read as unsigned, lies in 1..31.
constexpr bool isValidBitrateIndex(int32_t bitrateIndex) {
    return static_cast<uint32_t>(bitrateIndex) - 1u < static_cast<uint32_t>(BITRATE_COUNT);
}

// The bit rate of a 1-based bitrateIndex (1..31); 0 for any other index.
constexpr int32_t bitrateFromIndex(int32_t bitrateIndex) {
    return isValidBitrateIndex(bitrateIndex) ? BitrateTable[bitrateIndex - 1] : 0;
}

// The number of BitrateTable entries that are not above bitRate (0..31).
constexpr int32_t countBitratesNotAbove(int64_t bitRate) {
    int32_t count = 0;
    while (count < BITRATE_COUNT && BitrateTable[count] <= bitRate) ++count;
    return count;
}

// One named build capability; the name is zero-padded to 12 characters.
struct Capability {
    char name[12];
    int32_t value;
};

inline constexpr Capability CapabilityTable[] = {{"sbr", 1}, {"ps", 1}, {"maxchan", 6}};

// The value of the capability `name`, or 0 when there is no such entry.
constexpr int32_t capabilityValue(const char* name) {
    for (const Capability& c : CapabilityTable) {
        int i = 0;
        while (i < 12 && c.name[i] != '\0' && c.name[i] == name[i]) ++i;
        if (i == 12 || (c.name[i] == '\0' && name[i] == '\0')) return c.value;
    }
    return 0;
}

// The fields that differ between presets; every preset has channels 2,
// mpegVersion 7, objectType 2, cutOffFrequency 0 and bitrateType 0.
struct SettingsPreset {
    int32_t preset;
    int32_t bitrateIndex;
    int32_t headerType;
    int32_t heAacType;
    const char* description;
};

inline constexpr SettingsPreset PresetTable[] = {
    {AAC_PRESET_DEFAULT, 20, 1, 0, "Default settings, AAC audio"},
    {AAC_PRESET_PSP, 19, 1, 0, "Sony Play Station Portable, AAC audio"},
    {AAC_PRESET_IPOD, 19, 1, 0, "Apple iPod, AAC audio"},
    {AAC_PRESET_3GPP, 14, 0, 1, "3GPP, AAC audio"},
    {AAC_PRESET_3GPP2, 14, 0, 1, "3GPP2, AAC audio"},
    {AAC_PRESET_ISMA, 19, 1, 0, "ISMA, AAC audio"},
};

// True for the twelve accepted input sample rates (8000..96000 Hz).
bool isAcceptedSampleRate(int32_t sampleRate) noexcept;

// Lowest constant bit-rate index that AAC-LC can keep with this many input
// channels at an accepted input sample rate.
int32_t lowestLcBitrateIndex(int32_t channels, int32_t sampleRate) noexcept;

// True for the accepted input rates that HE-AAC refuses (8000, 64000, 88200, 96000 Hz).
bool isHeRefusedSampleRate(int32_t sampleRate) noexcept;

// Overwrites the whole record from `preset`; returns the preset's description,
// or null for an unknown preset (the record then holds the default preset's values).
const char* applyPreset(AacSettings& settings, int32_t preset) noexcept;

// The settings check behind aacOutAudioChkSettings: 0 or the first settings
// code (0 under AAC_CHECK_FIX except for channel count and sample rate).
// Errors go to the host's "err_printf", video-type warnings to "wrn_printf".
uint32_t checkSettings(ResourceLookup lookup, AacSettings& settings, int32_t videoType,
                       int32_t sampleRate, int32_t options) noexcept;

}  // namespace aacout
