// Settings record support: the bit-rate, capability and preset tables, the
// accepted input sample rates, and the defaults and validation behind
// aacOutAudioDefaults / aacOutAudioChkSettings.
#pragma once
#include <cstdint>

#include "aacout.h"
#include "common/rates.h"

namespace aacout {

constexpr int32_t DEFAULT_BITRATE_INDEX = 20;  // 160000 bps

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
uint32_t checkSettings(ResourceLookup lookup, AacSettings& settings, int32_t videoType, int32_t sampleRate,
                       int32_t options) noexcept;

}  // namespace aacout
