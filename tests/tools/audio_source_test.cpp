// The encoder's input readers on real files: WAV and RF64 with true and
// placeholder lengths, extensible channel masks, raw PCM, libsndfile formats,
// and the broken inputs that must be refused with a message.
#include "aacout/audio_source.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sndfile.h>

#include <vector>

#include "aacout/optional_libs.h"
#include "support/signals.h"
#include "tools/wav_fixture.h"

namespace aacout::test {
namespace {

using cli::openSource;

// Reads everything; the samples in 16-bit scale.
std::vector<float> readAll(cli::AudioSource& s, std::string& error, bool& failed) {
    std::vector<float> all;
    std::vector<float> block(static_cast<size_t>(1000 * s.info().channels));
    failed = false;
    for (;;) {
        const int64_t got = s.read(block.data(), 1000, error);
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        for (size_t i = 0; i < static_cast<size_t>(got * s.info().channels); ++i) all.push_back(block[i] * 32768.0f);
    }
    return all;
}

// The same through read16, the command-line encoder's reader for 16-bit
// input: it must give exactly the values of read (reopened, as the two
// readers are not mixed on one source).
void expectSameThroughRead16(const std::string& path, const cli::InputOptions& options,
                             const std::vector<float>& expected) {
    std::string error;
    auto s = openSource(path, options, error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->hasPcm16());
    std::vector<float> all;
    std::vector<int16_t> block(static_cast<size_t>(777 * s->info().channels));
    for (;;) {
        const int64_t got = s->read16(block.data(), 777, error);
        ASSERT_GE(got, 0) << error;
        if (got == 0) break;
        for (size_t i = 0; i < static_cast<size_t>(got * s->info().channels); ++i) all.push_back(block[i]);
    }
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], expected[i]) << i;
}

struct LengthCase {
    const char* name;
    WavLayout layout;
    friend std::ostream& operator<<(std::ostream& os, const LengthCase& c) { return os << c.name; }
};

class WavSourceLengthTest : public ::testing::TestWithParam<LengthCase> {};

// 5000 stereo frames followed by 6 trailing bytes (a partial frame, or the
// start of a chunk): a placeholder size reads to the end and drops the partial
// frame; a true size stops at the data chunk's end.
TEST_P(WavSourceLengthTest, ReadsEverySample) {
    ScratchDir dir;
    WavLayout layout = GetParam().layout;
    layout.trailer = {1, 2, 3, 4, 5, 6};
    const auto pcm = sinePcm(44100, 2, 5000, 1000.0, 12000.0);
    const std::string path = dir.file("in.wav");
    ASSERT_TRUE(writeFile(path, makeWav(layout, toBytes(pcm))));
    std::string error;
    auto source = openSource(path, {}, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->info().rate, 44100);
    EXPECT_EQ(source->info().channels, 2);
    EXPECT_TRUE(source->info().sixteenBit);
    bool failed = false;
    const auto got = readAll(*source, error, failed);
    ASSERT_FALSE(failed) << error;
    ASSERT_GE(got.size(), pcm.size());
    // A placeholder length reads the trailer too: one more whole frame of 4 bytes.
    EXPECT_LE(got.size(), pcm.size() + 2);
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(got[i], pcm[i]) << i;
    expectSameThroughRead16(path, {}, got);
}

WavLayout withSize(int64_t field) {
    WavLayout s;
    s.dataSizeField = field;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Lengths, WavSourceLengthTest,
                         ::testing::Values(LengthCase{"true_size", withSize(-1)}, LengthCase{"zero", withSize(0)},
                                           LengthCase{"all_ones", withSize(0xFFFFFFFF)},
                                           LengthCase{"sox_placeholder", withSize(0x7FFFF000)},
                                           LengthCase{"rf64", rf64Layout(std::nullopt)},
                                           LengthCase{"rf64_zero", rf64Layout(0)},
                                           // ds64 sizes past the end read to the end, whatever
                                           // their sum with the data offset wraps to.
                                           LengthCase{"rf64_all_ones", rf64Layout(UINT64_MAX)},
                                           LengthCase{"rf64_2_pow_63", rf64Layout(uint64_t{1} << 63)},
                                           LengthCase{"rf64_wraps_to_small", rf64Layout(UINT64_MAX - 60)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioSourceTest, Extensible24BitWithMask) {
    ScratchDir dir;
    WavLayout s;
    s.formatTag = 0xFFFE;
    s.bits = 24;
    s.channels = 6;
    s.channelMask = 0x60F;
    std::vector<uint8_t> data;
    for (int i = 0; i < 10; ++i)
        for (int c = 0; c < 6; ++c) {
            const int32_t v = (c + 1) * 100000 - i;
            data.push_back(static_cast<uint8_t>(v));
            data.push_back(static_cast<uint8_t>(v >> 8));
            data.push_back(static_cast<uint8_t>(v >> 16));
        }
    ASSERT_TRUE(writeFile(dir.file("x.wav"), makeWav(s, data)));
    std::string error;
    auto source = openSource(dir.file("x.wav"), {}, error);
    ASSERT_TRUE(source) << error;
    EXPECT_FALSE(source->info().sixteenBit);
    EXPECT_EQ(source->info().frames, 10);
    ASSERT_EQ(source->info().positions.size(), 6u);
    EXPECT_EQ(source->info().positions[3], cli::Speaker::LowFrequency);
    EXPECT_EQ(source->info().positions[5], cli::Speaker::SideRight);
    std::vector<float> out(60);
    ASSERT_EQ(source->read(out.data(), 10, error), 10);
    EXPECT_EQ(out[6 * 2 + 4] * 8388608.0f, 5 * 100000 - 2);
}

TEST(AudioSourceTest, RawPcm) {
    ScratchDir dir;
    const auto pcm = sinePcm(8000, 3, 777, 300.0, 9000.0);
    auto bytes = toBytes(pcm);
    bytes.push_back(0x55);  // a partial frame at the end is dropped
    ASSERT_TRUE(writeFile(dir.file("x.pcm"), bytes));
    cli::InputOptions raw;
    raw.raw = true;
    raw.rawRate = 8000;
    raw.rawChannels = 3;
    std::string error;
    auto source = openSource(dir.file("x.pcm"), raw, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->info().frames, 777);
    bool failed = false;
    const auto got = readAll(*source, error, failed);
    ASSERT_FALSE(failed) << error;
    ASSERT_EQ(got.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(got[i], pcm[i]) << i;
    expectSameThroughRead16(dir.file("x.pcm"), raw, got);
}

// 8-bit WAV is 16-bit input too: v - 128 in the high byte, on both readers.
TEST(AudioSourceTest, EightBitWav) {
    ScratchDir dir;
    WavLayout s;
    s.bits = 8;
    s.channels = 1;
    std::vector<uint8_t> data(1001);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
    ASSERT_TRUE(writeFile(dir.file("x.wav"), makeWav(s, data)));
    std::string error;
    auto source = openSource(dir.file("x.wav"), {}, error);
    ASSERT_TRUE(source) << error;
    EXPECT_TRUE(source->info().sixteenBit);
    bool failed = false;
    const auto got = readAll(*source, error, failed);
    ASSERT_FALSE(failed) << error;
    ASSERT_EQ(got.size(), data.size());
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(got[i], (data[i] - 128) * 256) << i;
    expectSameThroughRead16(dir.file("x.wav"), {}, got);
}

// Wider samples have no 16-bit reader: they are dithered from float.
TEST(AudioSourceTest, TwentyFourBitHasNoSixteenBitReader) {
    ScratchDir dir;
    WavLayout s;
    s.bits = 24;
    ASSERT_TRUE(writeFile(dir.file("x.wav"), makeWav(s, std::vector<uint8_t>(60, 1))));
    std::string error;
    auto source = openSource(dir.file("x.wav"), {}, error);
    ASSERT_TRUE(source) << error;
    EXPECT_FALSE(source->hasPcm16());
}

// FLAC through libsndfile, with its tags.
TEST(AudioSourceTest, FlacThroughLibsndfile) {
    ScratchDir dir;
    const std::string path = dir.file("x.flac");
    SF_INFO info{};
    info.samplerate = 32000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_set_string(f, SF_STR_TITLE, "Test tone");
    const auto pcm = sinePcm(32000, 1, 3000, 440.0, 10000.0);
    ASSERT_EQ(sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size())), static_cast<sf_count_t>(pcm.size()));
    sf_close(f);
    std::string error;
    auto source = openSource(path, {}, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->info().rate, 32000);
    EXPECT_EQ(source->info().frames, 3000);
    EXPECT_TRUE(source->info().sixteenBit);
    EXPECT_EQ(source->info().tags.title, "Test tone");
    bool failed = false;
    const auto got = readAll(*source, error, failed);
    ASSERT_FALSE(failed) << error;
    ASSERT_EQ(got.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(got[i], pcm[i]) << i;
    expectSameThroughRead16(path, {}, got);
}

// Without libsndfile at run time, WAV still reads and other formats are
// refused with a message that names the missing library.
TEST(AudioSourceTest, MissingLibsndfileIsAMessage) {
    cli::SndfileApi api{};
    std::string error;
    EXPECT_FALSE(cli::loadSndfileApi("libsndfile-not-installed.so.9", api, error));
    EXPECT_NE(error.find("need libsndfile (libsndfile-not-installed.so.9)"), std::string::npos) << error;
    EXPECT_EQ(api.open, nullptr);
    error.clear();
    ASSERT_TRUE(cli::sndfileApi(error)) << error;
}

struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expectInMessage;
    friend std::ostream& operator<<(std::ostream& os, const BadInput& c) { return os << c.name; }
};

class AudioSourceBadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(AudioSourceBadInputTest, RefusedWithMessage) {
    ScratchDir dir;
    const BadInput& c = GetParam();
    ASSERT_TRUE(writeFile(dir.file("bad.wav"), c.bytes));
    std::string error;
    auto source = openSource(dir.file("bad.wav"), {}, error);
    EXPECT_FALSE(source);
    EXPECT_NE(error.find(c.expectInMessage), std::string::npos) << error;
}

std::vector<BadInput> badInputs() {
    const auto good = makeWav(WavLayout{}, std::vector<uint8_t>(4000, 0));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 2000);
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 30);
    std::vector<uint8_t> bogus = good;
    bogus[16] = 0xFF;  // fmt chunk size 0x000000FF + 16: runs into the data
    bogus[17] = 0xFF;
    bogus[18] = 0xFF;
    WavLayout mp3;
    mp3.formatTag = 0x55;
    const std::string text = "just some text, not audio at all\n";
    return {
        {"empty", {}, "empty"},
        {"truncated_data", truncated, "truncated"},
        {"truncated_header", headerOnly, "truncated file"},
        {"bogus_chunk_size", bogus, "bogus chunk size"},
        {"mp3_in_wav", makeWav(mp3, std::vector<uint8_t>(400, 0)), "unsupported WAV encoding"},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), "unrecognised format"},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, AudioSourceBadInputTest, ::testing::ValuesIn(badInputs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aacout::test
