// Settings: presets, the bit-rate and capability tables, and the settings check
// driven through the exported functions in its three modes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "aacout.h"
#include "api/settings.h"
#include "support/test_host.h"

// AacSettings lives in the global namespace, so its comparison and printer do too.
bool operator==(const AacSettings& a, const AacSettings& b) {
    // All eight fields take part. A field added to AacSettings has to be added here and in
    // PrintTo, or the record comparisons below would pass while that field differs.
    return a.channels == b.channels && a.mpegVersion == b.mpegVersion && a.objectType == b.objectType &&
           a.bitrateIndex == b.bitrateIndex && a.headerType == b.headerType && a.cutOffFrequency == b.cutOffFrequency &&
           a.bitrateType == b.bitrateType && a.heAacType == b.heAacType;
}

// GoogleTest finds this overload by argument-dependent lookup, so failed comparisons and
// testing::PrintToString show named fields instead of raw bytes.
void PrintTo(const AacSettings& s, std::ostream* os) {
    *os << "{ch " << s.channels << ", mpeg " << s.mpegVersion << ", obj " << s.objectType << ", idx " << s.bitrateIndex
        << ", hdr " << s.headerType << ", cut " << s.cutOffFrequency << ", brType " << s.bitrateType << ", he "
        << s.heAacType << "}";
}

namespace aacout {
namespace {

using test::CapturedMessage;
using test::MessageChannel;
using test::TestHost;
using Texts = std::vector<std::string>;

// Ascending order matters here: the rate table test compares this list with SAMPLE_RATES position
// by position, besides using it as a plain set.
constexpr int32_t ACCEPTED[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
// Each mode is used alone. The single-finding test derives the expected code, texts and record
// from whether the mode is AAC_CHECK_FIX.
constexpr int32_t MODES[] = {0, AAC_CHECK_ALL, AAC_CHECK_FIX};

// The returned description is dropped, because an unknown preset also fills the record and only
// the record is wanted here. Tests start from this passing record and spoil single fields, so that
// each finding can be traced to one edit.
AacSettings preset(int32_t p = AAC_PRESET_DEFAULT) {
    AacSettings s;
    aacOutAudioDefaults(&s, p);
    return s;
}

// Everything one call of the check produces: the returned code, the messages in the order they
// were sent, and the record as the call left it, corrected or not.
struct CheckResult {
    uint32_t code;
    std::vector<CapturedMessage> messages;
    AacSettings record;
    // Keeps the order but drops the channel and the unexpanded format, so a test that cares
    // whether a text was an error or a warning has to look at messages itself.
    Texts texts() const {
        Texts t;
        for (const CapturedMessage& m : messages) t.push_back(m.text);
        return t;
    }
};

// The record comes in by value: a correction writes to this copy, and the caller's record stays as
// the input to compare against. Clearing first limits the result to this one call, so a host can
// serve many checks. Mind the argument order, since video is last here but comes before the rate
// in the exported function.
CheckResult check(TestHost& host, AacSettings s, int32_t rate, int32_t options, int32_t video = 0) {
    host.clearMessages();
    const uint32_t code = aacOutAudioChkSettings(host.lookup(), &s, video, rate, options);
    return {code, host.messages(), s};
}

// ---------------------------------------------------------------- tables

// The rate table: the accepted rates in ascending order, the encoder's
// SampleRateIndex counting up from 8000 Hz and ISO/IEC 14496-3's
// sampling_frequency_index counting down from 96000 Hz, as the ADTS header
// and the AudioSpecificConfig carry it.
TEST(SampleRates, BothIndicesOfEveryAcceptedRate) {
    // The same twelve rates as ACCEPTED, reversed, so the two indices of a rate add up to 11.
    // 48000 Hz, for example, is ACCEPTED[8] and ISO_ORDER[3], and samplingFrequencyIndexFor has to
    // turn the 8 into 3.
    constexpr int32_t ISO_ORDER[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    ASSERT_EQ(SAMPLE_RATE_COUNT, 12);
    for (int32_t i = 0; i < SAMPLE_RATE_COUNT; ++i) {
        EXPECT_EQ(SAMPLE_RATES[i].hz, ACCEPTED[i]);
        EXPECT_EQ(sampleRateIndexOf(ACCEPTED[i]), i);
        EXPECT_EQ(samplingFrequencyIndexOf(ISO_ORDER[i]), i);
        EXPECT_EQ(sampleRateOfSamplingFrequencyIndex(i), ISO_ORDER[i]);
        EXPECT_EQ(samplingFrequencyIndexFor(sampleRateIndexOf(ISO_ORDER[i])), i);
        // The public header's helper for hosts gives the same index.
        EXPECT_EQ(aacOutSamplingFrequencyIndex(ISO_ORDER[i]), i);
    }
    // Near misses have to be refused rather than rounded: 44000 and 44101 lie next to 44100, and
    // -8000 has the size of an accepted rate but the wrong sign. 7350 Hz has an index in the ISO
    // table, yet the encoder's own table stops at 8000.
    for (int32_t rate : {0, 7350, 44000, 44101, 192000, -8000}) {
        EXPECT_EQ(sampleRateIndexOf(rate), -1) << rate;
        EXPECT_EQ(samplingFrequencyIndexOf(rate), -1) << rate;
    }
    // Twelve rates take the indices 0 to 11, so 12 is the first one past the end. The reverse
    // lookup answers 0, which is no accepted rate, instead of reading outside the table.
    EXPECT_EQ(sampleRateOfSamplingFrequencyIndex(12), 0);
    EXPECT_EQ(sampleRateOfSamplingFrequencyIndex(-1), 0);
}

TEST(BitrateTable, OneBasedAccessAndCounting) {
    // Written out again rather than taken from BitrateTable, so that a changed table entry is
    // noticed. The array counts from 0 and the settings index from 1, hence the i - 1 below.
    constexpr int32_t RATES[BITRATE_COUNT] = {6000,   7000,   8000,   10000,  12000,  14000,  16000,  20000,
                                              24000,  28000,  32000,  40000,  48000,  56000,  64000,  80000,
                                              96000,  112000, 128000, 160000, 192000, 224000, 256000, 320000,
                                              384000, 448000, 512000, 640000, 768000, 896000, 1024000};
    for (int32_t i = 1; i <= BITRATE_COUNT; ++i) EXPECT_EQ(bitrateFromIndex(i), RATES[i - 1]) << i;
    EXPECT_EQ(bitrateFromIndex(1), 6000);
    EXPECT_EQ(bitrateFromIndex(14), 56000);
    EXPECT_EQ(bitrateFromIndex(20), 160000);
    EXPECT_EQ(bitrateFromIndex(31), 1024000);
    // The values 0 and 32 sit just outside the range 1 to 31. INT_MIN guards the step from a
    // one-based to a zero-based index: subtracting 1 before testing the range would overflow
    // there.
    for (int32_t bad : {0, 32, -1, INT_MIN, INT_MAX}) EXPECT_EQ(bitrateFromIndex(bad), 0) << bad;
    // Strictly rising rates make a count of the entries not above a limit equal to the one-based
    // index of the highest such entry. For 240000 the count is 22, and index 22 is 224000. A count
    // of 0 means that no table rate fits, and 0 is also no valid index.
    for (int i = 1; i < BITRATE_COUNT; ++i) EXPECT_LT(BitrateTable[i - 1], BitrateTable[i]);
    EXPECT_EQ(countBitratesNotAbove(5999), 0);
    EXPECT_EQ(countBitratesNotAbove(6000), 1);
    EXPECT_EQ(countBitratesNotAbove(240000), 22);  // 224000 is the 22nd, 256000 the 23rd
    EXPECT_EQ(countBitratesNotAbove(2000000), 31);
}

TEST(CapabilityTable, NamesAndValues) {
    EXPECT_EQ(capabilityValue("sbr"), 1);
    EXPECT_EQ(capabilityValue("ps"), 1);
    EXPECT_EQ(capabilityValue("maxchan"), 6);
    // Names have to match as a whole. "max" is only the start of "maxchan" and "maxchannel" runs
    // past its end, so a comparison limited to either length would wrongly answer 6. An unknown
    // name gives 0.
    EXPECT_EQ(capabilityValue("max"), 0);
    EXPECT_EQ(capabilityValue("maxchannel"), 0);
    EXPECT_EQ(capabilityValue(""), 0);
}

TEST(SampleRates, AcceptedAndHeRefused) {
    for (int32_t r : ACCEPTED) EXPECT_TRUE(isAcceptedSampleRate(r)) << r;
    for (int32_t r : {0, -44100, 7999, 44000, 22051, 192000, 176400}) EXPECT_FALSE(isAcceptedSampleRate(r)) << r;
    // Comparing against the full condition tests both answers: the four rates named must be
    // refused for HE, and the other eight accepted rates must not be.
    for (int32_t r : ACCEPTED)
        EXPECT_EQ(isHeRefusedSampleRate(r), r == 8000 || r == 64000 || r == 88200 || r == 96000) << r;
}

// ---------------------------------------------------------------- presets

struct PresetCase {
    // One row gives only what varies between presets; the other five fields are the same in every
    // expected record.
    int32_t preset;
    int32_t bitrateIndex, headerType, heAacType;
    const char* description;  // null for an unknown preset
};

TEST(Defaults, EveryPresetOverwritesTheWholeRecord) {
    // The two 3GPP rows are the ones that select HE, with index 14 (56000 bits/sec) and header
    // type 0. The last three rows are unknown presets: they return no description but still have
    // to leave the same record as preset 0.
    const PresetCase cases[] = {
        {0x0000, 20, 1, 0, "Default settings, AAC audio"},
        {0x4000, 19, 1, 0, "Sony Play Station Portable, AAC audio"},
        {0x5000, 19, 1, 0, "Apple iPod, AAC audio"},
        {0x6000, 14, 0, 1, "3GPP, AAC audio"},
        {0x6100, 14, 0, 1, "3GPP2, AAC audio"},
        {0x6200, 19, 1, 0, "ISMA, AAC audio"},
        {0x0001, 20, 1, 0, nullptr},
        {0x6300, 20, 1, 0, nullptr},
        {-1, 20, 1, 0, nullptr},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.preset);
        AacSettings s;
        // Filling the record with 0x7f bytes gives each field the value 0x7f7f7f7f, so a field
        // that the function forgets to write cannot match the expected record by chance.
        std::memset(&s, 0x7f, sizeof s);
        const char* text = aacOutAudioDefaults(&s, c.preset);
        if (c.description == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.description);
        }
        // Initialised in member order: channels, mpegVersion, objectType, bitrateIndex,
        // headerType, cutOffFrequency, bitrateType, heAacType.
        const AacSettings expected{2, 7, 2, c.bitrateIndex, c.headerType, 0, 0, c.heAacType};
        EXPECT_EQ(s, expected);
    }
    EXPECT_EQ(aacOutAudioDefaults(nullptr, 0), nullptr);
}

TEST(Defaults, EveryPresetPassesTheCheck) {
    TestHost host;
    // Walking PresetTable itself means that a preset added there is checked here without an edit.
    // Both rates are tried because the bit-rate limits and the HE tuning depend on the sample
    // rate.
    for (const SettingsPreset& p : PresetTable) {
        for (int32_t rate : {44100, 48000}) {
            SCOPED_TRACE(testing::Message() << p.description << " @ " << rate);
            const CheckResult r = check(host, preset(p.preset), rate, 0);
            EXPECT_EQ(r.code, 0u);
            EXPECT_TRUE(r.messages.empty());
        }
    }
}

// ---------------------------------------------------------------- channel count and sample rate

TEST(Check, ChannelCountEndsTheCheckInEveryMode) {
    // Several things are wrong at once on purpose: object type, sample rate and, with video type
    // 4, the audio for the video. A single message therefore proves that nothing after the channel
    // count was looked at. AAC_CHECK_FIX does not correct a channel count either, so the code
    // stays non-zero and the record unchanged.
    TestHost host;
    for (int32_t channels : {0, 7, -1, INT_MIN, 100}) {
        for (int32_t options : {0, AAC_CHECK_ALL, AAC_CHECK_FIX, AAC_CHECK_ALL | AAC_CHECK_FIX}) {
            SCOPED_TRACE(testing::Message() << "channels " << channels << " options " << options);
            AacSettings s = preset();
            s.channels = channels;
            s.objectType = 5;                                     // would be reported (and fixed) if the check went on
            const CheckResult r = check(host, s, 0, options, 4);  // sample rate also wrong
            EXPECT_EQ(r.code, 0x200000u);
            ASSERT_EQ(r.messages.size(), 1u);
            EXPECT_EQ(r.messages[0].channel, MessageChannel::Error);
            EXPECT_EQ(r.messages[0].text, "Wrong number of channels.");
            EXPECT_EQ(r.record, s);
        }
    }
}

TEST(Check, SampleRateEndsTheCheckInEveryMode) {
    TestHost host;
    for (int32_t rate : {0, -44100, 7999, 44000, 22051, 192000}) {
        for (int32_t options : {0, AAC_CHECK_ALL, AAC_CHECK_FIX}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " options " << options);
            AacSettings s = preset();
            // The header type and video type 1 would each raise a message of their own later in
            // the check, so the single text below shows that the rate ended it. The rate is an
            // argument and not a field of the record, which leaves AAC_CHECK_FIX nothing to
            // correct.
            s.headerType = 3;
            const CheckResult r = check(host, s, rate, options, 1);
            EXPECT_EQ(r.code, 0x200004u);
            EXPECT_EQ(r.texts(), Texts{"Wrong sampling rate."});
            EXPECT_EQ(r.messages[0].channel, MessageChannel::Error);
            EXPECT_EQ(r.record, s);
        }
    }
}

// ---------------------------------------------------------------- single findings in the three modes

using Edit = void (*)(AacSettings&);

// One row describes a record with at most one finding, together with the outcome in every mode.
// Captureless lambdas convert to the Edit function pointer, so rows can state their edits in
// place.
struct SingleCase {
    const char* name;
    int32_t rate;
    Edit edit;               // applied to preset 0
    uint32_t code;           // 0: the record passes
    Texts messages;          // errors, the same in every mode
    Edit fix;                // expected correction under AAC_CHECK_FIX (applied after `edit`)
    // Empty by default, because a corrected plain field such as objectType is reported by its
    // error alone. Giving up an HE level or moving the bit rate adds a warning that says what was
    // done.
    Texts fixWarnings = {};  // what the correction reports, under AAC_CHECK_FIX only
};

// Used as the correction of rows that already pass: the record must come back just as it went in,
// under AAC_CHECK_FIX too.
void none(AacSettings&) {}

#define LC "Changed to AAC LC."
#define HE "Changed to HE AAC."

// The maximum follows from 6 bits * core rate * core channels. Stereo at 8000 Hz gives 6 * 8000 *
// 2 = 96000, which is index 17, and mono gives 48000, index 13. Both a rate equal to the maximum
// and one equal to the LC minimum must pass. HE v2 without a tuning drops one level if HE has a
// tuning for the pair (80000 bits/sec) and otherwise goes straight to LC with one warning
// (112000). HE combined with VBR gives up HE and keeps the VBR type.
const SingleCase SINGLE_CASES[] = {
    // Plain field checks.
    {"objectType 5",
     44100,
     [](AacSettings& s) { s.objectType = 5; },
     0x200001,
     {"Wrong object type."},
     [](AacSettings& s) { s.objectType = 2; }},
    {"objectType -2",
     44100,
     [](AacSettings& s) { s.objectType = -2; },
     0x200001,
     {"Wrong object type."},
     [](AacSettings& s) { s.objectType = 2; }},
    {"bitrateType 10",
     44100,
     [](AacSettings& s) { s.bitrateType = 10; },
     0x200007,
     {"Wrong bitrate type (constant or variable)."},
     [](AacSettings& s) { s.bitrateType = 0; }},
    {"bitrateType -1",
     44100,
     [](AacSettings& s) { s.bitrateType = -1; },
     0x200007,
     {"Wrong bitrate type (constant or variable)."},
     [](AacSettings& s) { s.bitrateType = 0; }},
    {"bitrateType 9", 44100, [](AacSettings& s) { s.bitrateType = 9; }, 0, {}, none},
    {"bitrateIndex 0",
     44100,
     [](AacSettings& s) { s.bitrateIndex = 0; },
     0x200002,
     {"Wrong bitrate."},
     [](AacSettings& s) { s.bitrateIndex = 20; }},
    {"bitrateIndex 32",
     44100,
     [](AacSettings& s) { s.bitrateIndex = 32; },
     0x200002,
     {"Wrong bitrate."},
     [](AacSettings& s) { s.bitrateIndex = 20; }},
    {"bitrateIndex -1",
     44100,
     [](AacSettings& s) { s.bitrateIndex = -1; },
     0x200002,
     {"Wrong bitrate."},
     [](AacSettings& s) { s.bitrateIndex = 20; }},
    {"bitrateIndex ignored with VBR",
     44100,
     [](AacSettings& s) { s.bitrateType = 3, s.bitrateIndex = 0; },
     0,
     {},
     none},
    {"mpegVersion 4",
     44100,
     [](AacSettings& s) { s.mpegVersion = 4; },
     0x200003,
     {"Wrong mpeg version."},
     [](AacSettings& s) { s.mpegVersion = 7; }},
    {"mpegVersion 8",
     44100,
     [](AacSettings& s) { s.mpegVersion = 8; },
     0x200003,
     {"Wrong mpeg version."},
     [](AacSettings& s) { s.mpegVersion = 7; }},
    {"mpegVersion -7",
     44100,
     [](AacSettings& s) { s.mpegVersion = -7; },
     0x200003,
     {"Wrong mpeg version."},
     [](AacSettings& s) { s.mpegVersion = 7; }},
    {"mpegVersion 6", 44100, [](AacSettings& s) { s.mpegVersion = 6; }, 0, {}, none},
    {"headerType 2",
     44100,
     [](AacSettings& s) { s.headerType = 2; },
     0x200005,
     {"Wrong header type."},
     [](AacSettings& s) { s.headerType = 0; }},
    {"headerType -1",
     44100,
     [](AacSettings& s) { s.headerType = -1; },
     0x200005,
     {"Wrong header type."},
     [](AacSettings& s) { s.headerType = 0; }},
    {"headerType 0", 44100, [](AacSettings& s) { s.headerType = 0; }, 0, {}, none},
    {"cutOff 2",
     44100,
     [](AacSettings& s) { s.cutOffFrequency = 2; },
     0x200006,
     {"Wrong high frequency cut-off."},
     [](AacSettings& s) { s.cutOffFrequency = 0; }},
    {"cutOff 999",
     44100,
     [](AacSettings& s) { s.cutOffFrequency = 999; },
     0x200006,
     {"Wrong high frequency cut-off."},
     [](AacSettings& s) { s.cutOffFrequency = 0; }},
    {"cutOff 48001",
     44100,
     [](AacSettings& s) { s.cutOffFrequency = 48001; },
     0x200006,
     {"Wrong high frequency cut-off."},
     [](AacSettings& s) { s.cutOffFrequency = 0; }},
    {"cutOff -1",
     44100,
     [](AacSettings& s) { s.cutOffFrequency = -1; },
     0x200006,
     {"Wrong high frequency cut-off."},
     [](AacSettings& s) { s.cutOffFrequency = 0; }},
    {"cutOff 1", 44100, [](AacSettings& s) { s.cutOffFrequency = 1; }, 0, {}, none},
    {"cutOff 1000", 44100, [](AacSettings& s) { s.cutOffFrequency = 1000; }, 0, {}, none},
    {"cutOff 48000", 44100, [](AacSettings& s) { s.cutOffFrequency = 48000; }, 0, {}, none},
    // HE signalling.
    {"heAacType 3",
     44100,
     [](AacSettings& s) { s.heAacType = 3; },
     0x200008,
     {"HE AAC signalling not supported."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"heAacType -1",
     44100,
     [](AacSettings& s) { s.heAacType = -1; },
     0x200008,
     {"HE AAC signalling not supported."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"HE v2 mono",
     44100,
     [](AacSettings& s) { s.channels = 1, s.heAacType = 2, s.bitrateIndex = 11; },
     0x20000b,
     {"HE AAC v2 only defined for stereo input."},
     [](AacSettings& s) { s.heAacType = 1; },
     {HE}},
    {"HE v2 six channels",
     44100,
     [](AacSettings& s) { s.channels = 6, s.heAacType = 2, s.bitrateIndex = 17; },
     0x20000b,
     {"HE AAC v2 only defined for stereo input."},
     [](AacSettings& s) { s.heAacType = 1; },
     {HE}},
    {"HE with VBR",
     44100,
     [](AacSettings& s) { s.heAacType = 1, s.bitrateType = 5; },
     0x20000a,
     {"HE does not support VBR mode."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"HE v2 with VBR",
     44100,
     [](AacSettings& s) { s.heAacType = 2, s.bitrateType = 1; },
     0x20000a,
     {"HE does not support VBR mode."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"HE at 96000 Hz",
     96000,
     [](AacSettings& s) { s.heAacType = 1; },
     0x200009,
     {"HE does not support sampling frequency 96000 Hz."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"HE v2 at 88200 Hz",
     88200,
     [](AacSettings& s) { s.heAacType = 2; },
     0x200009,
     {"HE does not support sampling frequency 88200 Hz."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"HE at 64000 Hz",
     64000,
     [](AacSettings& s) { s.heAacType = 1; },
     0x200009,
     {"HE does not support sampling frequency 64000 Hz."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"3GPP preset", 44100, [](AacSettings& s) { s = preset(AAC_PRESET_3GPP); }, 0, {}, none},
    {"HE v2 stereo 32000 bps", 44100, [](AacSettings& s) { s.heAacType = 2, s.bitrateIndex = 11; }, 0, {}, none},
    // Maximum bit rate (six bits per core sample): corrected by walking down.
    {"stereo 8000 Hz at 1024000 bps",
     8000,
     [](AacSettings& s) { s.bitrateIndex = 31; },
     0x200002,
     {"Bitrate above 96000 bits/sec, the most this sample rate and channel count can take."},
     [](AacSettings& s) { s.bitrateIndex = 17; },
     {"Bitrate lowered to 96000 bits/sec."}},
    {"mono 8000 Hz at 1024000 bps",
     8000,
     [](AacSettings& s) { s.channels = 1, s.bitrateIndex = 31; },
     0x200002,
     {"Bitrate above 48000 bits/sec, the most this sample rate and channel count can take."},
     [](AacSettings& s) { s.bitrateIndex = 13; },
     {"Bitrate lowered to 48000 bits/sec."}},
    {"stereo 8000 Hz at exactly 96000 bps", 8000, [](AacSettings& s) { s.bitrateIndex = 17; }, 0, {}, none},
    // SBR tuning; HE v2 retries as HE with a channel pair.
    {"HE stereo 24000 bps: no tuning",
     44100,
     [](AacSettings& s) { s.heAacType = 1, s.bitrateIndex = 9; },
     0x20000c,
     {"No HE AAC tuning for 24000 bits/sec at this sample rate and channel count."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"HE 11025 Hz: no core-rate tuning",
     11025,
     [](AacSettings& s) { s.heAacType = 1, s.bitrateIndex = 11; },
     0x20000c,
     {"No HE AAC tuning for 32000 bits/sec at this sample rate and channel count."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    {"HE v2 80000 bps: pair tuning exists",
     44100,
     [](AacSettings& s) { s.heAacType = 2, s.bitrateIndex = 16; },
     0x20000c,
     {"No HE AAC v2 tuning for 80000 bits/sec at this sample rate."},
     [](AacSettings& s) { s.heAacType = 1; },
     {HE}},
    {"HE v2 112000 bps: no tuning at all",
     44100,
     [](AacSettings& s) { s.heAacType = 2, s.bitrateIndex = 18; },
     0x20000c,
     {"No HE AAC v2 tuning for 112000 bits/sec at this sample rate."},
     [](AacSettings& s) { s.heAacType = 0; },
     {LC}},
    // Lowest bit rate of AAC-LC, by channels and sample rate.
    {"LC stereo 44100 Hz at 16000 bps",
     44100,
     [](AacSettings& s) { s.bitrateIndex = 7; },
     0x200002,
     {"Bitrate below 20000 bits/sec, the lowest this sample rate and channel count can keep."},
     [](AacSettings& s) { s.bitrateIndex = 8; },
     {"Bitrate raised to 20000 bits/sec."}},
    {"LC stereo 44100 Hz at exactly 20000 bps", 44100, [](AacSettings& s) { s.bitrateIndex = 8; }, 0, {}, none},
    {"LC 5.1 96000 Hz at 96000 bps",
     96000,
     [](AacSettings& s) { s.channels = 6, s.bitrateIndex = 17; },
     0x200002,
     {"Bitrate below 112000 bits/sec, the lowest this sample rate and channel count can keep."},
     [](AacSettings& s) { s.bitrateIndex = 18; },
     {"Bitrate raised to 112000 bits/sec."}},
    {"LC mono 8000 Hz at 6000 bps", 8000, [](AacSettings& s) { s.channels = 1, s.bitrateIndex = 1; }, 0, {}, none},
};

#undef LC
#undef HE

TEST(Check, SingleFindingsInEveryMode) {
    TestHost host;
    for (const SingleCase& c : SINGLE_CASES) {
        AacSettings input = preset();
        c.edit(input);
        // The correction is applied on top of the edited input, so the expected record also states
        // that every other field stays as it was. In the mono HE v2 row only heAacType changes,
        // from 2 to 1, while channels and bitrateIndex keep their edited values.
        AacSettings fixedRecord = input;
        c.fix(fixedRecord);
        for (int32_t options : MODES) {
            SCOPED_TRACE(testing::Message() << c.name << ", options " << options);
            const CheckResult r = check(host, input, c.rate, options);
            const bool fix = options == AAC_CHECK_FIX;
            // AAC_CHECK_FIX returns 0 once the finding has been corrected, although its error is
            // still sent. A host that wants to know whether anything changed has to compare the
            // record or watch the messages.
            EXPECT_EQ(r.code, fix ? 0u : c.code);
            Texts expected = c.messages;
            if (fix) expected.insert(expected.end(), c.fixWarnings.begin(), c.fixWarnings.end());
            EXPECT_EQ(r.texts(), expected);
            // With at most one error per row, the errors come first and the correction's warnings
            // after them, so the position alone tells the channel. Records with several findings
            // interleave the two and need the prefixes used in the next test.
            for (size_t i = 0; i < r.messages.size(); ++i)
                EXPECT_EQ(r.messages[i].channel,
                          i < c.messages.size() ? MessageChannel::Error : MessageChannel::Warning);
            EXPECT_EQ(r.record, fix ? fixedRecord : input);
        }
        SCOPED_TRACE(c.name);
        // A plain check of the expected record makes sure that a row does not demand a correction
        // which would itself be refused.
        const CheckResult again = check(host, fixedRecord, c.rate, 0);
        EXPECT_EQ(again.code, 0u) << "the corrected record must pass";
        EXPECT_TRUE(again.messages.empty());
    }
}

// Records with more than one finding: the first stops a plain check, every
// finding is reported under AAC_CHECK_ALL, and AAC_CHECK_FIX reports each
// correction (E: error, W: warning) as it makes it.
TEST(Check, SeveralFindingsPerMode) {
    // Texts carry a channel prefix here because errors and warnings alternate under AAC_CHECK_FIX.
    // One code serves both the plain mode and AAC_CHECK_ALL, since reporting more findings does
    // not change which one came first.
    struct Case {
        const char* name;
        int32_t rate;
        Edit edit;
        uint32_t code;
        Texts first, all, fix;  // "E:" / "W:" prefixed messages of each mode
        Edit fixed;
    };
    // The limit stands between these two parts. Only the number differs from row to row, and it
    // shows which HE level was in force when the maximum was worked out.
    const std::string above = "Bitrate above ",
                      most = " bits/sec, the most this sample rate and channel count can take.";
    // HE halves the core rate, so the reported limit depends on whether HE was already given up.
    // At 8000 Hz stereo, AAC_CHECK_ALL keeps HE and reports 6 * 4000 * 2 = 48000; AAC_CHECK_FIX
    // has moved to LC by then and reports 6 * 8000 * 2 = 96000. At 48000 Hz the HE limit is
    // 288000. After the change to LC it is 576000, and 512000 (index 27) is the highest table rate
    // that fits.
    const Case cases[] = {
        {"HE at 8000 Hz, then the LC maximum",
         8000,
         [](AacSettings& s) { s.heAacType = 1; },
         0x200009,
         {"E:HE does not support sampling frequency 8000 Hz."},
         {"E:HE does not support sampling frequency 8000 Hz.", "E:" + above + "48000" + most},
         {"E:HE does not support sampling frequency 8000 Hz.", "W:Changed to AAC LC.", "E:" + above + "96000" + most,
          "W:Bitrate lowered to 96000 bits/sec."},
         [](AacSettings& s) { s.heAacType = 0, s.bitrateIndex = 17; }},
        {"HE 48000 Hz at 1024000 bps",
         48000,
         [](AacSettings& s) { s.heAacType = 1, s.bitrateIndex = 31; },
         0x200002,
         {"E:" + above + "288000" + most},
         {"E:" + above + "288000" + most,
          "E:No HE AAC tuning for 1024000 bits/sec at this sample rate and channel count."},
         {"E:" + above + "288000" + most, "W:Changed to AAC LC.", "W:Bitrate lowered to 512000 bits/sec."},
         [](AacSettings& s) { s.heAacType = 0, s.bitrateIndex = 27; }},
        {"HE v2 16000 Hz at 56000 bps: PS given up",
         16000,
         [](AacSettings& s) { s.heAacType = 2, s.bitrateIndex = 14; },
         0x200002,
         {"E:" + above + "48000" + most},
         {"E:" + above + "48000" + most, "E:No HE AAC v2 tuning for 56000 bits/sec at this sample rate."},
         {"E:" + above + "48000" + most, "W:Changed to HE AAC."},
         [](AacSettings& s) { s.heAacType = 1; }},
        {"HE v2 16000 Hz at 1024000 bps: PS, SBR given up",
         16000,
         [](AacSettings& s) { s.heAacType = 2, s.bitrateIndex = 31; },
         0x200002,
         {"E:" + above + "48000" + most},
         {"E:" + above + "48000" + most, "E:No HE AAC v2 tuning for 1024000 bits/sec at this sample rate."},
         {"E:" + above + "48000" + most, "W:Changed to HE AAC.", "W:Changed to AAC LC.",
          "W:Bitrate lowered to 192000 bits/sec."},
         [](AacSettings& s) { s.heAacType = 0, s.bitrateIndex = 21; }},
        {"HE v2 8000 bps: no tuning at all, then the LC minimum",
         44100,
         [](AacSettings& s) { s.heAacType = 2, s.bitrateIndex = 3; },
         0x20000c,
         {"E:No HE AAC v2 tuning for 8000 bits/sec at this sample rate."},
         {"E:No HE AAC v2 tuning for 8000 bits/sec at this sample rate."},
         {"E:No HE AAC v2 tuning for 8000 bits/sec at this sample rate.", "W:Changed to AAC LC.",
          "E:Bitrate below 20000 bits/sec, the lowest this sample rate and channel count can keep.",
          "W:Bitrate raised to 20000 bits/sec."},
         [](AacSettings& s) { s.heAacType = 0, s.bitrateIndex = 8; }},
    };
    TestHost host;
    for (const Case& c : cases) {
        AacSettings input = preset();
        c.edit(input);
        AacSettings fixedRecord = input;
        // HE v2 at 16000 Hz shows why the expected steps differ. Its core is one channel at 8000
        // Hz, which allows 48000 bits/sec; HE with two channels allows 96000 and LC allows 192000.
        // A rate of 56000 already fits after the first step and keeps its index, while 1024000
        // passes through both steps and is then lowered to 192000, index 21.
        c.fixed(fixedRecord);
        const int32_t modes[] = {0, AAC_CHECK_ALL, AAC_CHECK_FIX};
        // Runs parallel to modes, so the two arrays have to keep the same order: plain, report
        // all, correct.
        const Texts* expected[] = {&c.first, &c.all, &c.fix};
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(testing::Message() << c.name << ", options " << modes[m]);
            const CheckResult r = check(host, input, c.rate, modes[m]);
            Texts got;
            for (const CapturedMessage& msg : r.messages)
                got.push_back((msg.channel == MessageChannel::Error ? "E:" : "W:") + msg.text);
            EXPECT_EQ(got, *expected[m]);
            EXPECT_EQ(r.code, modes[m] == AAC_CHECK_FIX ? 0u : c.code);
            EXPECT_EQ(r.record, modes[m] == AAC_CHECK_FIX ? fixedRecord : input);
        }
        // As with the single findings, the record left by several corrections in a row has to pass
        // a plain check; a late correction must not undo what an earlier one established.
        EXPECT_EQ(check(host, fixedRecord, c.rate, 0).code, 0u) << c.name;
    }
}

TEST(Check, HeRateMessageFormatsTheSampleRate) {
    TestHost host;
    AacSettings s = preset();
    s.heAacType = 1;
    const CheckResult r = check(host, s, 64000, 0);
    ASSERT_EQ(r.messages.size(), 1u);
    // The host receives the format and the rate separately. The other tests compare expanded texts
    // and would not notice a number that was already built into the format.
    EXPECT_EQ(r.messages[0].format, "HE does not support sampling frequency %d Hz.");
}

// ---------------------------------------------------------------- several findings

TEST(Check, ReportsAllInOrderButCorrectsOnlyWithFix) {
    TestHost host;
    AacSettings s = preset();
    s.objectType = 5;
    s.headerType = 3;
    s.mpegVersion = 4;
    // The messages follow the order of the steps in the check, not the order of the edits above:
    // the mpeg version comes before the header type although it was set last.
    const Texts all{"Wrong object type.", "Wrong mpeg version.", "Wrong header type."};

    CheckResult r = check(host, s, 44100, 0);
    EXPECT_EQ(r.code, 0x200001u);
    EXPECT_EQ(r.texts(), Texts{"Wrong object type."});

    r = check(host, s, 44100, AAC_CHECK_ALL);
    // Three findings are reported, but the code is that of the first one, the same as in the plain
    // mode. The texts are the only way to learn about the other two.
    EXPECT_EQ(r.code, 0x200001u);
    EXPECT_EQ(r.texts(), all);
    EXPECT_EQ(r.record, s);

    r = check(host, s, 44100, AAC_CHECK_FIX);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.texts(), all);
    AacSettings expected = s;
    expected.objectType = 2, expected.mpegVersion = 7, expected.headerType = 0;
    EXPECT_EQ(r.record, expected);

    // Other option bits change nothing.
    r = check(host, s, 44100, 0x4 | 0x800 | 0x10000);
    EXPECT_EQ(r.code, 0x200001u);
    EXPECT_EQ(r.texts(), Texts{"Wrong object type."});
}

// Every field wrong at once: report-all sees the record as it came (VBR skips
// the bit-rate index, HE with VBR is reported), correct-all sees each
// correction (the index is then checked, and HE with VBR no longer applies).
TEST(Check, LaterStepsSeeEarlierCorrectionsOnlyUnderFix) {
    TestHost host;
    // Mono with HE v2, VBR type 10 and bit-rate index 0, checked at 96000 Hz. The values are
    // chosen so that one correction decides whether a later step finds anything.
    const AacSettings s{1, 5, 0, 0, 9, 500, 10, 2};
    const std::string video = "Wrong audio type for MPEG_DVD/MPEG_DVD_MPEG1/MPEG_DVD_DVR/MPEG_DVD_DVR_MPEG1 video.";

    CheckResult r = check(host, s, 96000, AAC_CHECK_ALL, 4);
    EXPECT_EQ(r.code, 0x20000bu);
    // "Wrong bitrate." is absent: bitrateType is still 10, and the index is checked only when the
    // type is 0. HE v2 also stays in place, so both the VBR step and the sample-rate step object
    // to it.
    EXPECT_EQ(r.texts(), (Texts{"HE AAC v2 only defined for stereo input.", "Wrong object type.",
                                "Wrong bitrate type (constant or variable).", "Wrong mpeg version.",
                                "Wrong header type.", "Wrong high frequency cut-off.", "HE does not support VBR mode.",
                                "HE does not support sampling frequency 96000 Hz.", video}));
    // Adding 1 on the left keeps the bound correct for an empty list, where size() - 1 would wrap
    // round to a huge unsigned value.
    for (size_t i = 0; i + 1 < r.messages.size(); ++i) EXPECT_EQ(r.messages[i].channel, MessageChannel::Error);
    EXPECT_EQ(r.messages.back().channel, MessageChannel::Warning);
    EXPECT_EQ(r.record, s);

    r = check(host, s, 96000, AAC_CHECK_FIX, 4);
    EXPECT_EQ(r.code, 0u);
    // With bitrateType set to 0 the index 0 now counts as wrong and becomes 20, and the VBR
    // message disappears. The HE level falls in two steps, from 2 to 1 because the input is mono
    // and from 1 to 0 because of the 96000 Hz rate.
    EXPECT_EQ(r.texts(), (Texts{"HE AAC v2 only defined for stereo input.", "Changed to HE AAC.", "Wrong object type.",
                                "Wrong bitrate type (constant or variable).", "Wrong bitrate.", "Wrong mpeg version.",
                                "Wrong header type.", "Wrong high frequency cut-off.",
                                "HE does not support sampling frequency 96000 Hz.", "Changed to AAC LC.", video}));
    // Only the channel count survives from the input. Index 20 (160000 bits/sec) needs no further
    // change, as mono LC at 96000 Hz can take 6 * 96000 = 576000.
    EXPECT_EQ(r.record, (AacSettings{1, 7, 2, 20, 0, 0, 0, 0}));

    r = check(host, s, 96000, 0, 4);
    EXPECT_EQ(r.code, 0x20000bu);
    EXPECT_EQ(r.texts(), Texts{"HE AAC v2 only defined for stereo input."});
}

// ---------------------------------------------------------------- video types

struct VideoCase {
    // One row holds a video type with the code and the warning expected for the default preset at
    // 44100 Hz. A null warning means that the type accepts this audio or is not known to the
    // check.
    int32_t videoType;
    uint32_t code;  // 0: nothing raised
    const char* warning;
};

TEST(Check, VideoTypes) {
    const char* dvd = "Wrong audio type for MPEG_DVD/MPEG_DVD_MPEG1/MPEG_DVD_DVR/MPEG_DVD_DVR_MPEG1 video.";
    const char* atsc = "Wrong audio type for MPEG_ATSC/MPEG_ATSCHI video.";
    const char* hdv = "Wrong audio type for MPEG_HDV_HD1/MPEG_HDV_HD2 video.";
    // None of these codes has the 0x200000 bit that the findings about the record carry, so a
    // caller can tell the two kinds apart. Related video types share a code and a text, such as 4,
    // 13, 14 and 15. The last four rows lie outside the listed types and must raise nothing,
    // extreme values included.
    const VideoCase cases[] = {
        {0, 0, nullptr},
        {1, 0x204, "Wrong audio type for MPEG_VCD video."},
        {2, 0, nullptr},
        {3, 0x1005, "Wrong audio type for MPEG_SVCD video."},
        {4, 0x800a, dvd},
        {5, 0, nullptr},
        {6, 0, nullptr},
        {7, 0, nullptr},
        {8, 0x12103, "Wrong audio type for MPEG_DVB video."},
        {9, 0x13105, "Wrong audio type for MPEG_MMV video."},
        {10, 0x1410a, "Wrong audio type for MPEG_DVHS video."},
        {11, 0x15100, atsc},
        {12, 0x15100, atsc},
        {13, 0x800a, dvd},
        {14, 0x800a, dvd},
        {15, 0x800a, dvd},
        {16, 0, nullptr},
        {17, 0, nullptr},
        {18, 0x16106, hdv},
        {19, 0x16106, hdv},
        {20, 0, nullptr},
        {-1, 0, nullptr},
        {INT_MIN, 0, nullptr},
        {INT_MAX, 0, nullptr},
    };
    TestHost host;
    const AacSettings s = preset();
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.videoType);
        const Texts warned = c.warning ? Texts{c.warning} : Texts{};
        for (int32_t options : {0, AAC_CHECK_ALL}) {
            const CheckResult r = check(host, s, 44100, options, c.videoType);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.texts(), warned);
            EXPECT_TRUE(host.errors().empty());
            EXPECT_EQ(host.warnings(), warned);
        }
        // A video mismatch is not corrected, so the record stays as it is. The code is still 0
        // under AAC_CHECK_FIX, which leaves the warning as the only sign of the mismatch.
        CheckResult r = check(host, s, 44100, AAC_CHECK_FIX, c.videoType);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(host.warnings(), warned);
        EXPECT_EQ(r.record, s);
        // Skipping the video check removes the code as well as the warning, and it combines with
        // AAC_CHECK_ALL.
        for (int32_t options : {AAC_CHECK_SKIP_VIDEO, AAC_CHECK_SKIP_VIDEO | AAC_CHECK_ALL}) {
            r = check(host, s, 44100, options, c.videoType);
            EXPECT_EQ(r.code, 0u);
            EXPECT_TRUE(r.messages.empty());
        }
    }
}

TEST(Check, VideoWarningComesAfterRecordFindings) {
    TestHost host;
    AacSettings s = preset();
    s.headerType = 7;
    CheckResult r = check(host, s, 44100, AAC_CHECK_ALL, 1);
    // The code belongs to the header type, the first finding. The VCD code 0x204 would be returned
    // only if the record itself had nothing wrong.
    EXPECT_EQ(r.code, 0x200005u);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].channel, MessageChannel::Error);
    EXPECT_EQ(r.messages[1].channel, MessageChannel::Warning);
    EXPECT_EQ(r.messages[1].text, "Wrong audio type for MPEG_VCD video.");
    // Stopping at the first finding never reaches the video check.
    r = check(host, s, 44100, 0, 1);
    EXPECT_EQ(r.texts(), Texts{"Wrong header type."});
}

// ---------------------------------------------------------------- host callbacks

TEST(Check, AsksForTheTwoMessageFunctionsAtEveryCall) {
    TestHost host;
    AacSettings s = preset();
    check(host, s, 44100, 0);
    // Both functions are asked for even when there is nothing to report, and below also when the
    // channel count ends the check at once. The second list holds two names and not four because
    // clearMessages, called in check, empties the list of lookups too.
    EXPECT_EQ(host.lookups(), (Texts{"err_printf", "wrn_printf"}));
    s.channels = 0;
    check(host, s, 44100, 0);
    EXPECT_EQ(host.lookups(), (Texts{"err_printf", "wrn_printf"}));
}

TEST(Check, MissingCallbacksAreSilentAndCodesUnchanged) {
    struct Probe {
        AacSettings record;
        int32_t rate, video, options;
    };
    AacSettings badObject = preset();
    badObject.objectType = 5;
    AacSettings noChannels = preset();
    noChannels.channels = 0;
    AacSettings tooFast = preset();
    tooFast.bitrateIndex = 31;
    // Member order is record, rate, video, options, unlike the exported function. The rows cover
    // each way out of the check: first finding, all findings, channel count, sample rate, video
    // warning only, bit-rate maximum, and a full correction.
    const Probe probes[] = {
        {badObject, 44100, 0, 0},
        {badObject, 44100, 4, AAC_CHECK_ALL},
        {noChannels, 44100, 0, 0},
        {preset(), 12345, 0, 0},
        {preset(), 44100, 9, 0},
        {tooFast, 8000, 0, 0},
        {badObject, 44100, 3, AAC_CHECK_FIX},
    };
    for (const Probe& p : probes) {
        TestHost host;
        AacSettings withHost = p.record, withoutHost = p.record;
        // The call with a host runs first and sets the standard for code and record. The messages
        // and lookups are then cleared, so that anything found afterwards could only come from the
        // call with the null lookup.
        const uint32_t expected = aacOutAudioChkSettings(host.lookup(), &withHost, p.video, p.rate, p.options);
        host.clearMessages();
        EXPECT_EQ(aacOutAudioChkSettings(nullptr, &withoutHost, p.video, p.rate, p.options), expected);
        // The last row corrects its record, which shows that corrections are made whether or not
        // anyone can be told about them.
        EXPECT_EQ(withoutHost, withHost);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_TRUE(host.lookups().empty());
    }
    // A host without "err_printf" still gets warnings, and the other way round.
    {
        test::HostOffers offers;
        offers.errPrintf = false;
        TestHost host(offers);
        // This input raises one error and one warning, so each missing function must hide exactly
        // one text and leave the other untouched.
        EXPECT_EQ(check(host, badObject, 44100, AAC_CHECK_ALL, 1).texts(),
                  Texts{"Wrong audio type for MPEG_VCD video."});
        offers.errPrintf = true;
        offers.wrnPrintf = false;
        // The same host is given new offers instead of being replaced, as a second TestHost must
        // not exist while this one is alive.
        host.setOffers(offers);
        EXPECT_EQ(check(host, badObject, 44100, AAC_CHECK_ALL, 1).texts(), Texts{"Wrong object type."});
    }
}

TEST(Check, NullRecordIsAChannelCountFinding) {
    TestHost host;
    // A null record gets the code and the message of a wrong channel count, even with
    // AAC_CHECK_FIX, where there is no record to write a correction to.
    EXPECT_EQ(aacOutAudioChkSettings(host.lookup(), nullptr, 0, 44100, AAC_CHECK_FIX), 0x200000u);
    EXPECT_EQ(host.errors(), Texts{"Wrong number of channels."});
}

// ---------------------------------------------------------------- properties of the correction

// Invariants of one record: the stop-at-first code equals the report-all code;
// a passing record is left alone by the correction; the corrected record
// passes, a second correction changes nothing; the correction never raises
// the bit-rate index or the HE level and never touches the channel count.
void expectCorrectionProperties(TestHost& host, const AacSettings& s, int32_t rate) {
    const CheckResult first = check(host, s, rate, 0);
    const CheckResult all = check(host, s, rate, AAC_CHECK_ALL);
    EXPECT_EQ(first.code, all.code);
    EXPECT_EQ(all.record, s);
    const CheckResult fixed = check(host, s, rate, AAC_CHECK_FIX);
    // A fatal failure leaves only this helper and not the test that called it. Both callers
    // therefore test HasFatalFailure after each record and stop there.
    ASSERT_EQ(fixed.code, 0u);
    // A record that passes has to go through the correcting mode silently; a warning alone would
    // mean that a correction was attempted.
    if (first.code == 0) {
        EXPECT_EQ(fixed.record, s);
        EXPECT_TRUE(fixed.messages.empty());
    }
    const CheckResult again = check(host, fixed.record, rate, 0);
    EXPECT_EQ(again.code, 0u) << testing::PrintToString(fixed.record);
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(check(host, fixed.record, rate, AAC_CHECK_FIX).record, fixed.record);
    EXPECT_EQ(fixed.record.channels, s.channels);
    // The bound holds only for valid levels: -1 is corrected to 0, which is a rise. The bit-rate
    // bound below is guarded for the same reason, since an invalid index such as 0 is replaced by
    // 20, and the index is not checked at all under VBR.
    if (s.heAacType >= 0 && s.heAacType <= 2) EXPECT_LE(fixed.record.heAacType, s.heAacType);
    // A correction lowers the index to the maximum, or raises it to AAC-LC's lowest.
    if (isValidBitrateIndex(s.bitrateIndex) && s.bitrateType == 0)
        EXPECT_LE(fixed.record.bitrateIndex, std::max(s.bitrateIndex, lowestLcBitrateIndex(s.channels, rate)));
}

// The grid has 12 * 6 * 3 * 2 * 31 = 13392 records with five checks each. Because every valid
// combination is tried, a gap in the HE tuning or a clash between the maximum and the LC minimum
// cannot hide between the hand-picked rows above.
TEST(CheckProperty, EveryValidLayoutAndRateIsCorrectedIntoAPassingRecord) {
    TestHost host;
    for (int32_t rate : ACCEPTED)
        for (int32_t channels = 1; channels <= 6; ++channels)
            for (int32_t he = 0; he <= 2; ++he)
                for (int32_t bitrateType : {0, 4})
                    for (int32_t index = 1; index <= BITRATE_COUNT; ++index) {
                        // Starting afresh from the preset keeps the four remaining fields valid,
                        // so each finding comes from the combination under test.
                        AacSettings s = preset();
                        s.channels = channels, s.heAacType = he, s.bitrateType = bitrateType;
                        s.bitrateIndex = index;
                        // The trace has to be set before the helper runs, as the helper's own
                        // failure messages do not all say which record and rate they belong to.
                        SCOPED_TRACE(testing::Message() << rate << " Hz " << testing::PrintToString(s));
                        expectCorrectionProperties(host, s, rate);
                        if (HasFatalFailure()) return;
                    }
}

TEST(CheckProperty, RandomRecordsWithInvalidFieldsAreCorrectedIntoPassingRecords) {
    // Each run draws a new seed, and the trace prints it with any failure. Putting the printed
    // value here repeats the same sequence of records.
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // Listing a value more than once makes it more likely. The object type is valid in three draws
    // out of six, which lets many records get past the plain field checks to the HE and bit-rate
    // steps. Both ends of the distribution are included, hence size() - 1; an empty list is not
    // allowed.
    auto pick = [&rng](std::initializer_list<int32_t> values) {
        std::uniform_int_distribution<size_t> d(0, values.size() - 1);
        return *(values.begin() + d(rng));
    };
    // Valid indices run from 1 to 31, so this range adds three invalid values below and two above.
    std::uniform_int_distribution<int32_t> anyIndex(-2, 33);
    TestHost host;
    for (int i = 0; i < 4000; ++i) {
        // The record starts uninitialised, so all eight fields have to be assigned below before it
        // is printed or checked.
        AacSettings s;
        // Channel count and sample rate are drawn from valid values only. Those two findings end
        // the check with a non-zero code even under AAC_CHECK_FIX, and the helper asserts that the
        // corrected code is 0.
        s.channels = pick({1, 2, 3, 4, 5, 6});
        s.mpegVersion = pick({6, 7, 7, 4, -1, 8});
        s.objectType = pick({2, 2, 2, 0, 5, -2});
        s.bitrateIndex = anyIndex(rng);
        s.headerType = pick({0, 1, 2, -1});
        s.cutOffFrequency = pick({0, 1, 2, 999, 1000, 16000, 48000, 48001, -1});
        s.bitrateType = pick({0, 0, 0, 1, 9, 10, -1});
        s.heAacType = pick({0, 1, 1, 2, 2, 3, -1});
        const int32_t rate = pick({8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000});
        SCOPED_TRACE(testing::Message() << rate << " Hz " << testing::PrintToString(s));
        expectCorrectionProperties(host, s, rate);
        if (HasFatalFailure()) return;
    }
}

// ---------------------------------------------------------------- the test host itself

template <typename F>
F resolve(ResourceLookup lookup, const char* name) {
    // One lookup serves functions of different types, so the caller has to name the type that
    // belongs to the name. A wrong F still compiles and is undefined behaviour when called.
    return reinterpret_cast<F>(lookup(name));
}

TEST(TestHostSupport, CapturesFormattedMessagesPerChannel) {
    TestHost host;
    const ResourceLookup lookup = host.lookup();
    // The arguments pass through a variadic call, which does not convert them to what %d expects,
    // so their type is spelled out. The negative number shows that the host formats them as
    // signed.
    resolve<MessageFunction>(lookup, "err_printf")("Bitrate: %d bits/sec", int32_t{-160000});
    resolve<MessageFunction>(lookup, "wrn_printf")("plain");
    resolve<MessageFunction>(lookup, "inf_printf")("%d and %d", int32_t{1}, int32_t{2});
    // Fatal on purpose, because the next line indexes the list.
    ASSERT_EQ(host.messages().size(), 3u);
    EXPECT_EQ(host.messages()[0].format, "Bitrate: %d bits/sec");
    EXPECT_EQ(host.errors(), Texts{"Bitrate: -160000 bits/sec"});
    EXPECT_EQ(host.warnings(), Texts{"plain"});
    EXPECT_EQ(host.infos(), Texts{"1 and 2"});
    // A name the host does not offer gives null, but the request is still recorded, as the last
    // entry below shows. Tests can thus see what was asked for and not only what was handed out.
    EXPECT_EQ(lookup("realloc"), nullptr);
    EXPECT_EQ(host.lookups(), (Texts{"err_printf", "wrn_printf", "inf_printf", "realloc"}));
}

TEST(TestHostSupport, CountsAllocationsFailsOnDemandAndRecordsFreeOrder) {
    TestHost host;
    // Calls are counted from 0, so this makes the second malloc fail: the 16-byte call succeeds,
    // the 32-byte one returns null and the 64-byte one succeeds again.
    host.failAllocationAt(1);
    const auto hostMalloc = resolve<AacMallocFunction>(host.lookup(), "malloc");
    const auto hostFree = resolve<AacFreeFunction>(host.lookup(), "free");
    void* a = hostMalloc(16);
    EXPECT_EQ(hostMalloc(32), nullptr);
    void* b = hostMalloc(64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host.mallocCalls(), 3);
    EXPECT_EQ(host.failedAllocations(), 1);
    EXPECT_EQ(host.allocations(), 2);
    // Blocks are numbered by successful allocation. The failed call takes up no place, so the
    // third call's block is number 1, while mallocCalls still counts all three.
    EXPECT_EQ(host.blocks()[1].size, 64u);
    EXPECT_EQ(host.liveBlocks(), 2);
    int foreign = 0;
    hostFree(b);
    hostFree(&foreign);
    hostFree(nullptr);
    hostFree(a);
    hostFree(a);
    // Each free records the number of its block: 1 for b and 0 for a. An address the host did not
    // hand out gives -1, as does the second free of a, which is no longer live, and a null pointer
    // gives -2.
    EXPECT_EQ(host.freeOrder(), (std::vector<int>{1, -1, -2, 0, -1}));
    EXPECT_EQ(host.liveBlocks(), 0);

    // The call count carries on from the three calls above and does not start again. The second
    // argument turns a single failure into a lasting one.
    host.failAllocationAt(4, true);
    EXPECT_NE(hostMalloc(8), nullptr);  // call 3
    EXPECT_EQ(hostMalloc(8), nullptr);  // call 4
    EXPECT_EQ(hostMalloc(8), nullptr);  // and every later one
    EXPECT_EQ(host.liveBlocks(), 1);    // released when the host ends
}

TEST(TestHostSupport, OffersCanBeWithdrawn) {
    test::HostOffers offers;
    // Each function is withdrawn separately: malloc stays available although free is gone, which
    // lets a test drop a single callback.
    offers.free = false;
    offers.infPrintf = false;
    TestHost host(offers);
    EXPECT_NE(host.lookup()("malloc"), nullptr);
    EXPECT_EQ(host.lookup()("free"), nullptr);
    EXPECT_EQ(host.lookup()("inf_printf"), nullptr);
    EXPECT_NE(host.lookup()("err_printf"), nullptr);
}

TEST(TestHostSupportDeathTest, OnlyOneHostAtATime) {
    // GoogleTest runs the statement in a child process, so neither host exists in the test program
    // itself, and the tests that follow can create their own.
    EXPECT_DEATH(
        {
            TestHost first;
            TestHost second;
        },
        "only one TestHost");
}

}  // namespace
}  // namespace aacout
