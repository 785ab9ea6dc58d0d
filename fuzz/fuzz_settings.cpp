// Fuzz target: arbitrary settings records, sample rates, video types and
// options through aacOutAudioChkSettings and aacOutAudioNew.
//
// Properties checked:
//  - a plain check leaves the record untouched, and its code equals the first
//    code of the report-everything mode;
//  - under AAC_CHECK_FIX the result is 0 or a channel/sample-rate code; a
//    corrected record passes the check afterwards (the video-type code
//    aside, which has no correction), and correcting it again changes nothing;
//  - a record creates an instance exactly when it passes the check (video
//    types skipped, as aacOutAudioNew does); the instance frees every block.
#include <cstring>
#include <string>

#include "aacout.h"
#include "fuzz/fuzz_support.h"
#include "support/test_host.h"

namespace {

using aacout::fuzz::ByteReader;
using aacout::test::TestHost;

constexpr int32_t kRates[] = {8000,  11025, 12000, 16000, 22050, 24000, 32000, 44100,
                              48000, 64000, 88200, 96000, 0,     -1,    44000, 192000};
constexpr int32_t kCutOffs[] = {0, 1, 2, 999, 1000, 5000, 16000, 22050, 24000, 48000, 48001, -1};

// Half of the time a value near the accepted range, else any 32-bit value.
int32_t pick(ByteReader& in, int32_t lowest, int32_t count) {
    const uint8_t mode = in.u8();
    if ((mode & 1) == 0) return lowest + static_cast<int32_t>((mode >> 1) % count);
    return in.i32();
}

bool equal(const AacSettings& a, const AacSettings& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool isVideoCode(uint32_t code) {
    switch (code) {
        case AAC_ERR_VIDEO_VCD:
        case AAC_ERR_VIDEO_SVCD:
        case AAC_ERR_VIDEO_DVD:
        case AAC_ERR_VIDEO_DVB:
        case AAC_ERR_VIDEO_MMV:
        case AAC_ERR_VIDEO_DVHS:
        case AAC_ERR_VIDEO_ATSC:
        case AAC_ERR_VIDEO_HDV:
            return true;
        default:
            return false;
    }
}

// Creates and frees an instance; true when creation succeeded. Nothing may stay allocated.
bool creates(const TestHost& host, const AacSettings& s, int32_t rate) {
    const int liveBefore = host.liveBlocks();
    AacEncoder* enc = aacOutAudioNew(host.lookup(), &s, 0, 0, rate);
    if (enc == nullptr) {
        FUZZ_CHECK(host.liveBlocks() == liveBefore);
        return false;
    }
    aacOutAudioFree(enc);
    FUZZ_CHECK(host.liveBlocks() == liveBefore);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    TestHost host;

    AacSettings s;
    const uint8_t preset = in.u8();
    if (preset & 0x80) {
        static constexpr int32_t kPresets[] = {AAC_PRESET_DEFAULT, AAC_PRESET_PSP,  AAC_PRESET_IPOD, AAC_PRESET_3GPP,
                                               AAC_PRESET_3GPP2,   AAC_PRESET_ISMA, 0x1234};
        aacOutAudioDefaults(&s, kPresets[(preset & 0x7F) % 7]);
    } else {
        s.channels = pick(in, 0, 8);
        s.mpegVersion = pick(in, 5, 4);
        s.objectType = pick(in, 1, 3);
        s.bitrateIndex = pick(in, 0, 33);
        s.headerType = pick(in, 0, 3);
        const uint8_t c = in.u8();
        s.cutOffFrequency = (c & 1) ? in.i32() : kCutOffs[(c >> 1) % 12];
        s.bitrateType = pick(in, 0, 11);
        s.heAacType = pick(in, 0, 4);
    }
    const uint8_t r = in.u8();
    const int32_t rate = (r & 0x80) ? in.i32() : kRates[r % 16];
    const int32_t videoType = pick(in, 0, 21);
    const uint8_t o = in.u8();
    int32_t options = o & 0x3;
    if (o & 0x4) options |= AAC_CHECK_FIX;
    if (o & 0x8) options |= static_cast<int32_t>(in.u32() & ~0x1003u);  // unknown option bits

    const AacSettings original = s;

    // Plain check: the record stays as it was; the report-everything mode
    // returns the same first code.
    AacSettings plain = original;
    const uint32_t plainCode =
        aacOutAudioChkSettings(host.lookup(), &plain, videoType, rate, options & ~(AAC_CHECK_FIX | AAC_CHECK_ALL));
    FUZZ_CHECK(equal(plain, original));
    AacSettings all = original;
    const uint32_t allCode =
        aacOutAudioChkSettings(host.lookup(), &all, videoType, rate, (options & ~AAC_CHECK_FIX) | AAC_CHECK_ALL);
    FUZZ_CHECK(allCode == plainCode);
    FUZZ_CHECK(equal(all, original));

    // The check as asked.
    AacSettings checked = original;
    const uint32_t code = aacOutAudioChkSettings(host.lookup(), &checked, videoType, rate, options);
    if (options & AAC_CHECK_FIX) {
        FUZZ_CHECK(code == 0 || code == AAC_ERR_CHANNELS || code == AAC_ERR_SAMPLE_RATE);
        if (code == 0) {
            AacSettings again = checked;
            FUZZ_CHECK(aacOutAudioChkSettings(host.lookup(), &again, videoType, rate, AAC_CHECK_SKIP_VIDEO) == 0);
            const uint32_t withVideo = aacOutAudioChkSettings(host.lookup(), &again, videoType, rate, 0);
            FUZZ_CHECK(withVideo == 0 || isVideoCode(withVideo));
            FUZZ_CHECK(aacOutAudioChkSettings(host.lookup(), &again, videoType, rate, AAC_CHECK_FIX) == 0);
            FUZZ_CHECK(equal(again, checked));
            FUZZ_CHECK(creates(host, checked, rate));
        }
    } else {
        FUZZ_CHECK(code == plainCode);
        FUZZ_CHECK(equal(checked, original));
    }

    // Creation follows the check with video types skipped.
    AacSettings forNew = original;
    const bool passes = aacOutAudioChkSettings(nullptr, &forNew, 0, rate, AAC_CHECK_SKIP_VIDEO) == 0;
    FUZZ_CHECK(creates(host, original, rate) == passes);
    if (!passes) {
        const auto errors = host.errors();
        FUZZ_CHECK(!errors.empty() && errors.back() == "aacOutAudioNew failed - invalid user settings");
    }
    FUZZ_CHECK(host.liveBlocks() == 0);
    return 0;
}
