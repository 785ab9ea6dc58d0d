// Parser of RIFF/WAVE, RF64 and BW64 headers up to the start of the sample data,
// for input that arrives through a pipe (no seeking) or whose sizes cannot be
// trusted. Pure function of a byte buffer: the fuzz target calls it directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "aacout/tags.h"

namespace aacout::cli {

enum class WavParse {
    Ok,        // header complete: the sample data starts at dataOffset
    NeedMore,  // the buffer ends inside the header; call again with more bytes
    Error,     // not a WAV file, or a malformed one (message in `error`)
};

constexpr uint16_t WAV_FORMAT_PCM = 0x0001;
constexpr uint16_t WAV_FORMAT_IEEE_FLOAT = 0x0003;
constexpr uint16_t WAV_FORMAT_EXTENSIBLE = 0xFFFE;

struct WavHeader {
    bool rf64 = false;       // RF64 or BW64 with a ds64 chunk
    uint16_t formatTag = 0;  // resolved: the sub-format of WAVE_FORMAT_EXTENSIBLE
    bool extensible = false;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;  // container bits per sample
    uint16_t validBits = 0;      // significant bits (extensible), else bitsPerSample
    uint32_t channelMask = 0;    // dwChannelMask; 0 = none given
    uint64_t dataOffset = 0;     // byte offset of the first sample
    uint64_t dataBytes = 0;      // declared size of the data chunk
    bool lengthUnknown = false;  // declared size is a placeholder: read to the end
    Tags tags;                   // from a LIST/INFO chunk before the data
};

// Header bytes beyond which a parser gives up looking for the data chunk.
constexpr size_t WAV_HEADER_LIMIT = 16u << 20;

// Parses `size` bytes from the start of the input. `streamSize` is the total
// input size when known (a regular file, or a pipe that has ended), else 0.
// Placeholder data sizes (0, 0xFFFFFFFF, an RF64 ds64 size of 0, or a size of
// at least 0x7F000000 that runs past the known end, as pipe writers emit) set
// lengthUnknown. Format fields are checked for consistency; whether the
// encoding is one the caller can decode is left to the caller.
WavParse parseWavHeader(const uint8_t* data, size_t size, uint64_t streamSize, WavHeader& header, std::string& error);

// True when the first bytes look like a RIFF/RF64/BW64 WAVE file (needs 12 bytes).
bool looksLikeWav(const uint8_t* data, size_t size);

}  // namespace aacout::cli
