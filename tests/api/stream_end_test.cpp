// The stream record and the end of the stream through the exported functions:
// the stream-information record goes out once, right before the first frame
// record, whichever call emits that frame (also for streams shorter than two
// frames and after a failed first request); a stream ends once, and calls
// after aacOutAudioDone encode nothing.
#include <gtest/gtest.h>

#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "support/test_host.h"
#include "support/test_stream.h"

namespace aacout::test {
namespace {

constexpr const char* FINISHED = "The stream is finished: aacOutAudioDone was called.";

struct Instance {
    TestHost host;
    TestStream stream;
    AacEncoder* enc = nullptr;
    Instance(const AacSettings& s, int rate) {
        enc = aacOutAudioNew(host.lookup(), &s, 0, 0, rate);
        if (enc) aacOutAudioInit(enc, stream.stream());
    }
    ~Instance() {
        if (enc) aacOutAudioFree(enc);
    }
    int32_t put(const std::vector<int16_t>& pcm) {
        const auto b = toBytes(pcm);
        return aacOutAudioPutBytes(enc, b.data(), static_cast<uint32_t>(b.size()));
    }
};

// One stream record, the first of all records, before any frame record.
void expectOneStreamRecordFirst(const TestStream& stream) {
    int records = 0;
    for (const AuxRecord& r : stream.aux) records += r.id == STREAM_INFO_ID;
    EXPECT_EQ(records, 1);
    ASSERT_FALSE(stream.aux.empty());
    EXPECT_EQ(stream.aux.front().id, STREAM_INFO_ID);
    EXPECT_EQ(stream.aux.front().bytes.size(), 48u);
}

TEST(StreamEnd, StreamRecordPrecedesTheFirstFrameOfShortStreams) {
    struct Case {
        int heAacType, samples;
    };
    // LC: 0, 1 and 2047 samples come out in one or two frames from Done;
    // HE: up to 4095 samples.
    for (const Case c :
         {Case{0, 0}, Case{0, 1}, Case{0, 1023}, Case{0, 2047}, Case{0, 5000}, Case{1, 0}, Case{1, 4095}, Case{2, 1}}) {
        SCOPED_TRACE("heAacType " + std::to_string(c.heAacType) + ", " + std::to_string(c.samples) + " samples");
        const AacSettings s = heSettings(2, c.heAacType == 0 ? 19 : 11, c.heAacType, 1);
        Instance in(s, 44100);
        ASSERT_NE(in.enc, nullptr);
        ASSERT_EQ(in.put(sinePcm(44100, 2, c.samples, 440, 8000)), 0);
        ASSERT_EQ(aacOutAudioDone(in.enc, 0), 0);
        EXPECT_EQ(in.stream.frames.size(), streamFrameCount(c.heAacType, c.samples));
        expectOneStreamRecordFirst(in.stream);
    }
}

TEST(StreamEnd, StreamRecordAfterAFailedRequest) {
    // Request 0 is the look-ahead frame, request 1 the first with output.
    for (int failed : {0, 1, 2}) {
        SCOPED_TRACE("request " + std::to_string(failed) + " fails");
        Instance in(lcSettings(2, 19), 44100);
        in.stream.failRequestAt = failed;
        const std::vector<int16_t> frame = sinePcm(44100, 2, 1024, 440, 8000);
        for (int k = 0; k < 6; ++k) in.put(frame);
        ASSERT_EQ(aacOutAudioDone(in.enc, 0), 0);
        ASSERT_GE(in.stream.frames.size(), 4u);
        expectOneStreamRecordFirst(in.stream);
    }
}

TEST(StreamEnd, CallsAfterDoneAreRefusedAndEncodeNothing) {
    for (int heAacType : {0, 1, 2}) {
        SCOPED_TRACE("heAacType " + std::to_string(heAacType));
        Instance in(heSettings(2, heAacType == 0 ? 19 : 11, heAacType, 1), 44100);
        ASSERT_EQ(in.put(sinePcm(44100, 2, 5000, 440, 8000)), 0);
        ASSERT_EQ(aacOutAudioDone(in.enc, 0), 0);
        const size_t frames = in.stream.frames.size(), records = in.stream.aux.size();
        const int requests = in.stream.requests;
        EXPECT_EQ(frames, streamFrameCount(heAacType, 5000));
        // A second Done, and PCM after Done (also enough for whole frames).
        EXPECT_EQ(aacOutAudioDone(in.enc, 0), 2);
        EXPECT_EQ(in.put(sinePcm(44100, 2, 3 * 2048, 440, 8000)), 2);
        EXPECT_EQ(aacOutAudioPutBytes(in.enc, nullptr, 4 * 8192), 2);
        EXPECT_EQ(aacOutAudioDone(in.enc, 1), 2);
        EXPECT_EQ(in.stream.frames.size(), frames);
        EXPECT_EQ(in.stream.aux.size(), records);
        EXPECT_EQ(in.stream.requests, requests);
        EXPECT_EQ(in.host.errors(), (std::vector<std::string>(4, FINISHED)));
    }
}

}  // namespace
}  // namespace aacout::test
