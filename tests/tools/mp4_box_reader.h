// A small reader of ISO base media files for the M4A tests: the box tree with
// offsets, and the few fields the tests check. Independent of the muxer's
// writer so that a wrong size or offset in one shows up against the other.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace aacout::test::mp4read {

struct Box {
    std::string type;
    uint64_t offset = 0;      // of the size field in the file
    uint64_t size = 0;        // whole box
    uint32_t headerSize = 0;  // 8, or 16 with a 64-bit size
    std::vector<Box> children;

    uint64_t bodyOffset() const { return offset + headerSize; }
    uint64_t bodySize() const { return size - headerSize; }
    // The first child of this type, or null.
    const Box* child(const std::string& t) const {
        for (const Box& b : children)
            if (b.type == t) return &b;
        return nullptr;
    }
    // Follows a path of child types ("trak/mdia/mdhd").
    const Box* find(const std::string& path) const {
        const Box* at = this;
        size_t start = 0;
        while (at != nullptr && start <= path.size()) {
            const size_t slash = path.find('/', start);
            const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            at = at->child(part);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return at;
    }
};

inline uint32_t be32(const std::vector<uint8_t>& d, uint64_t at) {
    if (at + 4 > d.size()) return 0;
    return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}
inline uint16_t be16(const std::vector<uint8_t>& d, uint64_t at) {
    if (at + 2 > d.size()) return 0;
    return static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
}
inline uint64_t be64(const std::vector<uint8_t>& d, uint64_t at) {
    return (uint64_t{be32(d, at)} << 32) | be32(d, at + 4);
}

// Bytes before the child boxes of a container (0 for plain containers; -1
// for a leaf).
inline int64_t childStart(const std::string& type) {
    static const char* plain[] = {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl", "udta", "ilst"};
    for (const char* p : plain)
        if (type == p) return 0;
    if (type == "meta") return 4;  // full box header
    if (type == "stsd") return 8;  // full box + entry count
    if (type == "dref") return 8;
    if (type == "mp4a") return 28;  // audio sample entry fields
    if (type.size() == 4 && (static_cast<uint8_t>(type[0]) == 0xA9 || type == "trkn" || type == "----"))
        return 0;  // tag items hold data / mean / name
    return -1;
}

// Parses boxes in [from, to); `ok` turns false on a size that does not fit.
inline std::vector<Box> parse(const std::vector<uint8_t>& d, uint64_t from, uint64_t to, bool& ok) {
    std::vector<Box> boxes;
    uint64_t at = from;
    while (ok && at + 8 <= to) {
        Box b;
        b.offset = at;
        b.type.assign(reinterpret_cast<const char*>(&d[at + 4]), 4);
        b.size = be32(d, at);
        b.headerSize = 8;
        if (b.size == 1) {
            b.size = be64(d, at + 8);
            b.headerSize = 16;
        }
        if (b.size < b.headerSize || at + b.size > to) {
            // mdat's payload may be absent in a synthetic layout: stop there.
            if (b.type == "mdat" && to == d.size()) {
                b.size = to - at;
                boxes.push_back(b);
                return boxes;
            }
            ok = false;
            break;
        }
        const int64_t skip = childStart(b.type);
        if (skip >= 0) b.children = parse(d, b.bodyOffset() + static_cast<uint64_t>(skip), at + b.size, ok);
        boxes.push_back(std::move(b));
        at += boxes.back().size;
    }
    if (at != to && ok) ok = false;
    return boxes;
}

struct File {
    bool ok = false;
    std::vector<uint8_t> bytes;
    Box root;  // type "" holding the top-level boxes
};

inline File parseFile(std::vector<uint8_t> bytes) {
    File f;
    f.bytes = std::move(bytes);
    f.ok = true;
    f.root.size = f.bytes.size();
    f.root.children = parse(f.bytes, 0, f.bytes.size(), f.ok);
    return f;
}

// The text of an ilst item's data box (after type and locale words).
inline std::string itemText(const File& f, const Box* item) {
    if (item == nullptr) return {};
    const Box* data = item->child("data");
    if (data == nullptr || data->bodySize() < 8) return {};
    const uint64_t at = data->bodyOffset() + 8;
    return std::string(f.bytes.begin() + static_cast<long>(at),
                       f.bytes.begin() + static_cast<long>(data->offset + data->size));
}

// The "----" item whose name box reads `name`.
inline const Box* freeformItem(const Box* ilst, const File& f, const std::string& name) {
    if (ilst == nullptr) return nullptr;
    for (const Box& item : ilst->children) {
        if (item.type != "----") continue;
        const Box* n = item.child("name");
        if (n == nullptr || n->bodySize() < 4) continue;
        const std::string text(f.bytes.begin() + static_cast<long>(n->bodyOffset() + 4),
                               f.bytes.begin() + static_cast<long>(n->offset + n->size));
        if (text == name) return &item;
    }
    return nullptr;
}

// The DecoderSpecificInfo bytes inside an esds box, or empty.
inline std::vector<uint8_t> esdsAsc(const File& f, const Box& esds) {
    const std::vector<uint8_t>& d = f.bytes;
    uint64_t at = esds.bodyOffset() + 4;
    const uint64_t end = esds.offset + esds.size;
    auto readLength = [&](uint64_t& p) {
        uint32_t n = 0;
        for (int i = 0; i < 4 && p < end; ++i) {
            const uint8_t b = d[p++];
            n = (n << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
        return n;
    };
    while (at < end) {
        const uint8_t tag = d[at++];
        const uint32_t len = readLength(at);
        if (tag == 0x03) {
            at += 3;  // ES_ID, flags
        } else if (tag == 0x04) {
            at += 13;  // objectType, streamType, buffer size, bit rates
        } else if (tag == 0x05) {
            if (at + len > end) return {};
            return std::vector<uint8_t>(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + len));
        } else {
            at += len;
        }
    }
    return {};
}

// Per-sample file offsets from stsc + stco/co64 + stsz of a sample table.
inline std::vector<uint64_t> sampleOffsets(const File& f, const Box& stbl) {
    const auto& d = f.bytes;
    const Box* stsz = stbl.child("stsz");
    const Box* stsc = stbl.child("stsc");
    const Box* stco = stbl.child("stco");
    const Box* co64 = stbl.child("co64");
    std::vector<uint64_t> chunks;
    if (stco) {
        const uint32_t n = be32(d, stco->bodyOffset() + 4);
        for (uint32_t i = 0; i < n; ++i) chunks.push_back(be32(d, stco->bodyOffset() + 8 + 4 * i));
    } else if (co64) {
        const uint32_t n = be32(d, co64->bodyOffset() + 4);
        for (uint32_t i = 0; i < n; ++i) chunks.push_back(be64(d, co64->bodyOffset() + 8 + 8 * i));
    }
    std::vector<uint64_t> offsets;
    if (!stsz || !stsc) return offsets;
    const uint32_t entries = be32(d, stsc->bodyOffset() + 4);
    uint32_t frame = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint64_t at = stsc->bodyOffset() + 8 + 12 * e;
        const uint32_t first = be32(d, at);
        const uint32_t perChunk = be32(d, at + 4);
        const uint32_t next = e + 1 < entries ? be32(d, at + 12) : static_cast<uint32_t>(chunks.size() + 1);
        for (uint32_t chunk = first; chunk < next && chunk <= chunks.size(); ++chunk) {
            uint64_t o = chunks[chunk - 1];
            for (uint32_t k = 0; k < perChunk; ++k) {
                offsets.push_back(o);
                o += be32(d, stsz->bodyOffset() + 12 + 4 * frame);
                ++frame;
            }
        }
    }
    return offsets;
}

// The frames of the first track, as stsz and the chunk tables place them.
inline std::vector<std::vector<uint8_t>> trackSamples(const File& f) {
    std::vector<std::vector<uint8_t>> frames;
    const Box* stbl = f.root.find("moov/trak/mdia/minf/stbl");
    if (stbl == nullptr || stbl->child("stsz") == nullptr) return frames;
    const std::vector<uint64_t> offsets = sampleOffsets(f, *stbl);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t size = be32(f.bytes, stbl->child("stsz")->bodyOffset() + 12 + 4 * i);
        if (offsets[i] + size > f.bytes.size()) return {};
        frames.emplace_back(f.bytes.begin() + static_cast<long>(offsets[i]),
                            f.bytes.begin() + static_cast<long>(offsets[i] + size));
    }
    return frames;
}

// The presentation of the first track as ISO/IEC 14496-12 defines it: the
// time scales, and the first edit (media_time in media units, the segment in
// movie units). `ok` is true when the time scales are there, `edit` when a
// single-entry edit list is.
struct Presentation {
    bool ok = false;
    bool edit = false;
    uint32_t movieTimeScale = 0;  // mvhd
    uint64_t movieDuration = 0;
    uint32_t mediaTimeScale = 0;  // mdhd
    uint64_t mediaDuration = 0;
    int64_t mediaTime = 0;  // elst
    uint64_t segmentDuration = 0;
    uint32_t sampleDelta = 0;  // the first stts entry
};

inline Presentation presentation(const File& f) {
    Presentation p;
    const auto& d = f.bytes;
    const Box* mvhd = f.root.find("moov/mvhd");
    const Box* mdhd = f.root.find("moov/trak/mdia/mdhd");
    const Box* elst = f.root.find("moov/trak/edts/elst");
    const Box* stts = f.root.find("moov/trak/mdia/minf/stbl/stts");
    if (!mvhd || !mdhd || !stts) return p;
    auto header = [&](const Box& b, uint32_t& scale, uint64_t& duration) {
        const uint64_t at = b.bodyOffset();
        if (d[at] == 1) {
            scale = be32(d, at + 20);
            duration = be64(d, at + 24);
        } else {
            scale = be32(d, at + 12);
            duration = be32(d, at + 16);
        }
    };
    header(*mvhd, p.movieTimeScale, p.movieDuration);
    header(*mdhd, p.mediaTimeScale, p.mediaDuration);
    p.sampleDelta = be32(d, stts->bodyOffset() + 12);
    p.ok = p.movieTimeScale > 0 && p.mediaTimeScale > 0;
    if (elst == nullptr) return p;
    const uint64_t at = elst->bodyOffset();
    if (be32(d, at + 4) != 1) return p;
    if (d[at] == 1) {
        p.segmentDuration = be64(d, at + 8);
        p.mediaTime = static_cast<int64_t>(be64(d, at + 16));
    } else {
        p.segmentDuration = be32(d, at + 8);
        p.mediaTime = static_cast<int32_t>(be32(d, at + 12));
    }
    p.edit = true;
    return p;
}

}  // namespace aacout::test::mp4read
