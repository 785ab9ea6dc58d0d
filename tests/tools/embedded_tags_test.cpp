// Tags libsndfile does not pass on, read from FLAC metadata blocks and ID3v2
// frames built byte by byte: every field, the front cover among several
// pictures, text encodings, and truncated or lying lengths that change nothing.
#include "aacout/embedded_tags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aacout::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as FLAC picture fields and ID3 frame sizes are stored: 10 becomes
// 00 00 00 0A.
void be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// Least significant byte first. Vorbis comments keep their little-endian lengths even inside a
// FLAC block, whose own header is big-endian.
void le32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void append(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}

// The block header is one byte with the type in the low seven bits and the last-block flag on top,
// then a 24-bit big-endian length: type 4 as the last block gives 0x84. A body must stay below 16
// MiB, since higher length bits are dropped.
Bytes flacBlock(int type, bool last, const Bytes& body) {
    Bytes b = {static_cast<uint8_t>(type | (last ? 0x80 : 0)), static_cast<uint8_t>(body.size() >> 16),
               static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Layout: vendor length and text, entry count, then each entry behind its own length. The 6 must
// match the length of "vendor", or every later field shifts. FLAC leaves out the framing bit that
// Ogg Vorbis puts at the end.
Bytes vorbisComments(const std::vector<std::string>& entries) {
    Bytes b;
    le32(b, 6);
    append(b, "vendor");
    le32(b, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        le32(b, static_cast<uint32_t>(e.size()));
        append(b, e);
    }
    return b;
}

// The 10 is the length of "image/jpeg" and must change with it. Type 3 marks the front cover.
Bytes flacPicture(uint32_t type, const std::string& data) {
    Bytes b;
    be32(b, type);
    be32(b, 10);
    append(b, "image/jpeg");
    be32(b, 0);  // description
    // Width, height, colour depth and palette size; they have to be present so that the data
    // length is found at its offset.
    for (int i = 0; i < 4; ++i) be32(b, 1);
    be32(b, static_cast<uint32_t>(data.size()));
    append(b, data);
    return b;
}

// Callers set the last flag on the final block themselves. No audio frames follow the metadata.
Bytes flacFile(const std::vector<Bytes>& blocks) {
    Bytes f;
    append(f, "fLaC");
    f.insert(f.end(), {0, 0, 0, 34});  // STREAMINFO header, not last
    f.resize(f.size() + 34, 0);
    for (const auto& b : blocks) f.insert(f.end(), b.begin(), b.end());
    return f;
}

// The id must have four characters. The size counts the body only, not the ten header bytes, which
// end with two zero flag bytes.
Bytes id3Frame(const char* id, const Bytes& body) {
    Bytes b;
    append(b, id);
    be32(b, static_cast<uint32_t>(body.size()));  // ID3v2.3: plain size
    b.insert(b.end(), {0, 0});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The leading byte selects the text encoding: 0 is Latin-1, 1 is UTF-16 with a BOM, 3 is UTF-8.
Bytes id3Text(uint8_t encoding, const Bytes& text) {
    Bytes b = {encoding};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes latin1(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes id3File(const std::vector<Bytes>& frames) {
    Bytes body;
    for (const auto& f : frames) body.insert(body.end(), f.begin(), f.end());
    Bytes f;
    append(f, "ID3");
    f.insert(f.end(), {3, 0, 0});
    const uint32_t n = static_cast<uint32_t>(body.size());
    // The tag size is syncsafe, seven bits per byte with the top bit clear, and leaves out the
    // ten-byte header: 200 is stored as 0, 0, 1, 72.
    f.insert(f.end(), {static_cast<uint8_t>((n >> 21) & 0x7F), static_cast<uint8_t>((n >> 14) & 0x7F),
                       static_cast<uint8_t>((n >> 7) & 0x7F), static_cast<uint8_t>(n & 0x7F)});
    f.insert(f.end(), body.begin(), body.end());
    append(f, "\xFF\xFB audio");
    return f;
}

// The stream operator makes a failing case print its name instead of a dump of the file's bytes.
struct TagCase {
    const char* name;
    Bytes file;
    cli::Tags expect;
    friend std::ostream& operator<<(std::ostream& os, const TagCase& c) { return os << c.name; }
};

cli::Tags tags(std::string title, std::string albumArtist, std::string composer, std::string comment, std::string track,
               std::string disc, std::string cover) {
    cli::Tags t;
    t.title = std::move(title);
    t.albumArtist = std::move(albumArtist);
    t.composer = std::move(composer);
    t.comment = std::move(comment);
    t.track = std::move(track);
    t.disc = std::move(disc);
    t.cover = std::move(cover);
    return t;
}

std::vector<TagCase> cases() {
    // The lower-case key checks that names match in either case; number and total are separate
    // entries here but are expected joined, as in "3/12".
    const Bytes comments =
        vorbisComments({"TITLE=Song", "ALBUMARTIST=Band", "composer=Writer", "DESCRIPTION=Liner notes", "TRACKNUMBER=3",
                        "TRACKTOTAL=12", "DISCNUMBER=1", "DISCTOTAL=2"});
    // The final zero pair is a terminator, which must not show up in the expected text.
    const Bytes utf16 = {0xFF, 0xFE, 'B', 0, 0xE9, 0, 0, 0};  // "Bé", BOM little-endian
    const Bytes comm = [] {
        Bytes b = {0};
        append(b, "eng");
        b.push_back(0);  // empty description
        append(b, "A comment");
        return b;
    }();
    const Bytes apic = [](uint8_t type, const std::string& data) {
        Bytes b = {0};
        append(b, "image/png");
        b.push_back(0);
        b.push_back(type);
        b.push_back(0);  // description
        append(b, data);
        return b;
    }(3, "PNGDATA");
    Bytes lying = flacFile({flacBlock(4, true, comments)});
    // 4 bytes of marker, 4 of header and 34 of STREAMINFO put the comment block at 42, so index 43
    // is the top byte of its length.
    lying[4 + 4 + 34 + 1] = 0x7F;  // the comment block claims 8 MiB
    // The front cover sits between two other pictures, so taking simply the first or the last one
    // fails.
    return {
        {"flac_fields", flacFile({flacBlock(4, false, comments), flacBlock(6, true, flacPicture(3, "JPEG"))}),
         tags("Song", "Band", "Writer", "Liner notes", "3/12", "1/2", "JPEG")},
        {"flac_front_cover_wins",
         flacFile({flacBlock(6, false, flacPicture(4, "BACK")), flacBlock(6, false, flacPicture(3, "FRONT")),
                   flacBlock(6, true, flacPicture(0, "OTHER"))}),
         tags("", "", "", "", "", "", "FRONT")},
        {"flac_lying_length", lying, tags("", "", "", "", "", "", "")},
        {"id3_fields",
         id3File({id3Frame("TIT2", id3Text(3, latin1("Song"))), id3Frame("TPE2", id3Text(1, utf16)),
                  id3Frame("TCOM", id3Text(0, latin1("Writ\xE9r"))), id3Frame("COMM", comm),
                  id3Frame("TRCK", id3Text(0, latin1("3/12"))), id3Frame("TPOS", id3Text(0, latin1("1/2"))),
                  id3Frame("APIC", apic)}),
         tags("Song", "B\xC3\xA9", "Writ\xC3\xA9r", "A comment", "3/12", "1/2", "PNGDATA")},
        {"id3_truncated",
         [] {
             Bytes f = id3File({id3Frame("TIT2", id3Text(0, latin1("Song")))});
             // Keeps the ten-byte tag header and the frame id "TIT2" only, while the header still
             // announces 15 bytes.
             f.resize(14);
             return f;
         }(),
         tags("", "", "", "", "", "", "")},
    };
}

class EmbeddedTagsTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(EmbeddedTagsTest, ReadsWhatLibsndfileLeavesOut) {
    const TagCase& c = GetParam();
    cli::Tags t;
    cli::readEmbeddedTags(c.file.data(), c.file.size(), t);
    EXPECT_EQ(t.title, c.expect.title);
    EXPECT_EQ(t.albumArtist, c.expect.albumArtist);
    EXPECT_EQ(t.composer, c.expect.composer);
    EXPECT_EQ(t.comment, c.expect.comment);
    EXPECT_EQ(t.track, c.expect.track);
    EXPECT_EQ(t.disc, c.expect.disc);
    EXPECT_EQ(t.cover, c.expect.cover);
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, EmbeddedTagsTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Lyrics (FLAC LYRICS or UNSYNCEDLYRICS, ID3 USLT) are read so that the
// program can say they are dropped; USLT is not taken for the comment.
TEST(EmbeddedTagsTest, ReadsLyrics) {
    cli::Tags flac;
    const Bytes f = flacFile({flacBlock(4, true, vorbisComments({"UNSYNCEDLYRICS=La la"}))});
    cli::readEmbeddedTags(f.data(), f.size(), flac);
    EXPECT_EQ(flac.lyrics, "La la");
    // Same layout as a COMM frame: encoding, language, empty description, text. Only the frame id
    // tells lyrics from a comment.
    Bytes uslt = {0};
    append(uslt, "eng");
    uslt.push_back(0);
    append(uslt, "Sung words");
    cli::Tags id3;
    const Bytes m = id3File({id3Frame("USLT", uslt)});
    cli::readEmbeddedTags(m.data(), m.size(), id3);
    EXPECT_EQ(id3.lyrics, "Sung words");
    EXPECT_EQ(id3.comment, "");
    EXPECT_EQ(cli::tagFieldNames(id3), "lyrics");
}

// Fields the caller already has (libsndfile's) are kept.
TEST(EmbeddedTagsTest, FillsOnlyEmptyFields) {
    // One filled and one empty field share a block, which shows that the choice is made per field.
    const Bytes f = flacFile({flacBlock(4, true, vorbisComments({"TITLE=From block", "COMPOSER=Writer"}))});
    cli::Tags t;
    t.title = "From libsndfile";
    cli::readEmbeddedTags(f.data(), f.size(), t);
    EXPECT_EQ(t.title, "From libsndfile");
    EXPECT_EQ(t.composer, "Writer");
}

}  // namespace
}  // namespace aacout::test
