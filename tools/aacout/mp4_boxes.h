// Box writers of the M4A writer: the AudioSpecificConfig, the iTunes tags of
// an input's tags, and ftyp, the moov tree (mvhd, tkhd, edit list, sample
// description with esds, stts/stsc/stsz/stco, udta/meta/ilst with iTunSMPB
// and cover art) and the mdat header, built from the frame sizes and timing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aacout/mp4_gapless.h"
#include "aacout/tags.h"

namespace aacout::cli {

// ---------------------------------------------------------------------------
// AudioSpecificConfig.
// ---------------------------------------------------------------------------
// How the esds configuration announces SBR and PS. libavcodec/libavformat,
// faad2 (NeAACDecInit2), mediainfo and TagLib read both forms; the
// hierarchical one is the default because a decoder without SBR then refuses
// the track instead of playing the core at half the rate.
enum class SbrSignalling {
    Hierarchical,        // AOT 5 / 29 at the core rate, extension rate, core AOT 2 (the default)
    BackwardCompatible,  // AOT 2 at the core rate, then sync extensions 0x2b7 / 0x548
};

// MPEG-4 sampling frequency index of `rate`, or -1.
int32_t samplingFrequencyIndex(int32_t rate);

// AudioSpecificConfig for `sampleRate` (the input and output rate) and the
// input channel count; empty for a rate without an index.
std::vector<uint8_t> audioSpecificConfig(int32_t sampleRate, int32_t channels, int32_t heAacType,
                                         SbrSignalling signalling = SbrSignalling::Hierarchical);

// ---------------------------------------------------------------------------
// File layout.
// ---------------------------------------------------------------------------
struct Mp4Tags {
    std::string title;           // ©nam
    std::string artist;          // ©ART
    std::string album;           // ©alb
    std::string date;            // ©day
    std::string comment;         // ©cmt
    std::string genre;           // ©gen
    std::string encoder;         // ©too
    int32_t track = 0;           // trkn (0 = none)
    int32_t trackTotal = 0;      // trkn total (0 = unknown)
    std::string albumArtist;     // aART
    std::string composer;        // ©wrt
    int32_t disc = 0;            // disk (0 = none)
    int32_t discTotal = 0;       // disk total (0 = unknown)
    std::vector<uint8_t> cover;  // covr: the picture's bytes (empty = none)
    int32_t coverType = 0;       // covr data type: 13 JPEG, 14 PNG
};

// The M4A tags of `tags` (track and disc "3" or "3/12", cover JPEG or PNG;
// anything else is left out)
// with `encoder` as the encoding tool (empty = none). Text is UTF-8.
Mp4Tags mp4Tags(const Tags& tags, const std::string& encoder);

struct Mp4TrackConfig {
    int32_t sampleRate = 0;  // input rate = decoded output rate, also the time scale
    int32_t channels = 0;    // input channels, 1..6
    int32_t heAacType = 0;   // 0 LC, 1 HE-AAC, 2 HE-AAC v2
    SbrSignalling signalling = SbrSignalling::Hierarchical;
    uint64_t creationTime = 0;     // seconds since 1970-01-01 (0 writes 0 in mvhd/tkhd/mdhd)
    bool creationTimeSet = false;  // creationTime is a time even when 0 (1970-01-01)
};

namespace mp4 {

// Everything the moov box is built from. `firstSampleOffset` is the file
// offset of the first frame's byte inside mdat.
struct MoovLayout {
    Mp4TrackConfig track;
    Mp4Tags tags;
    std::vector<uint8_t> asc;
    const std::vector<uint32_t>* sizes = nullptr;  // byte size of every frame
    int32_t frameSamples = 1024;                   // decoded (output rate) samples per frame
    TrackTiming timing;
    uint64_t firstSampleOffset = 0;
    int32_t framesPerChunk = 1;
};

std::vector<uint8_t> ftypBox();
std::vector<uint8_t> moovBox(const MoovLayout& layout);
// The mdat header for `payloadBytes` bytes (16 bytes with a 64-bit size when needed).
std::vector<uint8_t> mdatHeader(uint64_t payloadBytes);
// Frames per chunk for about one second of audio.
int32_t framesPerChunk(int32_t sampleRate, int32_t frameSamples);

}  // namespace mp4

}  // namespace aacout::cli
