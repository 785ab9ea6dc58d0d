// The stream's coding mode and transport as types: what AacSettings carries
// as heAacType and headerType, and the record that says how a frame travels.
#pragma once
#include <cstdint>

struct AacEncoder;

namespace aacout {

struct BitBuffer;

// AacSettings.heAacType: AAC-LC, HE-AAC (SBR) or HE-AAC v2 (SBR and PS).
enum class CodingMode : int32_t { AacLc = 0, HeAac = 1, HeAacV2 = 2 };

// AacSettings.headerType: raw data blocks or ADTS frames.
enum class Transport : int32_t { Raw = 0, Adts = 1 };

// How a frame travels: the bits of the header in front of each raw data
// block and the writer of that header (null where there is none). A new
// transport adds one record (api/frame_writer.cpp, transportSyntax).
struct TransportSyntax {
    Transport kind;
    int32_t headerBits;
    int32_t (*writeHeader)(const AacEncoder& encoder, BitBuffer* buffer, int32_t write);
};

}  // namespace aacout
