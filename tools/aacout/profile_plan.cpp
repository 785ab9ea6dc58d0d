// Profile and bit rate of an encode, decided with the library's settings check.
#include "aacout/profile_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aacout/stream_host.h"
#include "common/rates.h"

namespace aacout::cli {
namespace {

// Turns the options and one input's channel count and sample rate into encoder settings.
// planProfile builds the settings, picks a rate if none was named, and tries them on the library's
// check. Refused settings are corrected by the library in a copy; the difference decides between
// an error that lists working alternatives and a warning with the corrected settings. The rate
// lists, the default rate, the suggestions and the markdown table all rest on the same trial check
// of a constant-bit-rate record, so they agree with what the encoder's check accepts.
const char* profileName(int heAacType) {
    return heAacType == 2 ? "HE-AAC v2" : heAacType == 1 ? "HE-AAC" : "AAC-LC";
}

// The words that follow --profile in a suggestion, so that a user can type the message's advice as
// it stands.
const char* profileOption(int heAacType) {
    return heAacType == 2 ? "hev2" : heAacType == 1 ? "he" : "lc";
}

std::string channelsText(int channels) {
    switch (channels) {
        case 1:
            return "mono";
        case 2:
            return "stereo";
        case 6:
            return "5.1";
        default:
            return std::to_string(channels) + " channels";
    }
}

// Whole kilohertz print without a fraction, others through %g, which drops trailing zeros: 48000
// gives "48 kHz", 22050 gives "22.05 kHz".
std::string rateText(int rate) {
    char text[32];
    if (rate % 1000 == 0)
        std::snprintf(text, sizeof text, "%d kHz", rate / 1000);
    else
        std::snprintf(text, sizeof text, "%g kHz", rate / 1000.0);
    return text;
}

// The library's check without corrections and without messages.
bool accepted(const AacSettings& s, int sampleRate) {
    // The check takes a pointer to a mutable record, so it works on a copy and the caller's
    // settings stay as they were.
    AacSettings copy = s;
    return aacOutAudioChkSettings(nullptr, &copy, 0, sampleRate, AAC_CHECK_SKIP_VIDEO) == 0;
}

// The trial record for one profile, channel count and rate: the library's defaults first, then the
// four fields that matter here, since the defaults call fills the record. A `kbps` outside the
// table gives index 0.
AacSettings cbr(int heAacType, int channels, int kbps) {
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.channels = channels;
    s.heAacType = heAacType;
    s.bitrateType = 0;
    s.bitrateIndex = bitrateIndexOfKbps(kbps);
    return s;
}

// Index 0 or one above 31 gives 0, because bitrateOfIndex returns 0 for it.
int tableKbps(int index) {
    return bitrateOfIndex(index) / 1000;
}

// The rate of `rates` nearest to `kbps` (the lower on a tie), or 0.
int nearestOf(const std::vector<int>& rates, double kbps) {
    // 0 doubles as "nothing taken yet", so the first rate always enters. The strict comparison
    // keeps the earlier of two equally near rates, which is the lower one as long as `rates`
    // ascends, as acceptedRatesKbps delivers it.
    int best = 0;
    for (int r : rates)
        if (best == 0 || std::fabs(r - kbps) < std::fabs(best - kbps)) best = r;
    return best;
}

// What the library's corrections changed, in words.
std::string changesText(const AacSettings& from, const AacSettings& to) {
    std::string text;
    auto add = [&](const std::string& s) { text += (text.empty() ? "" : "; ") + s; };
    if (from.heAacType != to.heAacType)
        add(std::string("profile ") + profileName(from.heAacType) + " -> " + profileName(to.heAacType));
    if (from.bitrateIndex != to.bitrateIndex)
        add("bit rate " + std::to_string(tableKbps(from.bitrateIndex)) + " -> " +
            std::to_string(tableKbps(to.bitrateIndex)) + " kbit/s");
    if (from.bitrateType != to.bitrateType)
        add("VBR quality " + std::to_string(from.bitrateType) + " -> " + std::to_string(to.bitrateType));
    if (from.cutOffFrequency != to.cutOffFrequency)
        add("cut-off " + std::to_string(from.cutOffFrequency) + " -> " + std::to_string(to.cutOffFrequency) + " Hz");
    if (from.mpegVersion != to.mpegVersion || from.headerType != to.headerType || from.objectType != to.objectType)
        add("stream format fields corrected");
    return text;
}

}  // namespace

// Tries all 31 table entries, one library check each; the result follows the table's order, on
// which rateRangesText and nearestOf rely.
std::vector<int> acceptedRatesKbps(int heAacType, int channels, int sampleRate) {
    std::vector<int> out;
    for (int index = 1; index <= 31; ++index) {
        const int kbps = tableKbps(index);
        if (accepted(cbr(heAacType, channels, kbps), sampleRate)) out.push_back(kbps);
    }
    return out;
}

// Joins by table position, not by numeric distance. With a table starting 6 7 8 10, the rates 6,
// 7, 8, 10 give "6–10", while 6, 7, 10 give "6–7, 10" because 8 lies between.
std::string rateRangesText(const std::vector<int>& kbps) {
    if (kbps.empty()) return "none";
    std::string text;
    size_t i = 0;
    while (i < kbps.size()) {
        size_t j = i;
        // Neighbours in the table: the next accepted rate is the next table index.
        while (j + 1 < kbps.size() && bitrateIndexOfKbps(kbps[j + 1]) == bitrateIndexOfKbps(kbps[j]) + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(kbps[i]);
        if (j > i) text += "\u2013" + std::to_string(kbps[j]);
        i = j + 1;
    }
    return text;
}

// The target is only a wish; the result is always a rate the check accepts, or 0. For AAC-LC the
// targets are 80 for mono, 160 for stereo and 5 * 64 = 320 for 5.1; for HE-AAC 5.1 it is 5 * 32 =
// 160.
int defaultBitrateKbps(int heAacType, int channels, int sampleRate) {
    const int full = channels == 6 ? 5 : channels;  // the LFE channel needs few bits
    double target = 0;
    if (heAacType == 0)
        target = full <= 2 ? 80.0 * full : 64.0 * full;
    else if (heAacType == 1)
        target = 32.0 * full;
    else
        target = 32.0;
    return nearestOf(acceptedRatesKbps(heAacType, channels, sampleRate), target);
}

std::string modeText(int heAacType, int channels, int sampleRate) {
    return std::string(profileName(heAacType)) + " " + channelsText(channels) + " at " + rateText(sampleRate);
}

ProfilePlan planProfile(const Options& o, OutputFormat format, int channels, int sampleRate) {
    ProfilePlan plan;
    // An alias of plan.settings: every change to `s` is already in the plan that any of the
    // returns hands back.
    AacSettings& s = plan.settings;
    if (!buildSettings(o, format, s, plan.error)) return plan;
    s.channels = channels;
    const bool presetChosen = !o.preset.empty() && o.preset != "default";
    // The rate is chosen here only for constant bit rate without -b and without a preset other
    // than "default"; a named preset keeps its own rate.
    const bool rateLeftToUs = o.bitrateKbps == 0 && s.bitrateType == 0 && !presetChosen;
    if (rateLeftToUs) {
        const int kbps = defaultBitrateKbps(s.heAacType, channels, sampleRate);
        // With no accepted rate at all, the rate from buildSettings stays in place and the check
        // below fails, which leads to the first error branch if an HE profile was asked for.
        if (kbps != 0) {
            s.bitrateIndex = bitrateIndexOfKbps(kbps);
            plan.chosenRate = "bit rate " + std::to_string(kbps) + " kbit/s for " +
                              modeText(s.heAacType, channels, sampleRate) + " (-b sets another)";
        }
    } else if (o.bitrateKbps != 0 && std::fabs(o.requestedKbps - o.bitrateKbps) > 1e-9) {
        // Tells the user about rounding: a request for 9 with 8 in use reads "9 kbit/s is not a
        // rate of the table; using 8 kbit/s". The tolerance keeps floating-point noise from
        // raising the note.
        char text[160];
        std::snprintf(text, sizeof text, "%g kbit/s is not a rate of the table; using %d kbit/s", o.requestedKbps,
                      o.bitrateKbps);
        plan.notes.push_back(text);
    }
    if (accepted(s, sampleRate)) return plan;

    // Corrections go into a second record, so that `s` still holds the request for the comparison
    // and the messages below.
    AacSettings fixed = s;
    aacOutAudioChkSettings(nullptr, &fixed, 0, sampleRate, AAC_CHECK_SKIP_VIDEO | AAC_CHECK_FIX);
    const bool profileLost = fixed.heAacType != s.heAacType;
    // Only an HE profile counts as asked for, by option or through a named preset; AAC-LC (0) and
    // an unset profile (-1) do not, so losing those leads to a warning rather than an error.
    const bool profileAsked = o.heAacType > 0 || (presetChosen && s.heAacType > 0);
    if (profileLost && profileAsked && !o.fallback && s.bitrateType == 0 && rateLeftToUs &&
        defaultBitrateKbps(s.heAacType, channels, sampleRate) == 0) {
        // No bit rate asked for, and the profile has none for this input:
        // what works, each at its own default rate (no talk of the 160 kbit/s
        // that the preset would have given AAC-LC).
        std::vector<std::string> ways;
        // Searches for the nearest other sample rate at which the profile has a default rate; of
        // two equally near, the one earlier in SAMPLE_RATES stays.
        int bestRate = 0;
        for (const SampleRate& row : SAMPLE_RATES)
            if (row.hz != sampleRate && defaultBitrateKbps(s.heAacType, channels, row.hz) != 0 &&
                (bestRate == 0 || std::abs(row.hz - sampleRate) < std::abs(bestRate - sampleRate)))
                bestRate = row.hz;
        if (bestRate != 0)
            ways.push_back("--resample " + std::to_string(bestRate) + " (" +
                           std::to_string(defaultBitrateKbps(s.heAacType, channels, bestRate)) + " kbit/s)");
        // Lists every other profile with a default rate here, HE-AAC v2 only for stereo input,
        // unlike the branch below, which stops at the first match.
        for (int other : {2, 1, 0}) {
            if (other == s.heAacType || (other == 2 && channels != 2)) continue;
            if (const int kbps = defaultBitrateKbps(other, channels, sampleRate); kbps != 0)
                ways.push_back(std::string("--profile ") + profileOption(other) + " (" + std::to_string(kbps) +
                               " kbit/s)");
        }
        std::string text = modeText(s.heAacType, channels, sampleRate) + " is not available";
        if (s.heAacType == 2 && channels != 2) text += " (HE-AAC v2 codes stereo input only)";
        text += "; use ";
        for (size_t i = 0; i < ways.size(); ++i) text += (i == 0 ? "" : i + 1 == ways.size() ? " or " : ", ") + ways[i];
        if (ways.empty()) text += "another profile";
        text += " (--fallback lets the library choose)";
        plan.error = text;
        return plan;
    }
    if (profileLost && profileAsked && !o.fallback && s.bitrateType == 0) {
        // Name what works: the rates of this profile here, the profiles that
        // take this rate here, and a sample rate at which this profile takes it.
        const int kbps = tableKbps(s.bitrateIndex);
        const std::vector<int> rates = acceptedRatesKbps(s.heAacType, channels, sampleRate);
        std::string text = modeText(s.heAacType, channels, sampleRate);
        text += rates.empty() ? " is not available" : " takes " + rateRangesText(rates) + " kbit/s";
        if (s.heAacType == 2 && channels != 2) text += " (HE-AAC v2 codes stereo input only)";
        std::vector<std::string> ways;
        // Goes from HE-AAC v2 down to AAC-LC and names only the first profile that takes this very
        // rate at this sample rate.
        for (int other : {2, 1, 0}) {
            if (other == s.heAacType || (other == 2 && channels != 2)) continue;
            if (accepted(cbr(other, channels, kbps), sampleRate)) {
                ways.push_back(std::string("--profile ") + profileOption(other));
                break;
            }
        }
        int bestRate = 0;
        for (const SampleRate& row : SAMPLE_RATES)
            if (row.hz != sampleRate && accepted(cbr(s.heAacType, channels, kbps), row.hz) &&
                (bestRate == 0 || std::abs(row.hz - sampleRate) < std::abs(bestRate - sampleRate)))
                bestRate = row.hz;
        if (bestRate != 0) ways.push_back("--resample " + std::to_string(bestRate));
        // The nearest rate the profile does take: if it accepts 32 to 96 and 128 was asked for,
        // this suggests -b 96.
        if (!rates.empty()) ways.push_back("-b " + std::to_string(nearestOf(rates, kbps)));
        text += "; for " + std::to_string(kbps) + " kbit/s use ";
        for (size_t i = 0; i < ways.size(); ++i) text += (i == 0 ? "" : i + 1 == ways.size() ? " or " : ", ") + ways[i];
        if (ways.empty()) text += "another profile";
        text += " (--fallback lets the library choose)";
        plan.error = text;
        return plan;
    }
    // Reached with --fallback, with variable bit rate, or when no requested HE profile was lost.
    // The text must be built before `s` is overwritten, as it compares the two records.
    plan.warnings.push_back(modeText(s.heAacType, channels, sampleRate) +
                            " cannot take these settings: " + changesText(s, fixed));
    s = fixed;
    return plan;
}

std::string rateTableMarkdown() {
    struct Column {
        int heAacType;
        int channels;
    };
    // HE-AAC v2 has a stereo column only, in line with the suggestions above, which offer it for
    // two channels alone.
    const Column columns[] = {{0, 1}, {0, 2}, {0, 6}, {1, 1}, {1, 2}, {1, 6}, {2, 2}};
    std::string text = "| sample rate |";
    for (const Column& c : columns)
        text += std::string(" ") + profileName(c.heAacType) + " " + channelsText(c.channels) + " |";
    text += "\n|---|";
    for (size_t i = 0; i < sizeof columns / sizeof columns[0]; ++i) text += "---|";
    text += "\n";
    for (const SampleRate& row : SAMPLE_RATES) {
        const int rate = row.hz;
        text += "| " + rateText(rate) + " |";
        // Each cell runs the full set of 31 checks, so the table shows what the linked library
        // accepts.
        for (const Column& c : columns)
            text += " " + rateRangesText(acceptedRatesKbps(c.heAacType, c.channels, rate)) + " |";
        text += "\n";
    }
    return text;
}

}  // namespace aacout::cli
