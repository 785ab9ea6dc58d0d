// Input of the command-line encoder. WAV and RF64 are parsed here (from files
// and pipes, with placeholder sizes handled), raw PCM is read as described by
// the options, and everything else goes through libsndfile (loaded only then);
// stdin in another format is spooled to a temporary file first, since
// libsndfile needs to seek.
#include "aacout/audio_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "aacout/embedded_tags.h"
#include "aacout/interrupt.h"
#include "aacout/optional_libs.h"
#include "aacout/scratch.h"
#include "aacout/wav_header.h"

namespace aacout::cli {
namespace {

// A byte input over a file descriptor: the bytes read ahead to recognise the
// format come first, then the descriptor's. Unbuffered reads keep the
// descriptor's position exact for libsndfile.
class ByteInput {
  public:
    // Descriptor 0 is borrowed from the process and stays open; own_ is set only for files opened
    // here.
    ~ByteInput() {
        if (own_ && fd_ >= 0) ::close(fd_);
    }

    bool open(const std::string& path, std::string& error) {
        name_ = path == "-" ? "stdin" : path;
        if (path == "-") {
            fd_ = 0;
        } else {
            fd_ = ::open(path.c_str(), O_RDONLY);
            if (fd_ < 0) {
                error = "cannot open " + path + ": " + std::strerror(errno);
                return false;
            }
            own_ = true;
        }
        // If fstat fails, the input counts as not regular and its size stays 0, so it is handled
        // like a pipe.
        struct stat st {};
        if (fstat(fd_, &st) == 0) {
            // Opening a directory read-only succeeds, and only the reads would fail, so it is
            // refused here with a clear message.
            if (S_ISDIR(st.st_mode)) {
                error = name_ + " is a directory";
                return false;
            }
            regular_ = S_ISREG(st.st_mode);
            if (regular_) size_ = static_cast<uint64_t>(st.st_size);
        }
        // A regular file on stdin may be read from where the shell left it.
        if (regular_) {
            // Sizes count from the current position. For a 1000-byte file that the shell left at
            // 200, start_ is 200 and size_ is 800; a position past the end gives size 0.
            const off_t at = lseek(fd_, 0, SEEK_CUR);
            start_ = at > 0 ? static_cast<uint64_t>(at) : 0;
            size_ = size_ > start_ ? size_ - start_ : 0;
        }
        return true;
    }

    const std::string& name() const { return name_; }
    bool regular() const { return regular_; }
    uint64_t size() const { return size_; }  // bytes from the start, when regular()
    int fd() const { return fd_; }
    uint64_t start() const { return start_; }

    // Reads up to n bytes: fewer only at the end of the input (or after an
    // interrupt). -1 with a message on a read error.
    int64_t read(uint8_t* p, size_t n, std::string& error) {
        // Serves what is left of the read-ahead bytes first, then goes to the descriptor. A pipe
        // often returns less than was asked for, so the loop goes on until n bytes are there or
        // the input ends.
        size_t done = 0;
        while (done < n && headPos_ < head_.size()) p[done++] = head_[headPos_++];
        // Once the head is used up it is dropped, and later calls go straight to the descriptor.
        if (headPos_ == head_.size() && !head_.empty()) {
            head_.clear();
            headPos_ = 0;
        }
        while (done < n && !eof_) {
            const ssize_t got = ::read(fd_, p + done, n - done);
            if (got > 0) {
                done += static_cast<size_t>(got);
            } else if (got == 0) {
                // The end is remembered, so that a terminal or pipe is not asked again after it
                // has reported end of input.
                eof_ = true;
            } else if (errno == EINTR) {
                // A signal that is not an interrupt request just repeats the read. A real
                // interrupt returns the bytes so far, and the caller sees a short read instead of
                // an error.
                if (interrupted()) break;
            } else {
                error = "reading " + name_ + " failed: " + std::strerror(errno);
                return -1;
            }
        }
        return static_cast<int64_t>(done);
    }

    // Reads ahead so that at least `n` bytes are held (fewer at the end).
    bool fill(size_t n, std::string& error) {
        // n is the total to hold, not an amount to add: after fill(4096), fill(8192) reads 4096
        // more bytes. It appends to the head, so it belongs before the first read(), which may
        // clear the head.
        if (head_.size() >= n) return true;
        const size_t had = head_.size();
        head_.resize(n);
        size_t done = had;
        while (done < n && !eof_) {
            const ssize_t got = ::read(fd_, head_.data() + done, n - done);
            if (got > 0)
                done += static_cast<size_t>(got);
            else if (got == 0)
                eof_ = true;
            else if (errno != EINTR || interrupted()) {
                // An interrupt also ends up here and counts as a failure, unlike in read(), which
                // returns what it has.
                error = "reading " + name_ + " failed: " + std::strerror(errno);
                head_.resize(done);
                return false;
            }
        }
        // The vector was grown to n before reading; it is cut back so that its size is the number
        // of bytes really held.
        head_.resize(done);
        return true;
    }

    const std::vector<uint8_t>& head() const { return head_; }
    // Sets where read() starts within the head, counted from its first byte; 0 replays everything.
    // n must not go beyond the head, because nothing is skipped on the descriptor itself.
    void skipHead(size_t n) { headPos_ = n; }
    bool ended() const { return eof_; }

  private:
    std::string name_;
    int fd_ = -1;
    bool own_ = false;
    bool regular_ = false;
    bool eof_ = false;
    uint64_t size_ = 0;
    uint64_t start_ = 0;
    std::vector<uint8_t> head_;
    size_t headPos_ = 0;
};

// Interleaved little-endian PCM from a byte input: the data of a WAV file, or raw input.
class PcmStreamSource : public AudioSource {
  public:
    // With known set, dataBytes limits what is read, so chunks after the WAV data are not taken
    // for samples. Without it the source reads to the end of the input and dataBytes plays no
    // part.
    PcmStreamSource(std::unique_ptr<ByteInput> in, SampleFormat format, int channels, bool known, uint64_t dataBytes)
        : in_(std::move(in)), format_(format), known_(known), left_(dataBytes), declared_(dataBytes) {
        frameBytes_ = sampleBytes(format) * channels;
    }
    // The creator must fill this in before the first read. The sample counts use info_.channels
    // while the frame size uses the constructor's channel count, so both must be the same number.
    SourceInfo& edit() { return info_; }

    int64_t read(float* out, int64_t maxFrames, std::string& error) override {
        bytes_.resize(static_cast<size_t>(maxFrames) * static_cast<size_t>(frameBytes_));
        const int64_t frames = readFrames(bytes_.data(), maxFrames, error);
        if (frames > 0)
            decodeSamples(format_, bytes_.data(), static_cast<size_t>(frames) * static_cast<size_t>(info_.channels),
                          out);
        return frames;
    }

    // Narrower than info_.sixteenBit: 16 valid bits in a 24-bit container fit in 16 bits, but this
    // class has no direct 16-bit reader for them.
    bool hasPcm16() const override { return format_ == SampleFormat::S16LE || format_ == SampleFormat::U8; }

    int64_t read16(int16_t* out, int64_t maxFrames, std::string& error) override {
        if (format_ == SampleFormat::U8) {
            // Widened in place from the back: sample i's byte sits at or before out[i].
            uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
            const int64_t frames = readFrames(bytes, maxFrames, error);
            // Going backwards, writing out[i] covers bytes 2i and 2i+1, which have already been
            // converted or, for i = 0, were just read. Going forwards would overwrite bytes still
            // to come. Byte 0 becomes -32768, 128 becomes 0 and 255 becomes 32512. After an error
            // the count is taken as 0.
            for (size_t i = static_cast<size_t>(frames > 0 ? frames : 0) * static_cast<size_t>(info_.channels);
                 i-- > 0;)
                out[i] = static_cast<int16_t>((bytes[i] - 128) * 256);
            return frames;
        }
        // s16le straight into the caller's samples: no conversion on a
        // little-endian host.
        const int64_t frames = readFrames(reinterpret_cast<uint8_t*>(out), maxFrames, error);
        // Each sample is rebuilt from the same two bytes it is then stored in, so this can run
        // forwards in place.
        if constexpr (std::endian::native != std::endian::little) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out);
            for (size_t i = 0; i < static_cast<size_t>(frames > 0 ? frames : 0) * static_cast<size_t>(info_.channels);
                 ++i)
                out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        return frames;
    }

  private:
    // Reads up to maxFrames whole frames of input bytes into `to` (room for
    // maxFrames frames); a partial frame at the end of a read is kept for the
    // next. Returns the frames, 0 at the end, -1 with a message.
    int64_t readFrames(uint8_t* to, int64_t maxFrames, std::string& error) {
        // want counts the carried bytes as well as the new ones. maxFrames must be at least 1,
        // since a want of 0 is treated as the end of the data.
        uint64_t want = static_cast<uint64_t>(maxFrames) * frameBytes_;
        // Only new bytes count against the data chunk, so the carried ones are taken out before
        // comparing with left_. With 4-byte frames, nothing carried and 1002 bytes left, want
        // becomes 1002 and the next line rounds it to 1000. The last 2 bytes are then less than a
        // frame and end the data without an error.
        if (known_ && want - std::min<uint64_t>(want, carry_.size()) > left_) want = left_ + carry_.size();
        want -= want % static_cast<uint64_t>(frameBytes_);
        if (want == 0) return endOfData(error);
        const size_t have = carry_.size();
        // The carried bytes are the start of the next frame, so they go in front of the new ones.
        // They are always fewer than one frame, so at least one new byte is still wanted.
        if (have != 0) std::memcpy(to, carry_.data(), have);
        const int64_t got = in_->read(to + have, static_cast<size_t>(want - have), error);
        if (got < 0) return -1;
        const size_t total = have + static_cast<size_t>(got);
        const size_t frames = total / frameBytes_;
        // Keeps the tail that does not fill a frame: 10 bytes at 4 bytes a frame give 2 frames and
        // carry 2 bytes. Without it, the samples after a short read would be shifted against the
        // channels.
        carry_.assign(to + frames * frameBytes_, to + total);
        // Carried bytes are counted here when they are read, so the next call does not subtract
        // them again.
        if (known_) left_ -= static_cast<uint64_t>(got);
        if (frames == 0) return endOfData(error);
        return static_cast<int64_t>(frames);
    }

    // Tells a normal end from a cut-off input. If 4000 bytes were declared and the input ended
    // after 1000, left_ is 3000 and the read fails. Less than one frame missing, an unknown length
    // or an interrupt all end quietly with 0.
    int64_t endOfData(std::string& error) {
        if (known_ && left_ >= static_cast<uint64_t>(frameBytes_) && !interrupted()) {
            error = info_.name + " is truncated: its data chunk declares " + std::to_string(declared_) +
                    " bytes, the input ends after " + std::to_string(declared_ - left_);
            return -1;
        }
        return 0;
    }

    std::unique_ptr<ByteInput> in_;
    SampleFormat format_;
    bool known_;
    uint64_t left_;
    // The original length, kept for the truncation message, since left_ shrinks with each read.
    uint64_t declared_;
    int frameBytes_ = 1;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> carry_;
};

// Any format libsndfile reads.
class SndfileSource : public AudioSource {
  public:
    // libsndfile is closed first because it may still be using the spool's descriptor. It was told
    // not to close descriptors it is handed, so the spool is closed exactly once, here.
    ~SndfileSource() override {
        if (file_) api_->close(file_);
        if (spool_) std::fclose(spool_);
    }

    // Opens the input in one of three ways: a file by its name, a seekable stdin in place, or a
    // pipe through a temporary copy. wavNote is set when openWav() met an encoding it does not
    // decode, and it then replaces the general message about an unrecognised format.
    bool open(std::unique_ptr<ByteInput> in, const std::string& wavNote, const InputOptions& options,
              std::string& error) {
        SF_INFO sfinfo{};
        // Copied now because the input is released before libsndfile opens the file.
        const std::string name = in->name();
        std::string missing;
        api_ = sndfileApi(missing);
        if (api_ == nullptr) {
            error = name + ": " + (wavNote.empty() ? missing : wavNote + "; " + missing);
            return false;
        }
        const bool fromFile = in->fd() != 0;
        if (fromFile) {
            // Closes our own descriptor; libsndfile opens the path again and reads from the first
            // byte.
            in.reset();
            file_ = api_->open(name.c_str(), SFM_READ, &sfinfo);
        } else if (in->regular() && lseek(0, static_cast<off_t>(in->start()), SEEK_SET) >= 0) {
            // Recognising the format has moved stdin's position, so the condition above seeks back
            // to where the shell left it. The last argument, 0, leaves descriptor 0 open when
            // libsndfile closes.
            file_ = api_->openFd(0, SFM_READ, &sfinfo, 0);
        } else {
            // A pipe: keep it in an unlinked temporary file that libsndfile can seek.
            std::string why;
            spool_ = openScratchFile(options.scratchDirs.empty() ? scratchDirectories("") : options.scratchDirs, why);
            if (spool_ == nullptr) {
                error = "stdin: " + why;
                return false;
            }
            std::vector<uint8_t> block(1 << 16);
            for (;;) {
                // read() returns the read-ahead bytes first, so the copy starts at the input's
                // first byte as long as none of the head has been skipped.
                const int64_t got = in->read(block.data(), block.size(), error);
                if (got < 0) return false;
                if (got == 0) break;
                if (std::fwrite(block.data(), 1, static_cast<size_t>(got), spool_) != static_cast<size_t>(got)) {
                    error = std::string("writing the temporary copy of stdin failed: ") + std::strerror(errno);
                    return false;
                }
            }
            // libsndfile reads through the descriptor and does not see stdio's buffer, so the data
            // must be flushed out first. The position is then moved back to the start, as writing
            // left it at the end.
            std::fflush(spool_);
            lseek(fileno(spool_), 0, SEEK_SET);
            file_ = api_->openFd(fileno(spool_), SFM_READ, &sfinfo, 0);
        }
        info_.name = name;
        if (file_ == nullptr) {
            // There is no handle after a failed open; with a null handle libsndfile reports the
            // error of the last open.
            const std::string why = api_->strError(nullptr);
            error =
                info_.name + ": " + (wavNote.empty() ? "unsupported or unrecognised format (" + why + ")" : wavNote);
            return false;
        }
        info_.rate = sfinfo.samplerate;
        info_.channels = sfinfo.channels;
        // A stream that did not know its length when written (FLAC from a pipe
        // leaves STREAMINFO's total at 0) comes back as SF_COUNT_MAX frames:
        // unknown, read to the end, never "truncated".
        const bool lengthKnown = sfinfo.frames >= 0 && sfinfo.frames != SF_COUNT_MAX && sfinfo.seekable;
        info_.frames = lengthKnown ? sfinfo.frames : -1;
        if (!lengthKnown) info_.lengthNote = "the input does not give its length; reading to the end";
        const int sub = sfinfo.format & SF_FORMAT_SUBMASK;
        // These encodings decode to at most 16 bits a sample, so reading them as shorts loses
        // nothing. Anything else, including float and lossy formats, counts as needing more.
        switch (sub) {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_16:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW:
            case SF_FORMAT_IMA_ADPCM:
            case SF_FORMAT_MS_ADPCM:
            case SF_FORMAT_GSM610:
            case SF_FORMAT_VOX_ADPCM:
                info_.sixteenBit = true;
                break;
            default:
                info_.sixteenBit = false;
                break;
        }
        SF_FORMAT_INFO major{};
        // The container and the sample encoding are looked up separately and joined with a comma.
        // A lookup that fails just leaves its part of the name out.
        major.format = sfinfo.format & SF_FORMAT_TYPEMASK;
        if (api_->command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name)
            info_.formatName = major.name;
        SF_FORMAT_INFO subInfo{};
        subInfo.format = sub;
        if (api_->command(nullptr, SFC_GET_FORMAT_INFO, &subInfo, sizeof subInfo) == 0 && subInfo.name)
            info_.formatName += std::string(info_.formatName.empty() ? "" : ", ") + subInfo.name;
        // The channel count comes from the file, so it is bounded before it sizes the map. Without
        // a usable map the positions stay empty.
        if (info_.channels > 0 && info_.channels <= 64) {
            std::vector<int> map(static_cast<size_t>(info_.channels));
            if (api_->command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                              static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
                info_.positions = speakersFromSndfileMap(map.data(), info_.channels);
        }
        // A tag the file does not have leaves its field as it was.
        auto tag = [&](int id, std::string& to) {
            const char* s = api_->getString(file_, id);
            if (s != nullptr) to = s;
        };
        tag(SF_STR_TITLE, info_.tags.title);
        tag(SF_STR_ARTIST, info_.tags.artist);
        tag(SF_STR_ALBUM, info_.tags.album);
        tag(SF_STR_TRACKNUMBER, info_.tags.track);
        tag(SF_STR_DATE, info_.tags.date);
        tag(SF_STR_COMMENT, info_.tags.comment);
        tag(SF_STR_GENRE, info_.tags.genre);
        // What libsndfile leaves out (FLAC DESCRIPTION, album artist, pictures, ...).
        if (fromFile) readEmbeddedTagsOfFile(name, info_.tags);
        return true;
    }

    int64_t read(float* out, int64_t maxFrames, std::string& error) override {
        return counted(api_->readFloat(file_, out, maxFrames), error);
    }

    // libsndfile's float samples of 16-bit input are its short samples / 32768.
    bool hasPcm16() const override { return info_.sixteenBit; }

    int64_t read16(int16_t* out, int64_t maxFrames, std::string& error) override {
        return counted(api_->readShort(file_, out, maxFrames), error);
    }

  private:
    // Shared end of both read methods: turns libsndfile's results into this class's convention of
    // frames, 0 at the end, or -1 with a message.
    int64_t counted(sf_count_t got, std::string& error) {
        // The handle's error is checked even when frames came back, since libsndfile can return a
        // short count and report the problem only there.
        if (got < 0 || api_->error(file_) != SF_ERR_NO_ERROR) {
            error = info_.name + ": read error: " + api_->strError(file_);
            return -1;
        }
        done_ += got;
        // Truncation is judged only when a read returns nothing, as a short read alone may be
        // normal. An unknown length is stored as -1 and so skips the check.
        if (got == 0 && info_.frames > 0 && done_ < info_.frames && !interrupted()) {
            error = info_.name + " is truncated: " + std::to_string(done_) + " of " + std::to_string(info_.frames) +
                    " sample frames could be read";
            return -1;
        }
        return got;
    }

    const SndfileApi* api_ = nullptr;
    SNDFILE* file_ = nullptr;
    FILE* spool_ = nullptr;
    int64_t done_ = 0;
};

// Float is named by its container size and PCM by its valid bits, so 24-bit samples in 32-bit
// containers read "24-bit PCM".
std::string wavFormatName(const WavHeader& h, SampleFormat format) {
    std::string s = h.rf64 ? "RF64" : "WAV";
    if (h.extensible) s += " (extensible)";
    if (format == SampleFormat::F32LE || format == SampleFormat::F64LE)
        s += ", " + std::to_string(h.bitsPerSample) + "-bit float";
    else
        s += ", " + std::to_string(h.validBits) + "-bit PCM";
    return s;
}

std::unique_ptr<AudioSource> openWav(std::unique_ptr<ByteInput> in, const InputOptions& options, std::string& error) {
    WavHeader h;
    std::string why;
    // Starts with 4096 bytes and doubles while the parser asks for more, parsing the head from its
    // beginning each time. Most headers fit the first try, but a large chunk before the data can
    // need more.
    size_t want = 4096;
    for (;;) {
        if (!in->fill(want, error)) return nullptr;
        // The parser is given the total size when it is known: from the file system for a regular
        // file, or from the head once a pipe has ended inside it. Otherwise it gets 0, meaning
        // that more may follow.
        const uint64_t known = in->regular() ? in->size() : in->ended() ? in->head().size() : 0;
        const WavParse r = parseWavHeader(in->head().data(), in->head().size(), known, h, why);
        if (r == WavParse::Ok) break;
        if (r == WavParse::Error || in->ended()) {
            // NeedMore sets no message of its own that fits here, so one is supplied for input
            // that stopped inside the header.
            if (r == WavParse::NeedMore) why = "the input ends inside the WAV header";
            error = in->name() + ": " + why;
            return nullptr;
        }
        // The head is not grown further than 8 bytes past WAV_HEADER_LIMIT. From then on fill()
        // adds nothing, so the loop relies on parseWavHeader to stop answering NeedMore for a head
        // of that size.
        want = want * 2 > WAV_HEADER_LIMIT ? WAV_HEADER_LIMIT + 8 : want * 2;
    }
    if (h.sampleRate < kMinInputRate || h.sampleRate > kMaxInputRate) {
        // Checked here, unsigned, before the rate becomes an int.
        error = in->name() + ": " + rateRangeMessage(h.sampleRate);
        return nullptr;
    }
    // Rounds up to whole bytes, since samples are stored in whole-byte containers: 20 bits give
    // 24, and 12 give 16.
    const uint16_t containerBits = static_cast<uint16_t>((h.bitsPerSample + 7u) / 8u * 8u);
    const SampleFormat format = sampleFormatOfWav(h.formatTag, containerBits);
    if (format == SampleFormat::None) {
        // Other encodings (ADPCM, A-law, ...) are left to libsndfile.
        char note[160];
        std::snprintf(note, sizeof note, "unsupported WAV encoding (format tag 0x%04X, %u bits)",
                      static_cast<unsigned>(h.formatTag), static_cast<unsigned>(h.bitsPerSample));
        auto s = std::make_unique<SndfileSource>();
        // libsndfile starts over from the first byte: files by name, stdin spooled.
        if (in->fd() == 0 && !in->regular()) in->skipHead(0);
        if (!s->open(std::move(in), note, options, error)) return nullptr;
        return s;
    }
    // These are read out now because the input is moved into the source further down.
    const std::string name = in->name();
    const bool regular = in->regular();
    const uint64_t size = in->size();
    bool known = !h.lengthUnknown && !options.ignoreLength;
    std::string lengthNote;
    if (h.lengthUnknown)
        lengthNote = "the WAV header gives no data size (" + std::to_string(h.dataBytes) + "); reading to the end";
    else if (options.ignoreLength)
        lengthNote = "reading the WAV data to the end (--ignore-length)";
    // The offset is compared first so that the subtraction cannot wrap, and the declared size is
    // never added to it, as a huge value would overflow. With 1044 bytes in the file and data at
    // 44, a declared 4000 is refused because only 1000 are there. A pipe's size is not known yet,
    // so the same fault is found there while reading.
    if (known && regular && (h.dataOffset > size || h.dataBytes > size - h.dataOffset)) {
        error = name + " is truncated: its data chunk declares " + std::to_string(h.dataBytes) +
                " bytes, the file holds " + std::to_string(size - h.dataOffset) +
                " (--ignore-length encodes what is there)";
        return nullptr;
    }
    // The head usually holds samples after the header; reading starts with those and goes on from
    // the descriptor.
    in->skipHead(static_cast<size_t>(h.dataOffset));
    const int blockBytes = sampleBytes(format) * h.channels;
    auto s = std::make_unique<PcmStreamSource>(std::move(in), format, h.channels, known, h.dataBytes);
    SourceInfo& info = s->edit();
    info.name = name;
    info.formatName = wavFormatName(h, format);
    info.rate = static_cast<int>(h.sampleRate);
    info.channels = h.channels;
    // Also true for wider containers whose valid bits are 16 or fewer, although such samples are
    // still read as float.
    info.sixteenBit = fitsSixteenBits(format) || (h.formatTag == WAV_FORMAT_PCM && h.validBits <= 16);
    // Counts whole frames, so a partial last frame is left out: 4002 bytes at 4 a frame give 1000.
    // A pipe of unknown length sets no count.
    if (known)
        info.frames = static_cast<int64_t>(h.dataBytes / static_cast<uint64_t>(blockBytes));
    else if (regular)
        info.frames = static_cast<int64_t>((size - h.dataOffset) / static_cast<uint64_t>(blockBytes));
    info.lengthNote = lengthNote;
    info.tags = h.tags;
    // A mask of 0 names no speakers and passes without a note. A mask that does not match the
    // channel count is no error either: the positions stay empty and the note tells the user about
    // the default order.
    if (h.channelMask != 0) {
        info.positions = speakersFromWavMask(h.channelMask, h.channels);
        if (info.positions.empty())
            info.layoutNote = "the WAV channel mask does not name " + std::to_string(h.channels) +
                              " speakers; the channels are taken in the default order";
    }
    return s;
}

// The format of input that starts with a header aacout or libsndfile reads,
// else nullptr.
const char* headerKind(const std::vector<uint8_t>& head) {
    if (looksLikeWav(head.data(), head.size())) return "WAV";
    // The length is compared first, so a head shorter than the magic is never read past its end.
    const auto starts = [&](const char* magic) {
        const size_t n = std::strlen(magic);
        return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
    };
    if (starts("fLaC")) return "FLAC";
    if (starts("FORM")) return "AIFF";
    if (starts("OggS")) return "Ogg";
    if (starts("ID3")) return "ID3-tagged";
    if (starts(".snd")) return "AU";
    if (starts("caff")) return "CAF";
    return nullptr;
}

}  // namespace

// Takes 64 bits so that an unsigned 32-bit rate from a WAV header is printed as it stands, not as
// a negative number.
std::string rateRangeMessage(uint64_t rate) {
    return "sample rate " + std::to_string(rate) + " Hz is out of range (" + std::to_string(kMinInputRate) + " to " +
           std::to_string(kMaxInputRate) + " Hz)";
}

// Fallback for a source that does not override it. It fails with a message instead of returning 0,
// which would look like the end of the input.
int64_t AudioSource::read16(int16_t*, int64_t, std::string& error) {
    error = info_.name + ": no 16-bit sample reader for this input";
    return -1;
}

// Picks the reader: raw PCM if the options ask for it, the WAV parser if the first bytes look like
// WAV, and libsndfile for the rest. The input is handed over with its read-ahead bytes, so the
// chosen reader still sees the whole stream.
std::unique_ptr<AudioSource> openSource(const std::string& path, const InputOptions& options, std::string& error) {
    auto in = std::make_unique<ByteInput>();
    if (!in->open(path, error)) return nullptr;
    // Catches empty regular files by their size. An empty pipe shows only after trying to read, so
    // it is checked again below.
    if (in->regular() && in->size() == 0) {
        error = in->name() + " is empty (0 bytes)";
        return nullptr;
    }
    if (options.raw) {
        // A file with a header of its own read as raw PCM would encode the
        // header as noise and the samples at a rate nobody meant.
        if (!in->fill(12, error)) return nullptr;
        if (const char* kind = headerKind(in->head()); kind != nullptr) {
            error = in->name() + " is a " + kind +
                    " file, not headerless PCM: drop --raw-rate (and --raw-channels, --raw-format) to read its "
                    "header; --resample HZ changes its rate";
            return nullptr;
        }
        const int channels = options.rawChannels > 0 ? options.rawChannels : 2;
        const int blockBytes = sampleBytes(options.rawFormat) * channels;
        const std::string name = in->name();
        const bool regular = in->regular();
        const uint64_t size = in->size();
        // Raw PCM declares no length, so it is read to the end and never reported as truncated.
        // The bytes checked for a header are not skipped; they come out as the first samples.
        auto s = std::make_unique<PcmStreamSource>(std::move(in), options.rawFormat, channels, false, 0);
        SourceInfo& info = s->edit();
        info.name = name;
        info.formatName = std::string("raw ") + sampleFormatName(options.rawFormat);
        info.rate = options.rawRate;
        info.channels = channels;
        info.sixteenBit = fitsSixteenBits(options.rawFormat);
        // A size is known only for a regular file, and a partial frame at its end is not counted.
        if (regular) info.frames = static_cast<int64_t>(size / static_cast<uint64_t>(blockBytes));
        return s;
    }
    // 12 bytes cover the RIFF id, the size and the WAVE id, enough to tell WAV from the rest. A
    // shorter input is not an error at this point.
    if (!in->fill(12, error)) return nullptr;
    if (in->head().empty()) {
        error = in->name() + " is empty (0 bytes)";
        return nullptr;
    }
    if (looksLikeWav(in->head().data(), in->head().size())) return openWav(std::move(in), options, error);
    auto s = std::make_unique<SndfileSource>();
    if (!s->open(std::move(in), "", options, error)) return nullptr;
    return s;
}

}  // namespace aacout::cli
