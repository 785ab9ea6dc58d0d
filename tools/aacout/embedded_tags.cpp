// FLAC metadata blocks and ID3v2 frames: the tags libsndfile leaves out.
#include "aacout/embedded_tags.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace aacout::cli {
namespace {

// Reads the metadata at the start of a FLAC or MP3 file and copies it into the empty fields of a
// Tags. The path version loads the head of the file into memory and hands it to the memory
// version, which picks a parser by the leading marker. Each parser walks length-prefixed blocks or
// frames and passes text through fill, so the first non-empty value stays, and pictures through a
// PictureChoice that is stored as the cover at the end. A length that overruns its block or the
// data stops that walk, and what was gathered before it is kept.
constexpr size_t kReadLimit = 16u << 20;

// The casts come before the shifts because a byte of 0x80 or more shifted left by 24 would not fit
// an int. The caller must have checked that four bytes are there; the same holds for the two
// readers below.
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint32_t le32(const uint8_t* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// Seven bits count in each byte, the top bit is masked off: 00 00 02 01 gives 2 * 128 + 1 = 257.
uint32_t syncsafe(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0] & 0x7F) << 21) | (static_cast<uint32_t>(p[1] & 0x7F) << 14) |
           (static_cast<uint32_t>(p[2] & 0x7F) << 7) | (p[3] & 0x7F);
}

// Changes ASCII letters only and does not depend on the locale, so UTF-8 bytes pass through
// untouched.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Values the caller already has are never replaced, and of a repeated field the first non-empty
// one stays.
void fill(std::string& field, const std::string& value) {
    if (field.empty() && !value.empty()) field = value;
}

// Pictures: the front cover (type 3) wins over any other.
struct PictureChoice {
    std::string bytes;
    bool front = false;
    // Of pictures that are not type 3 the first is kept, while a type 3 replaces whatever is held:
    // types 0, 4, 3 in this order store 0, refuse 4 and end with 3. Empty pictures are ignored.
    void offer(const uint8_t* p, size_t n, uint32_t type) {
        if (n == 0 || (front && type != 3) || (!bytes.empty() && type != 3)) return;
        bytes.assign(reinterpret_cast<const char*>(p), n);
        front = type == 3;
    }
};

// Names that share a field compete by order in the file: with both DATE and YEAR, the first
// non-empty one is taken. Other keys are dropped.
void vorbisComment(const std::string& key, const std::string& value, Tags& t) {
    const std::string k = upper(key);
    if (k == "TITLE")
        fill(t.title, value);
    else if (k == "ARTIST")
        fill(t.artist, value);
    else if (k == "ALBUM")
        fill(t.album, value);
    else if (k == "ALBUMARTIST" || k == "ALBUM ARTIST" || k == "ALBUM_ARTIST")
        fill(t.albumArtist, value);
    else if (k == "COMPOSER")
        fill(t.composer, value);
    else if (k == "DATE" || k == "YEAR")
        fill(t.date, value);
    else if (k == "GENRE")
        fill(t.genre, value);
    else if (k == "COMMENT" || k == "DESCRIPTION")
        fill(t.comment, value);
    else if (k == "TRACKNUMBER")
        fill(t.track, value);
    else if (k == "DISCNUMBER")
        fill(t.disc, value);
    else if (k == "LYRICS" || k == "UNSYNCEDLYRICS" || k == "UNSYNCED LYRICS")
        fill(t.lyrics, value);
}

void flacBlocks(const uint8_t* d, size_t size, Tags& t) {
    // Skips the four-byte marker; each block then has a four-byte header, a last-block flag and
    // type in the first byte and a 24-bit length in the rest.
    size_t pos = 4;
    PictureChoice picture;
    std::string trackTotal, discTotal;
    for (bool last = false; !last && pos + 4 <= size;) {
        last = (d[pos] & 0x80) != 0;
        const int type = d[pos] & 0x7F;
        const size_t len =
            (static_cast<size_t>(d[pos + 1]) << 16) | (static_cast<size_t>(d[pos + 2]) << 8) | d[pos + 3];
        pos += 4;
        // pos is at most size here, so the subtraction cannot wrap.
        if (len > size - pos) break;
        const uint8_t* b = d + pos;
        if (type == 4 && len >= 8) {  // VORBIS_COMMENT: little-endian lengths
            size_t q = 4 + le32(b);
            if (q + 4 > len) break;
            uint32_t count = le32(b + q);
            q += 4;
            // The count comes from the file, so the end of the block bounds the loop as well.
            while (count-- > 0 && q + 4 <= len) {
                const uint32_t n = le32(b + q);
                q += 4;
                if (n > len - q) break;
                const std::string entry(reinterpret_cast<const char*>(b + q), n);
                q += n;
                const size_t eq = entry.find('=');
                if (eq == std::string::npos) continue;
                // Splits at the first '=', so a value may hold more of them: COMMENT=a=b gives
                // "a=b".
                const std::string key = upper(entry.substr(0, eq)), value = entry.substr(eq + 1);
                if (key == "TRACKTOTAL" || key == "TOTALTRACKS")
                    trackTotal = value;
                else if (key == "DISCTOTAL" || key == "TOTALDISCS")
                    discTotal = value;
                else
                    vorbisComment(key, value, t);
            }
        } else if (type == 6 && len >= 32) {  // PICTURE: big-endian lengths
            const uint32_t pictureType = be32(b);
            size_t q = 4;
            const uint32_t mime = be32(b + q);
            // Lengths are compared with what is left instead of being added to q first; q + 4 <=
            // len holds before each such subtraction.
            if (mime > len - q - 4) break;
            q += 4 + mime;
            if (q + 4 > len) break;
            const uint32_t desc = be32(b + q);
            if (desc > len - q - 4) break;
            q += 4 + desc + 16;  // width, height, depth, colours
            if (q + 4 > len) break;
            const uint32_t n = be32(b + q);
            q += 4;
            if (n <= len - q) picture.offer(b + q, n, pictureType);
        }
        pos += len;
    }
    // Done after the walk because the total may come before the number. Track "3" with total "12"
    // becomes "3/12"; a value that already has a slash stays, and a total without a number is
    // dropped. The number may also be one the caller had already filled in.
    if (!trackTotal.empty() && !t.track.empty() && t.track.find('/') == std::string::npos) t.track += "/" + trackTotal;
    if (!discTotal.empty() && !t.disc.empty() && t.disc.find('/') == std::string::npos) t.disc += "/" + discTotal;
    fill(t.cover, picture.bytes);
}

// Writes one code point in one to four bytes: 0x20AC takes the three-byte branch and gives E2 82
// AC.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// An ID3v2 string in `encoding` (0 Latin-1, 1 UTF-16 with BOM, 2 UTF-16BE,
// 3 UTF-8) up to its terminator; `used` gets the bytes taken, terminator included.
std::string id3Text(int encoding, const uint8_t* p, size_t n, size_t& used) {
    std::string out;
    size_t i = 0;
    if (encoding == 1 || encoding == 2) {
        bool big = encoding == 2;
        // The byte order mark sets the order and is not part of the text; without one, encoding 1
        // is read as little-endian.
        if (encoding == 1 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            big = p[0] == 0xFE;
            i = 2;
        }
        // Takes whole two-byte units, so an odd last byte is left out.
        for (; i + 1 < n; i += 2) {
            uint32_t c = big ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8);
            if (c == 0) {
                i += 2;
                break;
            }
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
                const uint32_t lo = big ? (p[i + 2] << 8) | p[i + 3] : p[i + 2] | (p[i + 3] << 8);
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
            appendUtf8(out, c);
        }
    } else {
        for (; i < n; ++i) {
            if (p[i] == 0) {
                ++i;
                break;
            }
            if (encoding == 3)
                out += static_cast<char>(p[i]);
            else
                appendUtf8(out, p[i]);
        }
    }
    // Callers subtract `used` from their remaining length unchecked, so it must not exceed n.
    used = std::min(i, n);
    return out;
}

void id3Frames(const uint8_t* d, size_t size, Tags& t) {
    const int version = d[3];
    if (version < 3 || version > 4) return;
    // Ends at the declared tag size plus its 10-byte header or at the data's end, whichever is
    // first, so audio after the tag is not parsed as frames.
    const size_t end = std::min<size_t>(size, 10 + static_cast<size_t>(syncsafe(d + 6)));
    size_t pos = 10;
    PictureChoice picture;
    // A zero byte where a frame name should start marks padding.
    while (pos + 10 <= end && d[pos] != 0) {
        const std::string id(reinterpret_cast<const char*>(d + pos), 4);
        // Version 4 stores frame sizes with seven bits a byte, version 3 as plain 32 bits: 00 00
        // 02 01 means 257 or 513.
        const size_t len = version == 4 ? syncsafe(d + pos + 4) : be32(d + pos + 4);
        pos += 10;
        if (len > end - pos) break;
        const uint8_t* b = d + pos;
        if (len >= 2) {
            const int enc = b[0];
            size_t used = 0;
            // TXXX has a description ahead of its value, so it cannot be read as a single string.
            if (id[0] == 'T' && id != "TXXX") {
                const std::string v = id3Text(enc, b + 1, len - 1, used);
                if (id == "TIT2")
                    fill(t.title, v);
                else if (id == "TPE1")
                    fill(t.artist, v);
                else if (id == "TALB")
                    fill(t.album, v);
                else if (id == "TPE2")
                    fill(t.albumArtist, v);
                else if (id == "TCOM")
                    fill(t.composer, v);
                else if (id == "TRCK")
                    fill(t.track, v);
                else if (id == "TPOS")
                    fill(t.disc, v);
                else if (id == "TCON")
                    fill(t.genre, v);
                else if (id == "TDRC" || id == "TYER")
                    fill(t.date, v);
            } else if ((id == "COMM" || id == "USLT") && len > 4) {
                // The text starts after the encoding byte and a three-byte language code. This
                // call only serves to learn the length of the description.
                id3Text(enc, b + 4, len - 4, used);  // the short description
                // The arguments are computed from the old `used` before the call overwrites it.
                // With encoding 0, "eng", an empty description and "Hi", len is 7, used is 1 and
                // the text is the 2 bytes at b + 5.
                fill(id == "COMM" ? t.comment : t.lyrics, id3Text(enc, b + 4 + used, len - 4 - used, used));
            } else if (id == "APIC") {
                size_t q = 1;
                // The MIME type is single-byte text whatever the frame's encoding says; reading it
                // with enc could miss its terminator.
                id3Text(0, b + q, len - q, used);  // MIME type, Latin-1
                q += used;
                if (q < len) {
                    const uint32_t type = b[q++];
                    id3Text(enc, b + q, len - q, used);  // description
                    q += used;
                    if (q < len) picture.offer(b + q, len - q, type);
                }
            }
        }
        pos += len;
    }
    fill(t.cover, picture.bytes);
}

}  // namespace

void readEmbeddedTags(const uint8_t* data, size_t size, Tags& tags) {
    // Both parsers rely on these 10 bytes: id3Frames reads the version and size from the header
    // without a check of its own.
    if (data == nullptr || size < 10) return;
    if (std::memcmp(data, "fLaC", 4) == 0)
        flacBlocks(data, size, tags);
    else if (std::memcmp(data, "ID3", 3) == 0)
        id3Frames(data, size, tags);
}

void readEmbeddedTagsOfFile(const std::string& path, Tags& tags) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    std::vector<uint8_t> head(10);
    // The marker is tested on 10 bytes first, so other files do not cost the large buffer.
    if (std::fread(head.data(), 1, head.size(), f) == head.size() &&
        (std::memcmp(head.data(), "fLaC", 4) == 0 || std::memcmp(head.data(), "ID3", 3) == 0)) {
        head.resize(kReadLimit);
        // Shrinks the buffer to the bytes really read: a 5000-byte file reads 4990 more and ends
        // at 5000. A block that reaches past the limit fails its length check and ends the walk.
        head.resize(10 + std::fread(head.data() + 10, 1, kReadLimit - 10, f));
        readEmbeddedTags(head.data(), head.size(), tags);
    }
    std::fclose(f);
}

}  // namespace aacout::cli
