// WAV and RF64 files built byte by byte for the reader and command-line
// tests: every size field can be set to what a pipe writer or a broken file
// holds.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace aacout::test {

struct WavLayout {
    uint16_t formatTag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
    uint16_t subFormat = 1;  // the extensible sub-format's tag
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint16_t validBits = 0;                // extensible: wValidBitsPerSample; 0 = bits
    uint32_t channelMask = 0;              // extensible only
    bool rf64 = false;                     // RF64 with a ds64 chunk
    int64_t dataSizeField = -1;            // the data chunk's size field; -1 = the true size
    std::optional<uint64_t> ds64DataSize;  // RF64: the ds64 data size; none = the true size
    std::vector<uint8_t> extraChunk;       // a whole chunk placed before "data"
    std::vector<uint8_t> trailer;          // bytes after the data
};

// A 16-bit stereo layout whose data chunk carries `field` as its size (-1 = true size).
inline WavLayout withDataSizeField(int64_t field) {
    WavLayout s;
    s.dataSizeField = field;
    return s;
}

// An RF64 layout whose ds64 chunk carries `ds64` as the data size (none = true size).
inline WavLayout rf64Layout(std::optional<uint64_t> ds64) {
    WavLayout s;
    s.rf64 = true;
    s.ds64DataSize = ds64;
    return s;
}

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
inline void putId(std::vector<uint8_t>& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// The file: header, `data` bytes as given, trailer.
inline std::vector<uint8_t> makeWav(const WavLayout& s, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b;
    putId(b, s.rf64 ? "RF64" : "RIFF");
    put32(b, s.rf64 ? 0xFFFFFFFFu : 0);  // patched below for RIFF
    putId(b, "WAVE");
    if (s.rf64) {
        putId(b, "ds64");
        put32(b, 28);
        put64(b, 0);  // RIFF size (not read)
        put64(b, s.ds64DataSize ? *s.ds64DataSize : data.size());
        put64(b, 0);  // sample count
        put32(b, 0);  // table length
    }
    const uint16_t blockAlign = static_cast<uint16_t>(s.channels * ((s.bits + 7) / 8));
    putId(b, "fmt ");
    put32(b, s.formatTag == 0xFFFE ? 40 : 16);
    put16(b, s.formatTag);
    put16(b, s.channels);
    put32(b, s.rate);
    put32(b, s.rate * blockAlign);
    put16(b, blockAlign);
    put16(b, s.bits);
    if (s.formatTag == 0xFFFE) {
        put16(b, 22);
        put16(b, s.validBits != 0 ? s.validBits : s.bits);
        put32(b, s.channelMask);
        put16(b, s.subFormat);
        const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), tail, tail + 14);
    }
    b.insert(b.end(), s.extraChunk.begin(), s.extraChunk.end());
    putId(b, "data");
    put32(b, s.dataSizeField >= 0 ? static_cast<uint32_t>(s.dataSizeField)
                                  : (s.rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(data.size())));
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), s.trailer.begin(), s.trailer.end());
    if (!s.rf64) {
        const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    }
    return b;
}

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

// A scratch directory under the system's temporary directory, removed at the end.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/aacout-cli-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace aacout::test
