// The profile and bit rate of an encode, decided with the library's own
// settings check: the rates each profile takes for a channel count and sample
// rate, the default rate when the user names none, and what to tell the user
// when a request does not fit (an error naming the rates and profiles that do,
// unless a fallback was asked for).
#pragma once
#include <string>
#include <vector>

#include "aacout.h"
#include "aacout/options.h"

namespace aacout::cli {

// Bit rates (kbit/s, table values) that aacOutAudioChkSettings takes unchanged
// at constant bit rate for the profile, channel count and sample rate.
std::vector<int> acceptedRatesKbps(int heAacType, int channels, int sampleRate);

// "32–96" style text of a set of table rates: runs of neighbouring table
// entries joined with an en dash, runs separated by commas; "none" when empty.
std::string rateRangesText(const std::vector<int>& kbps);

// The bit rate used when the user gives none: for AAC-LC 80 kbit/s per full
// channel (64 per channel for 3 or more, the LFE not counted), for HE-AAC
// 32 kbit/s per full channel, for HE-AAC v2 32 kbit/s; the accepted rate
// nearest to that (0 when the profile takes no rate there).
int defaultBitrateKbps(int heAacType, int channels, int sampleRate);

// "HE-AAC stereo at 44.1 kHz".
std::string modeText(int heAacType, int channels, int sampleRate);

struct ProfilePlan {
    AacSettings settings{};             // what the encoder is created with
    std::vector<std::string> notes;     // e.g. a bit rate rounded to the table
    std::string chosenRate;             // the bit rate chosen for the input, when -b gave none
    std::vector<std::string> warnings;  // corrections made (with --fallback, or of other fields)
    std::string error;                  // set when the request cannot be honoured
};

// Decides the settings for `channels` at `sampleRate` from the options:
// defaults, the bit rate rounded to the table, the library's check. A
// profile the input cannot take at the bit rate is an error (suggesting the
// rates, profiles or a resampling that work) unless options.fallback.
ProfilePlan planProfile(const Options& options, OutputFormat format, int channels, int sampleRate);

// The markdown table of accepted rates per profile, channel count and sample
// rate (`aacout --list-rates`; README and man page hold a copy).
std::string rateTableMarkdown();

}  // namespace aacout::cli
