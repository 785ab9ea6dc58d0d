// M4A boxes: AudioSpecificConfig, tags and the box tree.
#include "aacout/mp4_boxes.h"

#include "aacout.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace aacout::cli {

// ---------------------------------------------------------------------------
// AudioSpecificConfig.
// ---------------------------------------------------------------------------
int32_t samplingFrequencyIndex(int32_t rate) {
    return aacOutSamplingFrequencyIndex(rate);
}

std::vector<uint8_t> audioSpecificConfig(int32_t sampleRate, int32_t channels, int32_t heAacType,
                                         SbrSignalling signalling) {
    // The public header's helper: the same bytes a host of the library builds.
    AacSettings settings{};
    // The other settings stay zero from the initializer; the rate is passed as an argument of its
    // own.
    settings.channels = channels;
    settings.heAacType = heAacType;
    uint8_t asc[AACOUT_ASC_MAX_BYTES];
    const uint32_t n = aacOutAudioSpecificConfig(
        &settings, sampleRate,
        signalling == SbrSignalling::Hierarchical ? AACOUT_ASC_HIERARCHICAL : AACOUT_ASC_BACKWARD_COMPATIBLE, asc);
    return std::vector<uint8_t>(asc, asc + n);
}

Mp4Tags mp4Tags(const Tags& tags, const std::string& encoder) {
    Mp4Tags m;
    m.title = tags.title;
    m.artist = tags.artist;
    m.album = tags.album;
    m.date = tags.date;
    m.comment = tags.comment;
    m.genre = tags.genre;
    m.albumArtist = tags.albumArtist;
    m.composer = tags.composer;
    m.encoder = encoder;
    // "N" or "N/M" into a number and a total; anything else is left out.
    auto numberPair = [](const std::string& text, int32_t& number, int32_t& total) {
        // "3/12" gives 3 and 12, and "3" gives 3 and 0. "0/5", "3/" and "3/x" leave both fields as
        // they were, since number and total are stored together or not at all.
        const char* p = text.c_str();
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(p, &end, 10);
        // The upper limit is what the 16-bit fields of the trkn and disk items can hold. errno
        // catches a number too long for strtol.
        if (end == p || errno != 0 || n <= 0 || n > 65535) return;
        long t = 0;
        bool ok = *end == '\0';
        if (*end == '/') {
            const char* q = end + 1;
            t = std::strtol(q, &end, 10);
            // errno need not be looked at again: an overflowing total comes back as LONG_MAX or
            // LONG_MIN and fails the range test. A total of 0 is accepted and means the same as
            // none.
            ok = end != q && *end == '\0' && t >= 0 && t <= 65535;
        }
        if (ok) {
            number = static_cast<int32_t>(n);
            total = static_cast<int32_t>(t);
        }
    };
    numberPair(tags.track, m.track, m.trackTotal);
    numberPair(tags.disc, m.disc, m.discTotal);
    // Cover art: JPEG and PNG, told apart by their signatures.
    const std::string& c = tags.cover;
    // The casts matter where char is signed: the byte 0xFF would otherwise compare as -1 and never
    // match. A picture with neither signature leaves the cover empty, and ilst then writes no covr
    // item.
    if (c.size() > 3 && static_cast<uint8_t>(c[0]) == 0xFF && static_cast<uint8_t>(c[1]) == 0xD8) {
        m.cover.assign(c.begin(), c.end());
        m.coverType = 13;
    } else if (c.size() > 8 && c.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        m.cover.assign(c.begin(), c.end());
        m.coverType = 14;
    }
    return m;
}

// ---------------------------------------------------------------------------
// Boxes.
// ---------------------------------------------------------------------------
namespace mp4 {
namespace {

// Appends big-endian fields to one growing buffer. Boxes nest by keeping the offset returned by
// begin() and passing it to end() once the last byte of the box is written. Offsets are used
// instead of pointers because the buffer may move as it grows.
class BoxWriter {
  public:
    // Keeps the low eight bits only, which lets the wider writers pass shifted values without
    // masking: u16(0x1234) appends 0x12, then 0x34.
    void u8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u24(uint32_t v) {
        u8(v >> 16);
        u16(v & 0xFFFF);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v >> 32));
        u32(static_cast<uint32_t>(v));
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
    void fourcc(const char* t) { bytes(t, 4); }

    // Starts a box; end() patches its 32-bit size.
    size_t begin(const char* type) {
        const size_t at = out_.size();
        // Placeholder for the size, which is unknown until the contents are written. A box that
        // never reaches end() would keep size 0.
        u32(0);
        fourcc(type);
        return at;
    }
    size_t beginFull(const char* type, uint32_t version, uint32_t flags) {
        const size_t at = begin(type);
        u8(version);
        u24(flags);
        return at;
    }
    void end(size_t at) {
        // The size counts the header as well, so a box without contents has size 8, or 12 if it
        // was started by beginFull().
        const uint32_t size = static_cast<uint32_t>(out_.size() - at);
        out_[at] = static_cast<uint8_t>(size >> 24);
        out_[at + 1] = static_cast<uint8_t>(size >> 16);
        out_[at + 2] = static_cast<uint8_t>(size >> 8);
        out_[at + 3] = static_cast<uint8_t>(size);
    }

    // An MPEG-4 descriptor tag with its length in the four-byte form.
    void descriptor(uint8_t tag, const std::vector<uint8_t>& body) {
        u8(tag);
        const uint32_t n = static_cast<uint32_t>(body.size());
        // Seven bits per byte, high bits first, with the top bit set on all but the last byte. A
        // body of 200 bytes is written as 0x80 0x80 0x81 0x48, since 200 = 1 * 128 + 72. The form
        // holds lengths below 2^28.
        u8(0x80 | ((n >> 21) & 0x7F));
        u8(0x80 | ((n >> 14) & 0x7F));
        u8(0x80 | ((n >> 7) & 0x7F));
        u8(n & 0x7F);
        bytes(body.data(), body.size());
    }

    std::vector<uint8_t>& data() { return out_; }

  private:
    std::vector<uint8_t> out_;
};

void matrix(BoxWriter& w) {
    // The identity transform. The first two diagonal values are 16.16 fixed point, but the last is
    // 2.30, so 1.0 is 0x40000000 there.
    const uint32_t unity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : unity) w.u32(v);
}

bool needs64(uint64_t v) {
    return v > 0xFFFFFFFFull;
}

// Date fields (seconds since 1904) and the version they need with a duration.
uint64_t macTime(uint64_t unixSeconds, bool set) {
    // A zero that was not set explicitly stays 0, the field's value for no date, while an explicit
    // zero means 1970 and becomes 2082844800. The sum outgrows 32 bits for Unix times above
    // 2212122495, and moovBox then picks version 1 boxes.
    return unixSeconds == 0 && !set ? 0 : unixSeconds + 2082844800ull;
}

// Writes the run of fields that mvhd, mdhd and tkhd share. The first two put the time scale before
// the duration; tkhd has the track ID and a reserved word there instead. v1 must agree with the
// version given to beginFull(), or a reader would take the fields at the wrong width.
void timesAndDuration(BoxWriter& w, bool v1, uint64_t created, uint32_t scale, uint64_t duration,
                      bool scaleBeforeDuration, uint32_t trackId) {
    if (v1) {
        // Written twice: the creation time also serves as the modification time.
        w.u64(created);
        w.u64(created);
    } else {
        w.u32(static_cast<uint32_t>(created));
        w.u32(static_cast<uint32_t>(created));
    }
    if (scaleBeforeDuration) {
        w.u32(scale);
    } else {
        w.u32(trackId);
        w.u32(0);
    }
    if (v1)
        w.u64(duration);
    else
        w.u32(static_cast<uint32_t>(duration));
}

void esds(BoxWriter& w, const MoovLayout& l) {
    // Bit rates for the decoder configuration: peak over any one second
    // (by chunks of framesPerSecond frames) and the average.
    const std::vector<uint32_t>& sizes = *l.sizes;
    const uint32_t rate = static_cast<uint32_t>(l.track.sampleRate);
    uint32_t maxFrame = 0;
    uint64_t total = 0;
    for (uint32_t s : sizes) {
        maxFrame = std::max(maxFrame, s);
        total += s;
    }
    // At 44100 Hz and 1024 samples per frame the window is 43 frames, which is 0.998 s and not
    // exactly one second. The rate below is therefore worked out from the window's real length.
    const size_t window = std::max<size_t>(1, static_cast<size_t>(framesPerChunk(l.track.sampleRate, l.frameSamples)));
    uint64_t windowBytes = 0, peakBytes = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // A running sum: the new frame enters and the one that fell out of the window leaves, so
        // the peak takes a single pass. The sums of the first, still unfilled windows only grow
        // and cannot hide a larger peak.
        windowBytes += sizes[i];
        if (i >= window) windowBytes -= sizes[i - window];
        peakBytes = std::max(peakBytes, windowBytes);
    }
    const double seconds = static_cast<double>(sizes.size()) * l.frameSamples / rate;
    // A file shorter than the window is divided by its own length, as a full second would
    // understate its peak. The inner minimum of 1 keeps the divisor above zero when there are no
    // frames.
    const double windowSeconds =
        static_cast<double>(std::min(window, std::max<size_t>(sizes.size(), 1))) * l.frameSamples / rate;
    // Converting a double beyond the range of uint32_t is undefined behaviour, so the value is
    // limited first.
    const auto clampRate = [](double bits) { return static_cast<uint32_t>(std::min(bits, 4294967295.0)); };
    const uint32_t avgBitrate = seconds > 0 ? clampRate(8.0 * static_cast<double>(total) / seconds) : 0;
    // The peak can come out below the average when frames are few: sizes 10, 1, 10 with a window
    // of 2 peak at 11 per 2 frames, or 5.5, against an average of 7. Taking the larger keeps the
    // maximum from falling below the average.
    const uint32_t maxBitrate =
        windowSeconds > 0 ? std::max(avgBitrate, clampRate(8.0 * static_cast<double>(peakBytes) / windowSeconds)) : 0;

    BoxWriter dcd;                                    // DecoderConfigDescriptor body
    dcd.u8(0x40);                                     // objectTypeIndication: MPEG-4 audio
    dcd.u8(0x15);                                     // streamType 5 (audio) << 2 | reserved 1
    // The field has 24 bits, so a larger frame size is capped instead of losing its high bits.
    dcd.u24(std::min<uint32_t>(maxFrame, 0xFFFFFF));  // bufferSizeDB
    dcd.u32(maxBitrate);
    dcd.u32(avgBitrate);
    dcd.descriptor(0x05, l.asc);  // DecoderSpecificInfo: the AudioSpecificConfig

    BoxWriter es;  // ES_Descriptor body
    es.u16(0);     // ES_ID
    es.u8(0);      // no stream dependence, URL or OCR stream
    // A descriptor's length comes before its body and is not patched later as a box size is. Inner
    // descriptors are thus completed in writers of their own and copied outwards: dcd into es,
    // then es into the esds box.
    es.descriptor(0x04, dcd.data());
    es.descriptor(0x06, {0x02});  // SLConfigDescriptor: predefined for MP4 files

    const size_t box = w.beginFull("esds", 0, 0);
    w.descriptor(0x03, es.data());
    w.end(box);
}

void textItem(BoxWriter& w, const char* type, const std::string& value) {
    // A tag that was not given produces no item at all, instead of an item with empty text.
    if (value.empty()) return;
    const size_t item = w.begin(type);
    const size_t data = w.begin("data");
    w.u32(1);  // well-known type: UTF-8 text
    w.u32(0);  // locale
    w.text(value);
    w.end(data);
    w.end(item);
}

void ilst(BoxWriter& w, const MoovLayout& l) {
    const Mp4Tags& t = l.tags;
    const size_t list = w.begin("ilst");
    textItem(w, "\xA9nam", t.title);
    // The literal is split because a hex escape takes in all the hex digits that follow: in
    // "\xA9ART" the A would become part of the escape. Names that go on with n, w or t can stay in
    // one piece.
    textItem(w,
             "\xA9"
             "ART",
             t.artist);
    textItem(w,
             "\xA9"
             "alb",
             t.album);
    textItem(w,
             "\xA9"
             "day",
             t.date);
    textItem(w,
             "\xA9"
             "cmt",
             t.comment);
    textItem(w,
             "\xA9"
             "gen",
             t.genre);
    textItem(w, "aART", t.albumArtist);
    textItem(w, "\xA9wrt", t.composer);
    // mp4Tags leaves the number at 0 or above it, and 0 stands for no track tag. The payload is
    // eight bytes: a zero word, the number, the total (0 if unknown) and another zero word.
    if (t.track > 0) {
        const size_t item = w.begin("trkn");
        const size_t data = w.begin("data");
        w.u32(0);  // implicit (binary) type
        w.u32(0);
        w.u16(0);
        w.u16(static_cast<uint32_t>(t.track));
        w.u16(static_cast<uint32_t>(std::max(t.trackTotal, 0)));
        w.u16(0);
        w.end(data);
        w.end(item);
    }
    // Same layout as trkn but without the closing zero word, so the payload is six bytes.
    if (t.disc > 0) {
        const size_t item = w.begin("disk");
        const size_t data = w.begin("data");
        w.u32(0);  // implicit (binary) type
        w.u32(0);
        w.u16(0);
        w.u16(static_cast<uint32_t>(t.disc));
        w.u16(static_cast<uint32_t>(std::max(t.discTotal, 0)));
        w.end(data);
        w.end(item);
    }
    textItem(w, "\xA9too", t.encoder);
    {
        // A free-form item is named by its mean and name boxes, not by its type. Those two carry
        // their text right after the version and flags, while data has a type and a locale first.
        // The item is written even when no tags were given.
        const size_t item = w.begin("----");
        size_t b = w.beginFull("mean", 0, 0);
        w.text("com.apple.iTunes");
        w.end(b);
        b = w.beginFull("name", 0, 0);
        w.text("iTunSMPB");
        w.end(b);
        b = w.begin("data");
        w.u32(1);
        w.u32(0);
        w.text(iTunSmpb(static_cast<int32_t>(l.timing.smpbPriming), l.timing.smpbPadding, l.timing.smpbSamples));
        w.end(b);
        w.end(item);
    }
    // Cover art last: libavformat gives the iTunSMPB priming to the stream
    // created last, and a covr item before it would create the picture's.
    if (!t.cover.empty()) {
        const size_t item = w.begin("covr");
        const size_t data = w.begin("data");
        w.u32(static_cast<uint32_t>(t.coverType));  // 13 JPEG, 14 PNG
        w.u32(0);
        w.bytes(t.cover.data(), t.cover.size());
        w.end(data);
        w.end(item);
    }
    w.end(list);
}

}  // namespace

int32_t framesPerChunk(int32_t sampleRate, int32_t frameSamples) {
    // Guards the division below against a frame length of zero.
    if (frameSamples <= 0) return 1;
    // Rounds to the nearest whole number of frames in one second: 48000 Hz with 1024 samples is
    // 46.875 and gives 47, 44100 Hz is 43.07 and gives 43. The minimum of 1 covers frames much
    // longer than a second.
    return std::max(1, (sampleRate + frameSamples / 2) / frameSamples);
}

std::vector<uint8_t> ftypBox() {
    BoxWriter w;
    const size_t b = w.begin("ftyp");
    // The major brand comes first; the brands after the minor version are the compatible ones,
    // where the major brand is listed again.
    w.fourcc("M4A ");
    w.u32(0);  // minor version
    w.fourcc("M4A ");
    w.fourcc("mp42");
    w.fourcc("isom");
    w.end(b);
    // data() returns a reference to a member, so without the move the whole buffer would be
    // copied.
    return std::move(w.data());
}

std::vector<uint8_t> mdatHeader(uint64_t payloadBytes) {
    BoxWriter w;
    // The short form holds payloads up to 4294967287 bytes, as its size includes the 8-byte
    // header. Beyond that the header is 16 bytes long, which moves the first sample 8 bytes
    // further on.
    if (payloadBytes + 8 > 0xFFFFFFFFull) {
        w.u32(1);  // the 64-bit size follows the type
        w.fourcc("mdat");
        w.u64(payloadBytes + 16);
    } else {
        w.u32(static_cast<uint32_t>(payloadBytes + 8));
        w.fourcc("mdat");
    }
    return std::move(w.data());
}

std::vector<uint8_t> moovBox(const MoovLayout& l) {
    // Static, so that the reference below has an object to bind to when no size list is given.
    static const std::vector<uint32_t> kNoFrames;
    const std::vector<uint32_t>& sizes = l.sizes ? *l.sizes : kNoFrames;
    const TrackTiming& t = l.timing;
    const uint32_t rate = static_cast<uint32_t>(l.track.sampleRate);
    // Counts all stored frames, including the encoder delay and padding, and goes into mdhd. The
    // track header takes the presented length from the timing instead.
    const uint64_t mediaDuration = static_cast<uint64_t>(sizes.size()) * t.sampleDelta;
    const uint64_t presented = t.trackDuration;
    const uint64_t created = macTime(l.track.creationTime, l.track.creationTimeSet);
    const bool created64 = needs64(created);
    // With heAacType 2 the sample entry says two channels whatever the track's channel count is.
    const int32_t outChannels = l.track.heAacType == 2 ? 2 : l.track.channels;
    // Used as a divisor below, so it must not be zero.
    const uint32_t perChunk = static_cast<uint32_t>(std::max(l.framesPerChunk, 1));

    // Chunk offsets: runs of perChunk frames, back to back from the first.
    std::vector<uint64_t> chunkOffsets;
    uint64_t offset = l.firstSampleOffset;
    // With firstSampleOffset 100, two frames per chunk and sizes 10, 20, 30, the chunks start at
    // 100 and 130. These are positions in the finished file, and the size of this box is not added
    // to them, so the caller's first offset has to be final.
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i % perChunk == 0) chunkOffsets.push_back(offset);
        offset += sizes[i];
    }
    // Offsets never decrease, so testing the last one is enough. If it does not fit in 32 bits,
    // the whole table is written as co64.
    const bool wide = !chunkOffsets.empty() && needs64(chunkOffsets.back());

    BoxWriter w;
    const size_t moov = w.begin("moov");
    {
        // A version covers the dates and the duration together, so either one being too large
        // widens both. tkhd and mdhd decide the same way with their own durations, and their
        // versions may differ.
        const bool v1 = created64 || needs64(t.movieDuration);
        const size_t b = w.beginFull("mvhd", v1 ? 1 : 0, 0);
        timesAndDuration(w, v1, created, t.movieTimeScale, t.movieDuration, true, 0);
        w.u32(0x00010000);  // rate 1.0
        w.u16(0x0100);      // volume 1.0
        w.zeros(10);
        matrix(w);
        w.zeros(24);  // pre_defined
        // One above the track ID 1 that tkhd gets below.
        w.u32(2);     // next_track_ID
        w.end(b);
    }
    const size_t trak = w.begin("trak");
    {
        const bool v1 = created64 || needs64(presented);
        const size_t b = w.beginFull("tkhd", v1 ? 1 : 0, 0x000003);  // enabled, in movie
        timesAndDuration(w, v1, created, 0, presented, false, 1);
        w.zeros(8);
        w.u16(0);  // layer
        w.u16(1);  // alternate_group: one of the audio tracks
        w.u16(0x0100);
        w.u16(0);
        matrix(w);
        w.u32(0);  // width
        w.u32(0);  // height
        w.end(b);
    }
    if (t.editList) {
        // Edit list: present the original samples from the first input
        // sample on, leaving the encoder delay and the padding out.
        const size_t edts = w.begin("edts");
        const bool v1 = needs64(t.segmentDuration);
        const size_t b = w.beginFull("elst", v1 ? 1 : 0, 0);
        w.u32(1);
        if (v1) {
            w.u64(t.segmentDuration);
            w.u64(static_cast<uint64_t>(t.mediaTime));
        } else {
            w.u32(static_cast<uint32_t>(t.segmentDuration));
            w.u32(static_cast<uint32_t>(t.mediaTime));
        }
        w.u16(1);  // media_rate 1.0
        w.u16(0);
        w.end(b);
        w.end(edts);
    }
    const size_t mdia = w.begin("mdia");
    {
        const bool v1 = created64 || needs64(mediaDuration);
        const size_t b = w.beginFull("mdhd", v1 ? 1 : 0, 0);
        timesAndDuration(w, v1, created, t.mediaTimeScale, mediaDuration, true, 0);
        // Three letters of five bits, each counted from 0x60: u, n, d are 21, 14, 4, and 21 * 1024
        // + 14 * 32 + 4 = 0x55C4.
        w.u16(0x55C4);  // language "und"
        w.u16(0);
        w.end(b);
    }
    {
        const size_t b = w.beginFull("hdlr", 0, 0);
        w.u32(0);
        w.fourcc("soun");
        w.zeros(12);
        w.text("SoundHandler");
        // Ends the handler name, which is a zero-terminated string.
        w.u8(0);
        w.end(b);
    }
    const size_t minf = w.begin("minf");
    {
        const size_t b = w.beginFull("smhd", 0, 0);
        w.u16(0);  // balance
        w.u16(0);
        w.end(b);
        const size_t dinf = w.begin("dinf");
        const size_t dref = w.beginFull("dref", 0, 0);
        w.u32(1);
        // Flag 1 says that the samples are in the same file, so the box carries no location
        // string.
        const size_t url = w.beginFull("url ", 0, 1);  // media in this file
        w.end(url);
        w.end(dref);
        w.end(dinf);
    }
    const size_t stbl = w.begin("stbl");
    {
        const size_t stsd = w.beginFull("stsd", 0, 0);
        w.u32(1);
        const size_t mp4a = w.begin("mp4a");
        w.zeros(6);
        w.u16(1);  // data_reference_index
        w.zeros(8);
        w.u16(static_cast<uint32_t>(outChannels));
        w.u16(16);  // samplesize
        w.u16(0);
        w.u16(0);
        // 16.16 sample rate; rates above 65535 do not fit and are left to the ASC.
        w.u32(rate <= 0xFFFF ? rate << 16 : 0);
        esds(w, l);
        w.end(mp4a);
        w.end(stsd);
    }
    {
        const size_t b = w.beginFull("stts", 0, 0);
        if (sizes.empty()) {
            w.u32(0);
        } else {
            // One run is enough because the frames share a single duration.
            w.u32(1);
            w.u32(static_cast<uint32_t>(sizes.size()));
            w.u32(t.sampleDelta);
        }
        w.end(b);
    }
    {
        const size_t b = w.beginFull("stsc", 0, 0);
        const size_t chunks = chunkOffsets.size();
        // 100 frames at 43 per chunk make 3 chunks, the last with 100 - 2 * 43 = 14. The empty
        // case is split off because chunks - 1 would wrap around at zero.
        const uint32_t last = sizes.empty() ? 0 : static_cast<uint32_t>(sizes.size() - (chunks - 1) * perChunk);
        if (chunks == 0) {
            w.u32(0);
        } else if (last == perChunk || chunks == 1) {
            // An entry is the first chunk it applies to (counted from 1), the frames per chunk and
            // the sample description, and it holds until the next entry. 86 frames at 43 need only
            // (1, 43, 1), and a lone chunk of 30 is (1, 30, 1).
            w.u32(1);
            w.u32(1);
            w.u32(chunks == 1 ? last : perChunk);
            w.u32(1);
        } else {
            // A shorter last chunk needs an entry of its own: 100 frames at 43 give (1, 43, 1) and
            // (3, 14, 1).
            w.u32(2);
            w.u32(1);
            w.u32(perChunk);
            w.u32(1);
            w.u32(static_cast<uint32_t>(chunks));
            w.u32(last);
            w.u32(1);
        }
        w.end(b);
    }
    {
        const size_t b = w.beginFull("stsz", 0, 0);
        w.u32(0);  // sizes vary
        w.u32(static_cast<uint32_t>(sizes.size()));
        for (uint32_t s : sizes) w.u32(s);
        w.end(b);
    }
    {
        const size_t b = w.beginFull(wide ? "co64" : "stco", 0, 0);
        w.u32(static_cast<uint32_t>(chunkOffsets.size()));
        for (uint64_t o : chunkOffsets) {
            if (wide)
                w.u64(o);
            else
                w.u32(static_cast<uint32_t>(o));
        }
        w.end(b);
    }
    // Closed from the inside out. udta below is thereby a child of moov and not of the track.
    w.end(stbl);
    w.end(minf);
    w.end(mdia);
    w.end(trak);
    {
        const size_t udta = w.begin("udta");
        const size_t meta = w.beginFull("meta", 0, 0);
        // The handler type tells readers how to interpret the metadata, so it is written ahead of
        // the ilst it describes.
        const size_t hdlr = w.beginFull("hdlr", 0, 0);
        w.u32(0);
        w.fourcc("mdir");
        w.fourcc("appl");
        w.zeros(8);
        w.u8(0);
        w.end(hdlr);
        ilst(w, l);
        w.end(meta);
        w.end(udta);
    }
    w.end(moov);
    return std::move(w.data());
}

}  // namespace mp4

}  // namespace aacout::cli
