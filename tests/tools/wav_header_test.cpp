// WAV / RF64 header parsing: the data chunk's position and length, the
// placeholder sizes that pipe writers leave, extensible formats with channel
// masks, and the malformed headers that must fail with a message.
#include "aacout/wav_header.h"

#include <gtest/gtest.h>

#include <ostream>

#include <random>

#include "tools/wav_fixture.h"

namespace aacout::test {
namespace {

using cli::parseWavHeader;
using cli::WavHeader;
using cli::WavParse;

// Filler for the sample data. The tests compare sizes and offsets, so the byte value carries no
// meaning.
std::vector<uint8_t> bytesOf(size_t n) {
    return std::vector<uint8_t>(n, 0x11);
}

// The size field and the real body length are separate, so that a chunk can misstate its size: 5
// with 6 bytes is an odd chunk plus its pad byte, and 0x40000000 with 8 bytes is a bogus one.
std::vector<uint8_t> chunk(const char* id, uint32_t sizeField, size_t bodyBytes) {
    std::vector<uint8_t> c;
    putId(c, id);
    put32(c, sizeField);
    c.resize(c.size() + bodyBytes, 0);
    return c;
}

// expectDeclared is compared only when expectUnknown is false; cases with an unknown length put 0
// there.
struct LengthCase {
    const char* name;
    WavLayout layout;
    bool streamSizeKnown;  // a regular file, or a pipe that has ended
    bool expectUnknown;
    uint64_t expectDeclared;
    friend std::ostream& operator<<(std::ostream& os, const LengthCase& c) { return os << c.name; }
};

class WavLengthTest : public ::testing::TestWithParam<LengthCase> {};

// 4000 bytes of data; the data size field and ds64 as the case says.
TEST_P(WavLengthTest, DataLengthOrPlaceholder) {
    const LengthCase& c = GetParam();
    const auto file = makeWav(c.layout, bytesOf(4000));
    WavHeader h;
    std::string error;
    // A stream size of 0 tells the parser that the end of the input is not known, which is how a
    // pipe still being read looks.
    ASSERT_EQ(parseWavHeader(file.data(), file.size(), c.streamSizeKnown ? file.size() : 0, h, error), WavParse::Ok)
        << error;
    // These layouts have no trailer, so the data are the last 4000 bytes. The offset is 44 for
    // plain WAV (12 + 24 + 8) and 80 for RF64, whose ds64 chunk adds 36.
    EXPECT_EQ(h.dataOffset, file.size() - 4000);
    EXPECT_EQ(h.lengthUnknown, c.expectUnknown);
    if (!c.expectUnknown) EXPECT_EQ(h.dataBytes, c.expectDeclared);
    EXPECT_EQ(h.rf64, c.layout.rf64);
}

// A size is taken as declared if it fits the input, even if it is smaller than the data present.
// Zero, all ones and sizes past the end mean an unknown length. In the wrapping case UINT64_MAX -
// 60 plus the offset of 80 would wrap round to 19 and look as if it fitted the 4080-byte file, so
// the parser must not compare the plain sum.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WavLengthTest,
    ::testing::Values(LengthCase{"true_size", withDataSizeField(-1), true, false, 4000},
                      LengthCase{"true_size_pipe", withDataSizeField(-1), false, false, 4000},
                      LengthCase{"zero_size", withDataSizeField(0), false, true, 0},
                      LengthCase{"all_ones", withDataSizeField(0xFFFFFFFF), false, true, 0},
                      // sox on a pipe: a large size that runs past the end of the input.
                      LengthCase{"near_2g_past_end", withDataSizeField(0x7FFFF000), true, true, 0},
                      LengthCase{"near_2g_pipe", withDataSizeField(0x7FFFF000), false, true, 0},
                      LengthCase{"smaller_than_data", withDataSizeField(1000), true, false, 1000},
                      LengthCase{"rf64_ds64_size", rf64Layout(std::nullopt), true, false, 4000},
                      LengthCase{"rf64_ds64_zero", rf64Layout(0), false, true, 0},
                      LengthCase{"rf64_ds64_smaller", rf64Layout(1000), true, false, 1000},
                      // 64-bit sizes past the end: placeholders, without wrapping
                      // when added to the data offset.
                      LengthCase{"rf64_ds64_all_ones", rf64Layout(UINT64_MAX), true, true, 0},
                      LengthCase{"rf64_ds64_all_ones_pipe", rf64Layout(UINT64_MAX), false, true, 0},
                      LengthCase{"rf64_ds64_2_pow_63", rf64Layout(uint64_t{1} << 63), true, true, 0},
                      LengthCase{"rf64_ds64_wraps_to_small", rf64Layout(UINT64_MAX - 60), true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavHeaderTest, ExtensibleFormatResolvesSubFormatAndMask) {
    WavLayout s;
    s.formatTag = 0xFFFE;
    s.subFormat = 3;
    s.bits = 32;
    s.channels = 6;
    // Bits 0 to 3, 9 and 10 are set, which makes six speakers for the six channels.
    s.channelMask = 0x60F;
    const auto file = makeWav(s, bytesOf(6 * 4 * 10));
    WavHeader h;
    std::string error;
    ASSERT_EQ(parseWavHeader(file.data(), file.size(), file.size(), h, error), WavParse::Ok) << error;
    EXPECT_TRUE(h.extensible);
    // The parser reports the sub-format's tag, not 0xFFFE. That the file was extensible is left to
    // the separate flag.
    EXPECT_EQ(h.formatTag, cli::WAV_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(h.channelMask, 0x60Fu);
    EXPECT_EQ(h.channels, 6);
    EXPECT_EQ(h.bitsPerSample, 32);
}

TEST(WavHeaderTest, ChunksBeforeDataAreSkippedWithPadding) {
    WavLayout s;
    s.extraChunk = chunk("LIST", 5, 6);  // odd size: one pad byte
    const auto file = makeWav(s, bytesOf(400));
    WavHeader h;
    std::string error;
    ASSERT_EQ(parseWavHeader(file.data(), file.size(), file.size(), h, error), WavParse::Ok) << error;
    // If the pad byte after the odd chunk were not skipped, the next chunk id would be read one
    // byte early and "data" would not be found.
    EXPECT_EQ(h.dataOffset, file.size() - 400);
    EXPECT_EQ(h.dataBytes, 400u);
}

TEST(WavHeaderTest, InfoTagsBeforeData) {
    std::vector<uint8_t> list;
    putId(list, "INFO");
    // Appends one INFO entry. Its size counts the terminating zero but not the pad byte, as RIFF
    // asks. The three texts below give sizes 8, 8 and 2, so none of them needs a pad.
    auto item = [&](const char* id, const std::string& text) {
        putId(list, id);
        put32(list, static_cast<uint32_t>(text.size() + 1));
        for (char c : text) list.push_back(static_cast<uint8_t>(c));
        list.push_back(0);
        if ((text.size() + 1) & 1) list.push_back(0);
    };
    item("INAM", "A title");
    item("IART", "Someone");
    item("ITRK", "4");
    WavLayout s;
    putId(s.extraChunk, "LIST");
    // The LIST size covers the INFO id and the entries: 4 + 16 + 16 + 10 = 46 bytes here.
    put32(s.extraChunk, static_cast<uint32_t>(list.size()));
    s.extraChunk.insert(s.extraChunk.end(), list.begin(), list.end());
    const auto file = makeWav(s, bytesOf(400));
    WavHeader h;
    std::string error;
    ASSERT_EQ(parseWavHeader(file.data(), file.size(), file.size(), h, error), WavParse::Ok) << error;
    EXPECT_EQ(h.tags.title, "A title");
    EXPECT_EQ(h.tags.artist, "Someone");
    EXPECT_EQ(h.tags.track, "4");
    EXPECT_EQ(h.dataBytes, 400u);
}

// Every prefix of a valid header asks for more from a pipe, and fails once the
// input is known to end there.
TEST(WavHeaderTest, HeaderPrefixesNeedMoreOrFail) {
    const auto file = makeWav(WavLayout{}, bytesOf(100));
    // The header is the 44 bytes before the data, so the loop tries each cut from 0 to 43 bytes.
    const size_t header = file.size() - 100;
    for (size_t n = 0; n < header; ++n) {
        WavHeader h;
        std::string error;
        EXPECT_EQ(parseWavHeader(file.data(), n, 0, h, error), WavParse::NeedMore) << n;
        // The known-end check starts once the 12 bytes of RIFF id, size and WAVE id are there. It
        // could not start at 0 in any case, since a stream size of 0 means an unknown end.
        if (n >= 12) {
            EXPECT_EQ(parseWavHeader(file.data(), n, n, h, error), WavParse::Error) << n;
            EXPECT_FALSE(error.empty());
        }
    }
}

// Mutated headers (sizes, tags, counts) never read outside the buffer and,
// when they parse, put the data inside it or mark the length unknown.
TEST(WavHeaderTest, MutatedHeadersStayConsistent) {
    // The base file is extensible and has a chunk before the data, so that the edits can also hit
    // the sub-format, the channel mask and a chunk that has to be skipped.
    WavLayout s;
    s.formatTag = 0xFFFE;
    s.channelMask = 0x3;
    s.extraChunk = chunk("LIST", 12, 12);
    const auto good = makeWav(s, bytesOf(64));
    // The fixed seed gives the same mutations on each run, so a round number in a failure can be
    // reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 5000; ++round) {
        std::vector<uint8_t> f = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Edits stay in front of the last 64 bytes, which are sample data, so each one hits the
        // header.
        for (int e = 0; e < edits; ++e) f[rng() % (f.size() - 64)] = static_cast<uint8_t>(rng());
        // About a third of the rounds also cut the input at a random place, possibly down to
        // nothing.
        const size_t cut = rng() % 3 == 0 ? rng() % f.size() : f.size();
        // A separate allocation of exactly `cut` bytes, so that a sanitizer sees any overread.
        std::vector<uint8_t> input(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(cut));
        // Each input is parsed as a complete file and as a pipe whose end is not known, since the
        // two take different paths for sizes that run past the buffer.
        for (uint64_t streamSize : {static_cast<uint64_t>(cut), uint64_t{0}}) {
            WavHeader h;
            std::string error;
            const WavParse r = parseWavHeader(input.data(), input.size(), streamSize, h, error);
            if (r == WavParse::Ok) {
                // Equality is allowed: the header may end exactly where the input does, with no
                // data after it.
                EXPECT_LE(h.dataOffset, cut) << round;
                EXPECT_GT(h.channels, 0) << round;
            } else if (r == WavParse::Error) {
                EXPECT_FALSE(error.empty()) << round;
            } else {
                EXPECT_EQ(streamSize, 0u) << round;  // a known end never asks for more
            }
        }
    }
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* expectInMessage;
    friend std::ostream& operator<<(std::ostream& os, const BadCase& c) { return os << c.name; }
};

class WavBadHeaderTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(WavBadHeaderTest, FailsWithMessage) {
    const BadCase& c = GetParam();
    WavHeader h;
    std::string error;
    // The full size is passed as the stream size, so a header that cannot be completed must end in
    // Error and not in a request for more bytes.
    EXPECT_EQ(parseWavHeader(c.file.data(), c.file.size(), c.file.size(), h, error), WavParse::Error);
    EXPECT_NE(error.find(c.expectInMessage), std::string::npos) << error;
}

// Takes the file by value, so the caller's good copy stays unchanged for the next case.
std::vector<uint8_t> withByte(std::vector<uint8_t> f, size_t at, uint8_t v) {
    f[at] = v;
    return f;
}

// The offsets are those of the plain 44-byte header. Byte 19 is the top byte of the fmt size,
// which becomes 0x40000010, and byte 16 its low byte, which turns 16 into 8. Byte 22 holds the
// channel count. Byte 32 holds the block align, where 3 contradicts the 4 bytes of a 16-bit stereo
// frame.
std::vector<BadCase> badCases() {
    const auto good = makeWav(WavLayout{}, bytesOf(400));
    WavLayout bogusList;
    // The chunk claims 1 GiB but holds 8 bytes, so skipping it by its size would leave the file.
    bogusList.extraChunk = chunk("LIST", 0x40000000, 8);
    std::vector<uint8_t> notWav = good;
    notWav[8] = 'X';
    return {
        {"not_wave", notWav, "not a WAV"},
        {"bogus_fmt_size", withByte(good, 19, 0x40), "bogus chunk size"},
        {"bogus_list_size", makeWav(bogusList, bytesOf(400)), "bogus chunk size"},
        {"zero_channels", withByte(good, 22, 0), "0 channels"},
        {"block_align_mismatch", withByte(good, 32, 3), "block align"},
        {"fmt_too_short", withByte(good, 16, 8), "too short"},
    };
}

INSTANTIATE_TEST_SUITE_P(Malformed, WavBadHeaderTest, ::testing::ValuesIn(badCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aacout::test
