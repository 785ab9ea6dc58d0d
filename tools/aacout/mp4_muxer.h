// M4A writer of the command-line encoder: collects the raw AAC frames of one
// stream in a temporary file and writes an ISO base media file with the moov
// box before the mdat box (fast start), gapless data (iTunSMPB, and an edit
// list for AAC-LC) and iTunes tags.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aacout/tags.h"

namespace aacout::cli {

// ---------------------------------------------------------------------------
// Gapless layout of an aacout stream.
//
// The library holds one frame of look-ahead, zero-pads the last partial frame
// and ends with closing frames of silence until every input sample has come
// out: for M input sample frames it writes ceil((M + delay) / F) frames, F =
// 1024 input samples per frame for AAC-LC and 2048 for HE-AAC. A decoder that
// outputs every frame puts input sample 0 at output sample `delay`
// (AACOUT_DELAY_LC / _HE / _HEV2 in aacout.h: 1024, 3117, 3970), the same at
// every sample rate and channel count.
// ---------------------------------------------------------------------------
struct GaplessLayout {
    int64_t originalSamples = 0;  // input sample frames (per channel)
    int64_t extraSilence = 0;     // silent sample frames to feed after the input: 0, the
                                  // library's closing frames reach the last input sample
    int64_t frames = 0;           // AAC frames the library then produces
    int32_t frameSamples = 0;     // decoded samples per AAC frame (1024 LC, 2048 HE)
    int32_t delay = 0;            // leading decoded samples before the first input sample
    int64_t padding = 0;          // decoded samples after the last input sample (>= 0)
};

// Decoder delay in output samples for heAacType 0 (LC), 1 (HE), 2 (HE v2).
int32_t encoderDelay(int32_t sampleRate, int32_t heAacType);

// Decoded samples per frame: 1024 for LC, 2048 for HE and HE v2.
int32_t frameSamplesFor(int32_t heAacType);

// Frames the library writes for `inputSamples` sample frames (look-ahead,
// zero-padded last frame and closing frames included).
int64_t libraryFrameCount(int64_t inputSamples, int32_t heAacType);

// The layout for `inputSamples` sample frames at `sampleRate` (the input rate).
GaplessLayout gaplessLayout(int64_t inputSamples, int32_t sampleRate, int32_t heAacType);

// ---------------------------------------------------------------------------
// Timing boxes of the track, chosen from what players do with them
// (libavformat/libavcodec 5.1, GStreamer 1.22 qtdemux and decodebin, faad2
// 2.10's MP4 input):
// - The media time scale is the output rate, and a frame lasts the samples
//   it decodes to: 1024 for AAC-LC, 2048 with SBR. faad2 takes the track's
//   length from the media timing: at the core rate with 1024-sample deltas
//   (as before) it reported half the duration of an SBR file and "excess
//   frame detected" for about half of its frames.
// - iTunSMPB carries the priming (the delay in core samples, rounded down:
//   HE-AAC's odd 3117 leaves one output sample in), the input length and the
//   padding, in core samples: libavcodec doubles an SBR stream's iTunSMPB
//   priming whatever the media time scale. libavformat prefers it to an edit
//   list.
// - AAC-LC has an edit list from the first input sample (media_time = 1024)
//   to the last. The movie duration (mvhd) runs to the edit's end on the
//   media timeline (media_time + segment): GStreamer stops at the first
//   frame whose media time reaches the movie duration, and would drop the
//   last frame if it were the segment alone.
//   No layout was found that gives libavformat a movie duration of the
//   input's length and still has GStreamer decode every sample: GStreamer
//   drops the last frame unless the movie duration exceeds that frame's
//   decode time on the media timeline (an edit list to the input's end, a
//   shortened last sample delta or composition offsets do not change that).
// - HE-AAC and HE-AAC v2 have no edit list: GStreamer starts decoding at the
//   frame that holds an edit's media_time (here the second frame), without
//   the frame before it, whose overlap that frame needs: it loses input
//   samples 0..978 of HE-AAC (0..125 of HE-AAC v2), even with an SBR header
//   in that frame. Without an edit list it decodes from the first frame: the
//   priming stays, nothing is lost.
// - faad2 reads neither: it drops the first decoded frame and plays the rest
//   (priming left in: delay - F samples; none for AAC-LC).
// ---------------------------------------------------------------------------
struct TrackTiming {
    uint32_t mediaTimeScale = 0;   // mdhd: the output rate
    uint32_t sampleDelta = 1024;   // stts: output samples per frame
    uint64_t mediaDuration = 0;    // mdhd: frames * sampleDelta
    uint32_t movieTimeScale = 0;   // mvhd: the output rate
    bool editList = false;         // an edts/elst box is written
    int64_t mediaTime = 0;         // elst media_time, media units
    uint64_t segmentDuration = 0;  // elst segment, movie units
    uint64_t trackDuration = 0;    // tkhd: the segment, or the whole media without an edit list
    uint64_t movieDuration = 0;    // mvhd, movie units
    int64_t smpbPriming = 0;       // iTunSMPB words, core samples
    int64_t smpbPadding = 0;
    int64_t smpbSamples = 0;
};

// The timing of `frames` frames holding `originalSamples` input samples
// (`sampleRate` = input = output rate); needs frames * F >= delay + samples.
TrackTiming trackTiming(int32_t sampleRate, int32_t heAacType, int64_t frames, int64_t originalSamples);

// The iTunSMPB comment: " 00000000 DDDDDDDD PPPPPPPP NNNNNNNNNNNNNNNN" and
// eight more zero words (upper-case hexadecimal).
std::string iTunSmpb(int32_t delay, int64_t padding, int64_t originalSamples);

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
    std::string title;       // ©nam
    std::string artist;      // ©ART
    std::string album;       // ©alb
    std::string date;        // ©day
    std::string comment;     // ©cmt
    std::string genre;       // ©gen
    std::string encoder;     // ©too
    int32_t track = 0;       // trkn (0 = none)
    int32_t trackTotal = 0;  // trkn total (0 = unknown)
    std::string albumArtist;  // aART
    std::string composer;     // ©wrt
    int32_t disc = 0;         // disk (0 = none)
    int32_t discTotal = 0;    // disk total (0 = unknown)
    std::vector<uint8_t> cover;  // covr: the picture's bytes (empty = none)
    int32_t coverType = 0;       // covr data type: 13 JPEG, 14 PNG
};

// The M4A tags of `tags` (track and disc "3" or "3/12", cover JPEG or PNG;
// anything else is left out)
// with `encoder` as the encoding tool (empty = none). Text is UTF-8.
Mp4Tags mp4Tags(const Tags& tags, const std::string& encoder);

struct Mp4TrackConfig {
    int32_t sampleRate = 0;   // input rate = decoded output rate, also the time scale
    int32_t channels = 0;     // input channels, 1..6
    int32_t heAacType = 0;    // 0 LC, 1 HE-AAC, 2 HE-AAC v2
    SbrSignalling signalling = SbrSignalling::Hierarchical;
    uint64_t creationTime = 0;  // seconds since 1970-01-01 (0 writes 0 in mvhd/tkhd/mdhd)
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

// ---------------------------------------------------------------------------
// The muxer. Usage:
//   Mp4Muxer m;
//   m.open(config, tempDirectory, err);          // before the first frame
//   for each frame the library confirms: m.addFrame(data, size);   // headerType 0
//   aacOutAudioDone (the frames it writes go to addFrame too);
//   m.finish(outputPath or FILE*, inputSamples, tags, err);
// The frame bytes wait in an unlinked temporary file (in tempDirectory, or the
// system's temporary directory when empty) and memory grows by 4 bytes per
// frame; finish writes ftyp, moov (sample tables, edit list, tags) and then
// mdat in one pass, so the output may be a pipe.
// ---------------------------------------------------------------------------
class Mp4Muxer {
public:
    Mp4Muxer() = default;
    ~Mp4Muxer();
    Mp4Muxer(const Mp4Muxer&) = delete;
    Mp4Muxer& operator=(const Mp4Muxer&) = delete;

    // Checks the configuration and creates the temporary file.
    bool open(const Mp4TrackConfig& config, const std::string& tempDirectory, std::string& error);

    // Appends one raw_data_block (headerType 0: no ADTS header). False on a
    // write error, an empty or ADTS frame, or when not open.
    bool addFrame(const uint8_t* data, uint32_t size);

    // Writes ftyp, moov, mdat to `out` (not seeked: a pipe works) and closes
    // the temporary file. `originalSamples` is the count of input sample
    // frames; it must fit the frames collected (frames * F >= delay + samples).
    bool finish(FILE* out, int64_t originalSamples, const Mp4Tags& tags, std::string& error);
    // The same into the file at `path` ("-" = standard output), created or
    // truncated; a partly written file is removed on failure.
    bool finish(const std::string& path, int64_t originalSamples, const Mp4Tags& tags,
                std::string& error);

    int64_t frameCount() const { return static_cast<int64_t>(sizes_.size()); }
    uint64_t payloadBytes() const { return payloadBytes_; }
    const std::vector<uint8_t>& asc() const { return asc_; }
    const std::string& lastError() const { return error_; }

private:
    bool copyPayload(FILE* out, std::string& error);
    void closeTemp();
    bool fail(std::string& error, const std::string& message);

    Mp4TrackConfig config_{};
    std::vector<uint8_t> asc_;
    std::vector<uint32_t> sizes_;
    uint64_t payloadBytes_ = 0;
    FILE* temp_ = nullptr;
    std::string error_;
};

}  // namespace aacout::cli
