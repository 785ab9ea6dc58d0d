// RIFF/WAVE, RF64 and BW64 header parser.
#include "aacout/wav_header.h"

#include <cstdio>
#include <cstring>

namespace aacout::cli {
namespace {

// The 14 bytes that follow the format tag in the KSDATAFORMAT sub-format GUIDs.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A declared data size at least this large that runs past the end of the input
// is taken as a pipe writer's stand-in for "unknown" (sox writes 0x7FFFF000).
constexpr uint64_t kPlaceholderFloor = 0x7F000000u;

// LIST chunks up to this size are read for their INFO tags; larger ones are skipped.
constexpr uint32_t kListParseLimit = 1u << 20;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Bytes are combined by shifts, so neither host byte order nor alignment matters. The casts keep a
// top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) {
    return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

// The id comes straight from the input, so bytes outside printable ASCII are shown as '?' in
// messages.
std::string chunkName(const uint8_t* id) {
    std::string s = "'";
    for (int i = 0; i < 4; ++i) s += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
    return s + "'";
}

// One pass over the buffer from its first byte. Each parse method returns Ok to let run() go on to
// the next chunk; any other result ends the pass. Nothing is carried over to a later call, so
// after NeedMore the caller passes the longer buffer from the start of the input again.
struct Parser {
    const uint8_t* data;
    uint64_t size;
    uint64_t streamSize;
    WavHeader& h;
    std::string& error;
    bool haveFmt = false;
    bool haveDs64 = false;
    uint64_t ds64Data = 0;

    WavParse fail(const std::string& message) {
        error = message;
        return WavParse::Error;
    }

    // The header needs bytes up to `end`: ask for more, or fail when there are none.
    WavParse needBytes(uint64_t end, const uint8_t* id) {
        // With a known stream of 100 bytes, a need for 108 is an error; with streamSize 0 it is a
        // request for more. The limit below keeps a caller from buffering an endless stream.
        if (streamSize != 0 && end > streamSize) {
            if (id == nullptr) return fail("the input ends inside the WAV header");
            return fail("WAV chunk " + chunkName(id) +
                        " runs past the end of the input (truncated file or bogus chunk size)");
        }
        if (end > WAV_HEADER_LIMIT) return fail("no WAV data chunk within the first 16 MiB");
        return WavParse::NeedMore;
    }

    WavParse parseDs64(uint64_t body, uint32_t csize, const uint8_t* id) {
        if (csize < 24) return fail("RF64 ds64 chunk too short");
        // Only the three leading 64-bit sizes are needed; the data size is the second, at offset
        // 8. Any table after them is skipped by run().
        if (body + 24 > size) return needBytes(body + 24, id);
        ds64Data = le64(data + body + 8);
        haveDs64 = true;
        return WavParse::Ok;
    }

    WavParse parseFmt(uint64_t body, uint32_t csize, const uint8_t* id) {
        if (haveFmt) return fail("two WAV fmt chunks");
        if (csize < 16) return fail("WAV fmt chunk too short");
        // Tested before asking for more bytes, so a corrupt size fails now instead of making the
        // caller read on for it.
        if (csize > 4096) return fail("WAV fmt chunk of " + std::to_string(csize) + " bytes (bogus chunk size)");
        if (body + csize > size) return needBytes(body + csize, id);
        const uint8_t* f = data + body;
        h.formatTag = le16(f);
        h.channels = le16(f + 2);
        h.sampleRate = le32(f + 4);
        h.blockAlign = le16(f + 12);
        h.bitsPerSample = le16(f + 14);
        h.validBits = h.bitsPerSample;
        if (h.formatTag == WAV_FORMAT_EXTENSIBLE) {
            // 40 is the 16 basic bytes, the 2-byte extension size and the 22 bytes of extension.
            // The csize test comes first, so f + 16 is read only when the chunk holds it.
            if (csize < 40 || le16(f + 16) < 22) return fail("WAVE_FORMAT_EXTENSIBLE fmt chunk too short");
            h.extensible = true;
            h.validBits = le16(f + 18);
            h.channelMask = le32(f + 20);
            const bool knownGuid = std::memcmp(f + 26, kGuidTail, sizeof kGuidTail) == 0;
            // The first two bytes of the GUID carry the real format tag. An unknown GUID gives tag
            // 0, which checkFmt accepts and leaves to the caller.
            h.formatTag = knownGuid ? le16(f + 24) : 0;
            if (h.validBits == 0) h.validBits = h.bitsPerSample;
        }
        haveFmt = true;
        return checkFmt();
    }

    WavParse checkFmt() {
        if (h.channels == 0) return fail("WAV fmt chunk with 0 channels");
        if (h.sampleRate == 0) return fail("WAV fmt chunk with a sample rate of 0");
        // For other encodings the block align need not be channels times sample bytes, so the
        // checks below would reject valid headers.
        if (h.formatTag != WAV_FORMAT_PCM && h.formatTag != WAV_FORMAT_IEEE_FLOAT) return WavParse::Ok;
        if (h.bitsPerSample == 0 || h.bitsPerSample > 64) return fail("WAV fmt chunk with a bad sample size");
        if (h.validBits > h.bitsPerSample) return fail("WAV fmt chunk: more valid bits than the sample holds");
        // Sample bits round up to whole bytes: 2 channels of 20 bits give 2 * 3 = 6.
        const uint32_t expected = static_cast<uint32_t>(h.channels) * ((h.bitsPerSample + 7u) / 8u);
        if (h.blockAlign != expected)
            return fail("WAV fmt chunk: block align " + std::to_string(h.blockAlign) + " does not match " +
                        std::to_string(h.channels) + " channels of " + std::to_string(h.bitsPerSample) + " bits");
        return WavParse::Ok;
    }

    // LIST/INFO: text items (INAM, IART, ...), each zero-terminated or padded.
    WavParse parseList(uint64_t body, uint32_t csize, const uint8_t* id) {
        if (csize < 4 || csize > kListParseLimit) return WavParse::Ok;  // skipped, not read
        if (body + csize > size) return needBytes(body + csize, id);
        if (std::memcmp(data + body, "INFO", 4) != 0) return WavParse::Ok;
        uint64_t pos = body + 4;
        const uint64_t end = body + csize;
        while (pos + 8 <= end) {
            const uint8_t* item = data + pos;
            const uint32_t isize = le32(item + 4);
            // The loop condition keeps this subtraction from wrapping. An item that overruns the
            // list ends the tag reading but not the parse, and tags found so far are kept.
            if (isize > end - pos - 8) break;
            std::string text(reinterpret_cast<const char*>(item + 8), isize);
            // Cuts the text at its first zero byte, dropping terminator and padding.
            text.resize(std::strlen(text.c_str()));
            std::string* to = nullptr;
            if (std::memcmp(item, "INAM", 4) == 0)
                to = &h.tags.title;
            else if (std::memcmp(item, "IART", 4) == 0)
                to = &h.tags.artist;
            else if (std::memcmp(item, "IPRD", 4) == 0)
                to = &h.tags.album;
            else if (std::memcmp(item, "ICRD", 4) == 0)
                to = &h.tags.date;
            else if (std::memcmp(item, "ICMT", 4) == 0)
                to = &h.tags.comment;
            else if (std::memcmp(item, "IGNR", 4) == 0)
                to = &h.tags.genre;
            else if (std::memcmp(item, "ITRK", 4) == 0 || std::memcmp(item, "IPRT", 4) == 0)
                to = &h.tags.track;
            // Empty items do not clear a tag; of several non-empty ones the last wins.
            if (to != nullptr && !text.empty()) *to = text;
            // Items start at even offsets: a 5-byte text advances by 8 + 5 + 1 = 14.
            pos += 8 + isize + (isize & 1u);
        }
        return WavParse::Ok;
    }

    WavParse takeData(uint64_t body, uint32_t csize) {
        if (!haveFmt) return fail("WAV data chunk before the fmt chunk");
        uint64_t declared = csize;
        bool unknown = csize == 0 || csize == 0xFFFFFFFFu;
        // RF64 puts the real size in ds64 and fills the 32-bit field with ones; any other value in
        // that field is used as it stands.
        if (h.rf64 && haveDs64 && csize == 0xFFFFFFFFu) {
            declared = ds64Data;
            unknown = ds64Data == 0;
        }
        // Compared by subtraction: a 64-bit size added to the offset could wrap.
        const bool pastEnd = streamSize != 0 && (body > streamSize || declared > streamSize - body);
        // A size of 0x7FFFF000 is unknown when the stream size is not known or too small, but is
        // believed in a file that holds that much. A smaller size that runs past the end stays as
        // declared.
        if (!unknown && declared >= kPlaceholderFloor && (streamSize == 0 || pastEnd)) unknown = true;
        h.dataOffset = body;
        // Holds the declared value even when it is a placeholder, so lengthUnknown has to be
        // checked before this is used.
        h.dataBytes = declared;
        h.lengthUnknown = unknown;
        return WavParse::Ok;
    }

    WavParse run() {
        if (size < 12) return needBytes(12, nullptr);
        if (!looksLikeWav(data, static_cast<size_t>(size))) return fail("not a WAV file");
        // looksLikeWav has passed, so anything but RIFF is RF64 or BW64. The RIFF size at offset 4
        // is not read.
        h.rf64 = std::memcmp(data, "RIFF", 4) != 0;
        uint64_t pos = 12;
        for (;;) {
            if (pos + 8 > size) return needBytes(pos + 8, nullptr);
            const uint8_t* id = data + pos;
            const uint32_t csize = le32(data + pos + 4);
            const uint64_t body = pos + 8;
            // Ends the walk without needing any sample bytes in the buffer. Chunks after the data
            // are not visited.
            if (std::memcmp(id, "data", 4) == 0) return takeData(body, csize);
            WavParse r = WavParse::Ok;
            // ds64 counts only as the first chunk of an RF64 or BW64 file; elsewhere it is skipped
            // like an unknown chunk.
            if (std::memcmp(id, "fmt ", 4) == 0)
                r = parseFmt(body, csize, id);
            else if (std::memcmp(id, "ds64", 4) == 0 && h.rf64 && pos == 12)
                r = parseDs64(body, csize, id);
            else if (std::memcmp(id, "LIST", 4) == 0)
                r = parseList(body, csize, id);
            if (r != WavParse::Ok) return r;
            // Chunks of odd size have a pad byte. The sum is 64-bit, so even a size of 0xFFFFFFFF
            // cannot wrap it.
            const uint64_t next = body + csize + (csize & 1u);
            if (streamSize != 0 && next > streamSize) return needBytes(next, id);
            // The stream end was ruled out above, so needBytes reports the 16 MiB limit here.
            if (next > WAV_HEADER_LIMIT) return needBytes(next, id);
            // May lie beyond the buffer; the check at the top of the loop then asks for the bytes
            // up to the next chunk header.
            pos = next;
        }
    }
};

}  // namespace

bool looksLikeWav(const uint8_t* data, size_t size) {
    if (size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    return std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "RF64", 4) == 0 || std::memcmp(data, "BW64", 4) == 0;
}

WavParse parseWavHeader(const uint8_t* data, size_t size, uint64_t streamSize, WavHeader& header, std::string& error) {
    // The parser writes straight into `header`, so after NeedMore or Error it may be partly
    // filled.
    header = WavHeader{};
    error.clear();
    if (data == nullptr) size = 0;
    Parser p{data, size, streamSize, header, error};
    return p.run();
}

}  // namespace aacout::cli
