// One encode: open -> plan -> encode -> finish. The input is read in blocks,
// reordered to the library's channel order, resampled and dithered to 16 bits
// when needed and passed to aacOutAudioPutBytes; aacOutAudioDone ends the
// stream (also after Ctrl-C), and the frames go to ADTS, raw or M4A output.
#include "aacout/encode_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "aacout.h"
#include "aacout/audio_source.h"
#include "aacout/channel_map.h"
#include "aacout/dither.h"
#include "aacout/interrupt.h"
#include "aacout/mp4_muxer.h"
#include "aacout/profile_plan.h"
#include "aacout/resampler.h"
#include "aacout/scratch.h"
#include "aacout/stream_host.h"
#include "aacout_version.h"

namespace aacout::cli {

void Console::line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string out =
        (progress_.empty() ? "" : "\r" + std::string(progress_.size(), ' ') + "\r") + text + "\n" + progress_;
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

void Console::progress(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A shorter text must cover the tail of the longer one before it: going from 20 to 17
    // characters adds 3 spaces. An empty text pads over the whole old line, and the extra carriage
    // return puts the cursor back at the start.
    const size_t pad = progress_.size() > text.size() ? progress_.size() - text.size() : 0;
    std::fputs(("\r" + text + std::string(pad, ' ') + (text.empty() ? "\r" : "")).c_str(), stderr);
    std::fflush(stderr);
    progress_ = text;
}

namespace {

// The M4A creation and modification time in seconds since 1970:
// SOURCE_DATE_EPOCH where it holds a plain decimal count of seconds
// (reproducible output; 0 is 1970-01-01), else the clock. A value that is no
// such count, or one beyond what an M4A file can hold (seconds since 1904 in
// 64 bits), falls back to the clock with `warning` saying so.
uint64_t creationTime(std::string& warning) {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        constexpr uint64_t kMost = UINT64_MAX - 2082844800ull;  // 1904-based in 64 bits
        uint64_t value = 0;
        bool tooLarge = false;
        const char* c = epoch;
        for (; *c >= '0' && *c <= '9'; ++c) {
            const uint64_t digit = static_cast<uint64_t>(*c - '0');
            if (value > (kMost - digit) / 10)
                tooLarge = true;
            else
                value = value * 10 + digit;
        }
        if (*c == '\0' && !tooLarge) return value;
        warning = std::string("SOURCE_DATE_EPOCH=") + epoch +
                  (tooLarge ? " is beyond the times an M4A file holds" : " is not a count of seconds") +
                  "; the file gets the current time";
    }
    return static_cast<uint64_t>(std::time(nullptr));
}

constexpr int64_t kBlockFrames = 4096;
constexpr int64_t kDirectBlockFrames = 8192;  // 16-bit input: 32 KB reads for stereo

const char* profileName(int heAacType) {
    return heAacType == 2 ? "HE-AAC v2" : heAacType == 1 ? "HE-AAC" : "AAC-LC";
}

// Feeds 16-bit samples to the library: channel order, resampling and dither
// on the way, and the count of sample frames the library received.
class Feeder {
  public:
    // The plan is copied, but the encoder and the resampler are borrowed: the job owns both and
    // must keep them alive for as long as it feeds samples. A null resampler means that the input
    // rate is already the encoder's rate.
    Feeder(AacEncoder* encoder, const ChannelPlan& plan, Resampler* resampler, bool dither, int slot)
        : encoder_(encoder), plan_(plan), resampler_(resampler), slot_(slot) {
        dither_.enabled = dither;
    }

    // `frames` interleaved frames of the input, in the input's channel order.
    bool put(const float* in, size_t frames) {
        const size_t ch = static_cast<size_t>(plan_.channels);
        const float* samples = in;
        if (plan_.reordered) {
            ordered_.resize(frames * ch);
            for (size_t i = 0; i < frames; ++i)
                for (size_t k = 0; k < ch; ++k)
                    ordered_[i * ch + k] = in[i * ch + static_cast<size_t>(plan_.sourceOf[k])];
            samples = ordered_.data();
        }
        if (resampler_ == nullptr) return encode(samples, frames);
        resampled_.clear();
        std::string error;
        if (!resampler_->process(samples, frames, resampled_, error)) return false;
        return encode(resampled_.data(), resampled_.size() / ch);
    }

    // `frames` interleaved 16-bit frames of 16-bit input (no resampling, no
    // dither): reordered if needed, then handed over as they are.
    bool putPcm16(int16_t* in, size_t frames) {
        // The integer path skips encode(), so neither the float conversion nor the dither touches
        // the samples. Without reordering, the caller's own buffer goes to hand(), which may swap
        // its bytes in place, so the caller must refill it before using it again.
        const size_t ch = static_cast<size_t>(plan_.channels);
        int16_t* samples = in;
        if (plan_.reordered) {
            pcm_.resize(frames * ch);
            for (size_t i = 0; i < frames; ++i)
                for (size_t k = 0; k < ch; ++k) pcm_[i * ch + k] = in[i * ch + static_cast<size_t>(plan_.sourceOf[k])];
            samples = pcm_.data();
        }
        return hand(samples, frames);
    }

    // Drains the resampler at the end of the input.
    bool finish() {
        // Call this once, after the last put() and before aacOutAudioDone: the samples still held
        // in the resampler belong to the end of the audio and would otherwise be missing from the
        // output.
        if (resampler_ == nullptr) return true;
        resampled_.clear();
        std::string error;
        if (!resampler_->flush(resampled_, error)) return false;
        return encode(resampled_.data(), resampled_.size() / static_cast<size_t>(plan_.channels));
    }

    // Hands `frames` frames of silence to the library without counting them
    // as input (the padding that makes a tiny ADTS stream probeable).
    bool padSilence(size_t frames) {
        pcm_.assign(frames * static_cast<size_t>(plan_.channels), 0);
        const int64_t fed = fed_;
        const bool ok = hand(pcm_.data(), frames);
        fed_ = fed;
        return ok;
    }

    int64_t fed() const { return fed_; }
    int64_t clipped() const { return dither_.clipped; }
    int64_t notNumbers() const { return dither_.notNumbers; }

  private:
    bool encode(const float* samples, size_t frames) {
        if (frames == 0) return true;
        const size_t count = frames * static_cast<size_t>(plan_.channels);
        pcm_.resize(count);
        toSixteenBits(dither_, samples, count, pcm_.data());
        return hand(pcm_.data(), frames);
    }

    // Passes 16-bit samples in host order to the library, which takes
    // little-endian bytes: the samples' own bytes on a little-endian host.
    bool hand(int16_t* samples, size_t frames) {
        const size_t count = frames * static_cast<size_t>(plan_.channels);
        // On a big-endian host each sample is swapped in place, for example 0x1234 to 0x3412. The
        // work is done on the unsigned value, because a right shift of a negative number would
        // bring in sign bits.
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < count; ++i) {
                const uint16_t v = static_cast<uint16_t>(samples[i]);
                samples[i] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
            }
        }
        // The guard covers the library call alone. Time spent reading a slow pipe or resampling
        // therefore does not count towards kStuckMillis when a signal arrives.
        const LibraryCall call(slot_);
        if (aacOutAudioPutBytes(encoder_, reinterpret_cast<const uint8_t*>(samples),
                                static_cast<uint32_t>(count * 2)) != 0)
            return false;
        // Frames are counted only once the library has accepted them, because the M4A muxer and
        // the reported duration both rely on this number.
        fed_ += static_cast<int64_t>(frames);
        return true;
    }

    AacEncoder* encoder_;
    ChannelPlan plan_;
    Resampler* resampler_;
    int slot_;
    Dither16 dither_;
    int64_t fed_ = 0;
    std::vector<float> ordered_;
    std::vector<float> resampled_;
    std::vector<int16_t> pcm_;
};

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return a != "-" && stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Removes a partly written output, but never a device or a pipe given as the
// output; true when a file was removed.
bool removeRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::remove(path.c_str()) == 0;
}

// Appends to `bytes`, so the caller must clear it first. The stream's error flag has to be read
// before fclose, since it tells a failed read from a normal end of file.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read the cover " + path + ": " + std::strerror(errno);
        return false;
    }
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) error = "reading the cover " + path + " failed";
    return ok;
}

class Job {
  public:
    Job(const JobContext& c, const std::string& input, const std::string& output)
        : c_(c), o_(*c.options), input_(input), outputPath_(output), toStdout_(output == "-") {}

    ~Job() {
        // The slot holds a pointer into outputPath_, so it is cleared before that string goes
        // away. The encoder is freed here in the body, while the stream it was initialised with
        // still exists, because members are destroyed only afterwards.
        setUnfinishedOutput(c_.slot, nullptr);
        if (encoder_) aacOutAudioFree(encoder_);
    }

    JobResult run() {
        setMessageContext(c_.named ? (input_ == "-" ? std::string("stdin") : input_) : std::string());
        setOutputFailed(false);
        JobResult r;
        r.status = open();
        if (r.status == kExitOk) r.status = plan();
        if (r.status == kExitOk) r.status = encode();
        // What decides here is whether an output was opened, not whether encoding went well.
        // Truncated input arrives with status 2 and an open output, and finish() then completes
        // the file. A job that stopped before opening its output has nothing to finish.
        if (r.status >= 0 && out_ != nullptr) r.status = finish(r.status, r.summary);
        setMessageContext("");
        if (c_.progress) c_.progress->done = true;
        return r;
    }

  private:
    void say(const std::string& text) {
        c_.console->line("aacout: " + (c_.named ? source_name() + ": " : std::string()) + text);
    }
    // Notes disappear with the quiet option, while warnings and errors go through say() directly
    // and are still shown.
    void note(const std::string& text) {
        if (!o_.quiet) say("note: " + text);
    }
    std::string source_name() const { return input_ == "-" ? "stdin" : input_; }

    // Open: the input, and its first block (an input without samples is an input error).
    int open() {
        std::string error;
        InputOptions inputOptions = o_.input;
        inputOptions.scratchDirs = scratchDirectories(outputPath_);
        source_ = openSource(input_, inputOptions, error);
        if (!source_) {
            // The hint about raw options is added only when the format was not recognised and the
            // user had not already asked for raw input. It depends on the wording of the error
            // text, so a change to that message must be made here too.
            if (!o_.input.raw && error.find("unrecognised format") != std::string::npos)
                error += "; for headerless PCM give its rate with --raw-rate HZ (and --raw-channels, --raw-format)";
            c_.console->line("aacout: " + error);
            return kExitUsage;
        }
        const SourceInfo& info = source_->info();
        if (o_.verbose)
            say(info.name + ": " + info.formatName + ", " + std::to_string(info.rate) + " Hz, " +
                std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels") +
                (info.frames >= 0 ? ", " + std::to_string(info.frames) + " sample frames" : ""));
        if (o_.verbose && !info.lengthNote.empty()) say("note: " + info.lengthNote);
        if (!info.layoutNote.empty()) note(info.layoutNote);
        if (c_.progress) {
            // A length of -1 stays -1 here, and the progress line then shows seconds of audio done
            // instead of a percentage.
            c_.progress->total = info.frames;
            c_.progress->rate = info.rate;
        }
        return kExitOk;
    }

    // Plan: channel order, sample rate, settings, output format.
    int plan() {
        std::string error;
        const SourceInfo& info = source_->info();
        const std::vector<Speaker> none;
        if (!planChannels(info.channels, o_.ignoreChannelMask ? none : info.positions, channels_, error)) {
            say(error);
            return kExitUsage;
        }
        if (o_.verbose || (!o_.quiet && channels_.reordered)) say("channels: " + channels_.layout);
        if (info.rate < static_cast<int>(kMinInputRate) || info.rate > static_cast<int>(kMaxInputRate)) {
            // Also guards the resampler against absurd ratios from a broken header.
            say(rateRangeMessage(static_cast<uint32_t>(info.rate)));
            return kExitUsage;
        }
        rate_ = info.rate;
        if (o_.resampleRate != 0) {
            rate_ = o_.resampleRate;
        } else if (!isAacRate(info.rate)) {
            if (o_.noResample) {
                say("sample rate " + std::to_string(info.rate) + " Hz is not supported; AAC takes " + aacRatesText() +
                    " (or drop --no-resample)");
                return kExitUsage;
            }
            // Above 96 kHz the bandwidth is of no use to AAC: the common rate of the family.
            rate_ = info.rate > 96000 ? (info.rate % 11025 == 0 ? 44100 : 48000) : nearestAacRate(info.rate);
        }
        format_ = resolveFormat(o_, outputPath_);
        ProfilePlan p = planProfile(o_, format_, channels_.channels, rate_);
        if (!p.error.empty()) {
            say(p.error);
            return kExitUsage;
        }
        settings_ = p.settings;
        for (const auto& n : p.notes) note(n);
        if (o_.verbose && !p.chosenRate.empty()) say("note: " + p.chosenRate);
        for (const auto& w : p.warnings) say("warning: " + w);
        if (!p.warnings.empty() || o_.verbose) say("settings: " + describeSettings(settings_, rate_, format_));
        if (rate_ != info.rate) {
            resampler_ = std::make_unique<Resampler>();
            if (!resampler_->open(info.rate, rate_, info.channels, error)) {
                say("sample rate " + std::to_string(info.rate) + " Hz needs resampling to " + std::to_string(rate_) +
                    " Hz: " + error);
                return kExitUsage;
            }
            note("resampling " + std::to_string(info.rate) + " Hz to " + std::to_string(rate_) + " Hz");
        }
        if (format_ == OutputFormat::M4a) {
            if (o_.mpegVersion != 0) say("warning: --mpeg only changes the ADTS header; M4A carries no MPEG version");
            tags_ = mergeTags(info.tags, o_.tags);
            if (!tags_.lyrics.empty())
                say("warning: the input's lyrics are dropped: aacout's M4A output carries no lyrics");
            if (!o_.coverPath.empty()) {
                tags_.cover.clear();
                if (!readWholeFile(o_.coverPath, tags_.cover, error)) {
                    say(error);
                    return kExitUsage;
                }
                const std::string& c = tags_.cover;
                const bool jpeg =
                    c.size() > 3 && static_cast<uint8_t>(c[0]) == 0xFF && static_cast<uint8_t>(c[1]) == 0xD8;
                const bool png = c.size() > 8 && c.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
                if (!jpeg && !png) {
                    say("the cover " + o_.coverPath + " is neither a JPEG nor a PNG picture");
                    return kExitUsage;
                }
            }
        } else if (!o_.tags.empty() || !o_.coverPath.empty()) {
            say(std::string("warning: tags are written to M4A output only; ") + formatName(format_) +
                " output carries none (use -f m4a or an .m4a name)");
        } else if (!info.tags.empty()) {
            // The input's own tags would vanish without a word.
            say(std::string("warning: ") + formatName(format_) + " output carries no tags; the input's tags are " +
                "dropped (" + tagFieldNames(info.tags) + "): use -f m4a or an .m4a name to keep them");
        }
        return kExitOk;
    }

    // Encode: encoder, output, and the samples.
    int encode() {
        std::string error;
        const SourceInfo& info = source_->info();
        direct_ = resampler_ == nullptr && info.sixteenBit && source_->hasPcm16();
        const int64_t blockFrames = direct_ ? kDirectBlockFrames : kBlockFrames;
        std::vector<float> block(direct_ ? 0 : static_cast<size_t>(blockFrames * info.channels));
        std::vector<int16_t> block16(direct_ ? static_cast<size_t>(blockFrames * info.channels) : 0);
        auto readBlock = [&]() {
            return direct_ ? source_->read16(block16.data(), blockFrames, error)
                           : source_->read(block.data(), blockFrames, error);
        };
        int64_t got = readBlock();
        if (got < 0) {
            c_.console->line("aacout: " + error);
            return kExitUsage;
        }
        if (got == 0 && !interrupted()) {
            say(info.name + " holds no audio samples");
            return kExitUsage;
        }
        encoder_ = aacOutAudioNew(lookupResource, &settings_, 0, 0, rate_);
        if (encoder_ == nullptr) {
            say("could not create the encoder");
            return kExitEncode;
        }
        if (format_ == OutputFormat::M4a) {
            Mp4TrackConfig config;
            config.sampleRate = rate_;
            config.channels = settings_.channels;
            config.heAacType = settings_.heAacType;
            std::string epochWarning;
            config.creationTime = creationTime(epochWarning);
            config.creationTimeSet = true;
            if (!epochWarning.empty()) say("warning: " + epochWarning);
            // Scratch data in $TMPDIR, beside the output, or in /tmp: the first that takes a file.
            bool opened = false;
            for (const auto& dir : scratchDirectories(outputPath_)) {
                if (muxer_.open(config, dir, error)) {
                    opened = true;
                    break;
                }
            }
            if (!opened) {
                say(error);
                return kExitEncode;
            }
        }
        // The output is created before encoding, M4A included, so that an
        // unwritable name is refused before any work.
        if (!toStdout_ && sameFile(input_, outputPath_)) {
            say("the output " + outputPath_ + " would overwrite its input");
            return kExitUsage;
        }
        if (struct stat st{}; !toStdout_ && stat(outputPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (o_.noOverwrite) {
                say(outputPath_ + " exists; not replaced (-n)");
                return kExitUsage;
            }
            note("replacing the existing " + outputPath_);
        }
        out_ = toStdout_ ? stdout : std::fopen(outputPath_.c_str(), "wb");
        if (out_ == nullptr) {
            say("cannot write " + outputPath_ + ": " + std::strerror(errno));
            return kExitEncode;
        }
        if (!toStdout_) setUnfinishedOutput(c_.slot, outputPath_.c_str());
        stream_ = std::make_unique<FileStream>(format_ == OutputFormat::M4a ? nullptr : out_);
        if (format_ == OutputFormat::M4a) stream_->muxer = &muxer_;
        stream_->watchSlot = c_.slot;
        stream_->adts = settings_.headerType == 1;
        aacOutAudioInit(encoder_, &stream_->base);

        feeder_ = std::make_unique<Feeder>(encoder_, channels_, resampler_.get(),
                                           !info.sixteenBit || resampler_ != nullptr, c_.slot);
        start_ = std::chrono::steady_clock::now();
        int64_t read = 0;
        while (got > 0) {
            const bool fed = direct_ ? feeder_->putPcm16(block16.data(), static_cast<size_t>(got))
                                     : feeder_->put(block.data(), static_cast<size_t>(got));
            if (!fed) {
                encodeFailed_ = true;
                return kExitEncode;
            }
            read += got;
            if (c_.progress) c_.progress->read = read;
            if (interrupted()) break;
            got = readBlock();
            if (got < 0) {
                // Truncated or unreadable input: the output is finished with what
                // was read and kept (a playable file); the status says 2.
                inputError_ = error;
                return kExitUsage;
            }
        }
        return kExitOk;
    }

    // Finish: the end of the stream and of the output; the rule for what is kept.
    int finish(int status, std::string& summary) {
        if (!encodeFailed_ && !feeder_->finish()) encodeFailed_ = true;
        // ADTS streams of fewer than three frames are not recognised
        // by ffprobe (two ADTS frames look as much like MPEG audio as like
        // AAC): a stream that short gets silence after its last sample, so
        // that it holds three frames. A decoder plays the silence at the end.
        if (!encodeFailed_ && format_ == OutputFormat::Adts) {
            const int64_t frameLength = aacOutFrameSamples(settings_.heAacType);
            const int64_t delay = aacOutDelaySamples(settings_.heAacType);
            const int64_t least = 2 * frameLength - delay + 1;  // input samples that make three frames
            const int64_t fed = feeder_->fed();
            if (fed < least && !feeder_->padSilence(static_cast<size_t>(least - fed))) encodeFailed_ = true;
        }
        // aacOutAudioDone writes closing frames until every input sample is out:
        // the library alone frames the stream, M4A included.
        {
            const LibraryCall call(c_.slot);
            if (aacOutAudioDone(encoder_, 0) != 0) encodeFailed_ = true;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        bool written = !stream_->writeFailed;
        std::string writeError = format_ == OutputFormat::M4a
                                     ? muxer_.lastError()
                                     : std::strerror(stream_->writeErrno ? stream_->writeErrno : errno);
        if (toStdout_ && stream_->writeErrno == EPIPE) writeError = "the reader closed the pipe (" + writeError + ")";
        if (written && !encodeFailed_ && format_ == OutputFormat::M4a) {
            Mp4Tags mp4 = mp4Tags(tags_, std::string("aacout ") + AACOUT_VERSION_STRING);
            written = muxer_.finish(out_, feeder_->fed(), mp4, writeError);
        }
        const bool closed = toStdout_ ? std::fflush(out_) == 0 : std::fclose(out_) == 0;
        if (written && !closed) writeError = std::strerror(errno);
        out_ = nullptr;
        const std::string shownName = toStdout_ ? "stdout" : outputPath_;
        // An output that could not be finished is removed; a finished one is
        // kept, also after truncated input or an interrupt.
        if (!written || !closed || encodeFailed_) {
            if (!written || !closed)
                say("writing " + shownName + " failed: " + writeError);
            else
                say("encoding failed; " + shownName + " is incomplete");
            if (!toStdout_) {
                if (removeRegularFile(outputPath_)) note(shownName + " removed");
                setUnfinishedOutput(c_.slot, nullptr);
            }
            return kExitEncode;
        }
        setUnfinishedOutput(c_.slot, nullptr);
        const double duration = static_cast<double>(feeder_->fed()) / rate_;
        if (!inputError_.empty()) {
            c_.console->line("aacout: " + inputError_);
            char text[256];
            std::snprintf(text, sizeof text, "%s is kept: it holds the %.2f s that could be read", shownName.c_str(),
                          duration);
            say(text);
        }
        if (interrupted()) {
            char text[256];
            std::snprintf(text, sizeof text, "interrupted; %s ends after %.1f s", shownName.c_str(), duration);
            say(text);
        }
        if (feeder_->notNumbers() > 0)
            say("warning: " + std::to_string(feeder_->notNumbers()) +
                (feeder_->notNumbers() == 1 ? " sample was" : " samples were") +
                " not a number (NaN) and coded as silence");
        if (feeder_->clipped() > 0)
            say("warning: " + std::to_string(feeder_->clipped()) + (feeder_->clipped() == 1 ? " sample" : " samples") +
                " clipped (beyond full scale after dither)");
        if (!o_.quiet) {
            // An average over less than a second says more about the closing
            // frames than about the rate: such a stream gets its size instead.
            char rate[64];
            if (duration >= 1.0)
                std::snprintf(rate, sizeof rate, "%.1f kbit/s average",
                              static_cast<double>(stream_->bytes) * 8.0 / duration / 1000.0);
            else
                std::snprintf(rate, sizeof rate, "%lld bytes", static_cast<long long>(stream_->bytes));
            char length[64];
            if (duration >= 0.01)
                std::snprintf(length, sizeof length, "%.2f s", duration);
            else
                std::snprintf(length, sizeof length, "%lld input sample frame%s",
                              static_cast<long long>(feeder_->fed()), feeder_->fed() == 1 ? "" : "s");
            char text[512];
            std::snprintf(text, sizeof text, "%s: %s, %lld frames, %s, %.1fx real time (%s, %s)", shownName.c_str(),
                          length, static_cast<long long>(stream_->frames), rate, seconds > 0 ? duration / seconds : 0.0,
                          profileName(settings_.heAacType), formatName(format_));
            summary = text;
            // -v: how much of a constant rate went out as padding (the input
            // needed less than the rate).
            if (o_.verbose && settings_.bitrateType == 0 && stream_->bytes > 0) {
                std::snprintf(text, sizeof text, "; padding %.1f %% of the stream",
                              100.0 * static_cast<double>(stream_->paddingBits) / (8.0 * stream_->bytes));
                summary += text;
            }
        }
        return status;
    }

    const JobContext& c_;
    const Options& o_;
    std::string input_;
    std::string outputPath_;
    bool toStdout_;
    std::unique_ptr<AudioSource> source_;
    ChannelPlan channels_;
    int rate_ = 0;
    OutputFormat format_ = OutputFormat::Adts;
    AacSettings settings_{};
    Tags tags_;
    std::unique_ptr<Resampler> resampler_;
    // Set once in encode(). True means 16-bit samples go to the library without passing through
    // float.
    bool direct_ = false;
    AacEncoder* encoder_ = nullptr;
    Mp4Muxer muxer_;
    FILE* out_ = nullptr;
    std::unique_ptr<FileStream> stream_;
    std::unique_ptr<Feeder> feeder_;
    std::chrono::steady_clock::time_point start_;
    // Once set, finish() feeds nothing more, leaves out the M4A muxing and removes the output if
    // it is a regular file.
    bool encodeFailed_ = false;
    // The read error that ended the input early, held back so that it is printed after the output
    // is complete. Empty means the input was read without error.
    std::string inputError_;
};

}  // namespace

JobResult runJob(const JobContext& context, const std::string& input, const std::string& outputPath) {
    Job job(context, input, outputPath);
    return job.run();
}

}  // namespace aacout::cli
