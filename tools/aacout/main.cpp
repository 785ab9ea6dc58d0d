// aacout: command-line AAC encoder over the aacout library. Per input file:
// open the source, plan the channel order and the sample rate, check the
// settings with the library's corrections, then read -> reorder -> resample
// -> dither to 16 bits -> aacOutAudioPutBytes, and aacOutAudioDone at the end
// (also after Ctrl-C), writing ADTS, raw frames or M4A.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "aacout.h"
#include "aacout/audio_source.h"
#include "aacout/channel_map.h"
#include "aacout/dither.h"
#include "aacout/interrupt.h"
#include "aacout/mp4_muxer.h"
#include "aacout/options.h"
#include "aacout/resampler.h"
#include "aacout/stream_host.h"
#include "aacout_version.h"

namespace {

using namespace aacout::cli;

constexpr int kExitOk = 0;
constexpr int kExitEncode = 1;
constexpr int kExitUsage = 2;

constexpr int64_t kBlockFrames = 4096;
constexpr int64_t kDirectBlockFrames = 8192;  // 16-bit input: 32 KB reads for stereo

const char* profileName(int heAacType) {
    return heAacType == 2 ? "HE-AAC v2" : heAacType == 1 ? "HE-AAC" : "AAC-LC";
}

void printProgress(int64_t done, int64_t total, int rate, double seconds) {
    const double audio = static_cast<double>(done) / rate;
    const double speed = seconds > 0 ? audio / seconds : 0;
    if (total > 0) {
        const double pct = 100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        const double eta = speed > 0 ? (static_cast<double>(total - std::min(done, total)) / rate) / speed : 0;
        std::fprintf(stderr, "\r%5.1f%%  %.1fx  ETA %.0f s   ", pct, speed, eta);
    } else {
        std::fprintf(stderr, "\r%.1f s  %.1fx   ", audio, speed);
    }
}

// Feeds 16-bit samples to the library: channel order, resampling and dither
// on the way, and the count of sample frames the library received.
class Feeder {
public:
    Feeder(AacEncoder* encoder, const ChannelPlan& plan, Resampler* resampler, bool dither)
        : encoder_(encoder), plan_(plan), resampler_(resampler) {
        dither_.enabled = dither;
    }

    // `frames` interleaved frames of the input, in the input's channel order.
    bool put(const float* in, size_t frames, std::string& error) {
        const size_t ch = static_cast<size_t>(plan_.channels);
        const float* samples = in;
        if (plan_.reordered) {
            ordered_.resize(frames * ch);
            for (size_t i = 0; i < frames; ++i)
                for (size_t k = 0; k < ch; ++k) ordered_[i * ch + k] = in[i * ch + static_cast<size_t>(plan_.sourceOf[k])];
            samples = ordered_.data();
        }
        if (resampler_ == nullptr) return encode(samples, frames, error);
        resampled_.clear();
        if (!resampler_->process(samples, frames, resampled_, error)) return false;
        return encode(resampled_.data(), resampled_.size() / ch, error);
    }

    // `frames` interleaved 16-bit frames of 16-bit input (no resampling, no
    // dither): reordered if needed, then handed over as they are.
    bool putPcm16(int16_t* in, size_t frames, std::string& error) {
        const size_t ch = static_cast<size_t>(plan_.channels);
        int16_t* samples = in;
        if (plan_.reordered) {
            pcm_.resize(frames * ch);
            for (size_t i = 0; i < frames; ++i)
                for (size_t k = 0; k < ch; ++k) pcm_[i * ch + k] = in[i * ch + static_cast<size_t>(plan_.sourceOf[k])];
            samples = pcm_.data();
        }
        return hand(samples, frames, error);
    }

    // Drains the resampler at the end of the input.
    bool finish(std::string& error) {
        if (resampler_ == nullptr) return true;
        resampled_.clear();
        if (!resampler_->flush(resampled_, error)) return false;
        return encode(resampled_.data(), resampled_.size() / static_cast<size_t>(plan_.channels), error);
    }

    // Silent sample frames (the M4A writer's extra silence at the end).
    bool silence(int64_t frames) {
        const int64_t step = 1 << 16;
        for (int64_t left = frames; left > 0; left -= step) {
            const int64_t n = std::min(left, step);
            if (aacOutAudioPutBytes(encoder_, nullptr, static_cast<uint32_t>(n * plan_.channels * 2)) != 0) return false;
        }
        return true;
    }

    int64_t fed() const { return fed_; }
    int64_t clipped() const { return dither_.clipped; }

private:
    bool encode(const float* samples, size_t frames, std::string& error) {
        if (frames == 0) return true;
        const size_t count = frames * static_cast<size_t>(plan_.channels);
        pcm_.resize(count);
        toSixteenBits(dither_, samples, count, pcm_.data());
        return hand(pcm_.data(), frames, error);
    }

    // Passes 16-bit samples in host order to the library, which takes
    // little-endian bytes: the samples' own bytes on a little-endian host.
    bool hand(int16_t* samples, size_t frames, std::string& error) {
        const size_t count = frames * static_cast<size_t>(plan_.channels);
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < count; ++i) {
                const uint16_t v = static_cast<uint16_t>(samples[i]);
                samples[i] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
            }
        }
        if (aacOutAudioPutBytes(encoder_, reinterpret_cast<const uint8_t*>(samples),
                                static_cast<uint32_t>(count * 2)) != 0) {
            error = "encoding failed";
            return false;
        }
        fed_ += static_cast<int64_t>(frames);
        return true;
    }

    AacEncoder* encoder_;
    ChannelPlan plan_;
    Resampler* resampler_;
    Dither16 dither_;
    int64_t fed_ = 0;
    std::vector<float> ordered_;
    std::vector<float> resampled_;
    std::vector<int16_t> pcm_;
};

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return a != "-" && stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Removes a partly written output, but never a device or a pipe given as the output.
void removeRegularFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

struct EncoderHandle {
    AacEncoder* encoder = nullptr;
    ~EncoderHandle() {
        if (encoder) aacOutAudioFree(encoder);
    }
};

int encodeOne(const Options& options, const std::string& input, const std::string& outputPath) {
    const bool notes = !options.quiet;
    std::string error;
    std::unique_ptr<AudioSource> source = openSource(input, options.input, error);
    if (!source) {
        std::fprintf(stderr, "aacout: %s\n", error.c_str());
        return kExitUsage;
    }
    const SourceInfo& info = source->info();
    if (options.verbose)
        std::fprintf(stderr, "aacout: %s: %s, %d Hz, %d channel%s%s\n", info.name.c_str(), info.formatName.c_str(),
                     info.rate, info.channels, info.channels == 1 ? "" : "s",
                     info.frames >= 0 ? (", " + std::to_string(info.frames) + " sample frames").c_str() : "");
    if (options.verbose && !info.lengthNote.empty()) std::fprintf(stderr, "aacout: note: %s\n", info.lengthNote.c_str());
    if (notes && !info.layoutNote.empty()) std::fprintf(stderr, "aacout: note: %s\n", info.layoutNote.c_str());

    ChannelPlan plan;
    const std::vector<Speaker> none;
    if (!planChannels(info.channels, options.ignoreChannelMask ? none : info.positions, plan, error)) {
        std::fprintf(stderr, "aacout: %s: %s\n", info.name.c_str(), error.c_str());
        return kExitUsage;
    }
    if (options.verbose || (notes && plan.reordered))
        std::fprintf(stderr, "aacout: channels: %s\n", plan.layout.c_str());

    if (info.rate < static_cast<int>(kMinInputRate) || info.rate > static_cast<int>(kMaxInputRate)) {
        // Also guards the resampler against absurd ratios from a broken header.
        std::fprintf(stderr, "aacout: %s: %s\n", info.name.c_str(),
                     rateRangeMessage(static_cast<uint32_t>(info.rate)).c_str());
        return kExitUsage;
    }
    int rate = info.rate;
    if (options.resampleRate != 0) {
        rate = options.resampleRate;
    } else if (!isAacRate(info.rate)) {
        if (options.noResample) {
            std::fprintf(stderr, "aacout: %s: sample rate %d Hz is not supported; AAC takes %s (or drop --no-resample)\n",
                         info.name.c_str(), info.rate, aacRatesText());
            return kExitUsage;
        }
        rate = nearestAacRate(info.rate);
    }
    std::unique_ptr<Resampler> resampler;
    if (rate != info.rate) {
        resampler = std::make_unique<Resampler>();
        if (!resampler->open(info.rate, rate, info.channels, error)) {
            std::fprintf(stderr, "aacout: %s: sample rate %d Hz needs resampling to %d Hz: %s\n", info.name.c_str(),
                         info.rate, rate, error.c_str());
            return kExitUsage;
        }
        if (notes) std::fprintf(stderr, "aacout: note: resampling %d Hz to %d Hz\n", info.rate, rate);
    }

    const OutputFormat format = resolveFormat(options, outputPath);
    AacSettings settings;
    if (!buildSettings(options, format, settings, error)) {
        std::fprintf(stderr, "aacout: %s\n", error.c_str());
        return kExitUsage;
    }
    settings.channels = plan.channels;
    // The library corrects what does not fit the input (a bit rate above what
    // the sample rate can carry, HE-AAC where it has no tuning) and says so.
    const AacSettings requested = settings;
    const uint32_t code =
        aacOutAudioChkSettings(lookupCheckResource, &settings, 0, rate, AAC_CHECK_SKIP_VIDEO | AAC_CHECK_FIX);
    if (code != 0) {
        std::fprintf(stderr, "aacout: these settings cannot encode this input (code 0x%x)\n", code);
        return kExitUsage;
    }
    const bool adjusted = std::memcmp(&requested, &settings, sizeof settings) != 0;
    if (adjusted) std::fprintf(stderr, "aacout: warning: settings adjusted to fit the input\n");
    if (adjusted || options.verbose)
        std::fprintf(stderr, "aacout: settings: %s\n", describeSettings(settings, rate).c_str());
    if (format == OutputFormat::M4a && options.mpegVersion != 0 && notes)
        std::fprintf(stderr, "aacout: note: --mpeg only changes the ADTS header; M4A carries no MPEG version\n");
    const Tags tags = mergeTags(info.tags, options.tags);
    if (format != OutputFormat::M4a && !options.tags.empty() && notes)
        std::fprintf(stderr, "aacout: note: tags are written to M4A output only\n");

    // 16-bit input at an AAC rate goes to the library as it is read; the rest
    // is read as float for resampling and dither.
    const bool direct = resampler == nullptr && info.sixteenBit && source->hasPcm16();
    const int64_t blockFrames = direct ? kDirectBlockFrames : kBlockFrames;
    std::vector<float> block(direct ? 0 : static_cast<size_t>(blockFrames * info.channels));
    std::vector<int16_t> block16(direct ? static_cast<size_t>(blockFrames * info.channels) : 0);
    auto readBlock = [&]() {
        return direct ? source->read16(block16.data(), blockFrames, error)
                      : source->read(block.data(), blockFrames, error);
    };
    // Read the first block before creating anything: an input without samples is an input error.
    int64_t got = readBlock();
    if (got < 0) {
        std::fprintf(stderr, "aacout: %s\n", error.c_str());
        return kExitUsage;
    }
    if (got == 0 && !interrupted()) {
        std::fprintf(stderr, "aacout: %s holds no audio samples\n", info.name.c_str());
        return kExitUsage;
    }

    EncoderHandle handle;
    handle.encoder = aacOutAudioNew(lookupResource, &settings, 0, 0, rate);
    if (handle.encoder == nullptr) {
        std::fprintf(stderr, "aacout: could not create the encoder\n");
        return kExitEncode;
    }
    Mp4Muxer muxer;
    FILE* out = nullptr;
    const bool toStdout = outputPath == "-";
    if (format == OutputFormat::M4a) {
        Mp4TrackConfig config;
        config.sampleRate = rate;
        config.channels = settings.channels;
        config.heAacType = settings.heAacType;
        config.creationTime = static_cast<uint64_t>(std::time(nullptr));
        if (!muxer.open(config, "", error)) {
            std::fprintf(stderr, "aacout: %s\n", error.c_str());
            return kExitEncode;
        }
    }
    // The output is created before encoding, M4A included, so that an
    // unwritable name is refused before any work.
    if (!toStdout && sameFile(input, outputPath)) {
        std::fprintf(stderr, "aacout: the output %s would overwrite its input\n", outputPath.c_str());
        return kExitUsage;
    }
    out = toStdout ? stdout : std::fopen(outputPath.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "aacout: cannot write %s: %s\n", outputPath.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    FileStream stream(format == OutputFormat::M4a ? nullptr : out);
    if (format == OutputFormat::M4a) stream.muxer = &muxer;
    aacOutAudioInit(handle.encoder, &stream.base);

    Feeder feeder(handle.encoder, plan, resampler.get(), !info.sixteenBit || resampler != nullptr);
    const bool progress = !options.quiet && isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    int64_t read = 0;
    int status = kExitOk;
    std::string failure;
    while (got > 0) {
        const bool fed = direct ? feeder.putPcm16(block16.data(), static_cast<size_t>(got), error)
                                : feeder.put(block.data(), static_cast<size_t>(got), error);
        if (!fed) {
            failure = error;
            status = kExitEncode;
            break;
        }
        read += got;
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - lastShown > std::chrono::milliseconds(200)) {
            printProgress(read, info.frames, info.rate, std::chrono::duration<double>(now - start).count());
            lastShown = now;
        }
        if (interrupted()) break;
        got = readBlock();
        if (got < 0) {
            // Keep what was encoded: the output is finished below and stays playable.
            failure = error;
            status = kExitUsage;
        }
    }
    if (status != kExitEncode && !feeder.finish(error)) {
        failure = error;
        status = kExitEncode;
    }
    if (status != kExitEncode && format == OutputFormat::M4a) {
        const GaplessLayout g = gaplessLayout(feeder.fed(), rate, settings.heAacType);
        if (!feeder.silence(g.extraSilence)) {
            failure = "encoding failed";
            status = kExitEncode;
        }
    }
    if (aacOutAudioDone(handle.encoder, 0) != 0 && status != kExitEncode) {
        failure = "encoding failed";
        status = kExitEncode;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (progress) std::fputs("\r                                        \r", stderr);

    bool written = !stream.writeFailed;
    std::string writeError = format == OutputFormat::M4a ? muxer.lastError() : std::strerror(errno);
    if (written && format == OutputFormat::M4a) {
        const Mp4Tags mp4 = mp4Tags(tags, std::string("aacout ") + AACOUT_VERSION_STRING);
        written = muxer.finish(out, feeder.fed(), mp4, writeError);
    }
    const bool closed = toStdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!written || !closed) {
        if (written) writeError = std::strerror(errno);
        std::fprintf(stderr, "aacout: writing %s failed: %s\n", toStdout ? "stdout" : outputPath.c_str(),
                     writeError.c_str());
        if (!toStdout) removeRegularFile(outputPath);
        return kExitEncode;
    }
    if (!failure.empty()) std::fprintf(stderr, "aacout: %s\n", failure.c_str());
    const double duration = static_cast<double>(feeder.fed()) / rate;
    if (interrupted())
        std::fprintf(stderr, "aacout: interrupted; %s ends after %.1f s\n", outputPath.c_str(), duration);
    if (feeder.clipped() > 0)
        std::fprintf(stderr, "aacout: warning: %lld sample%s clipped (beyond full scale after dither)\n",
                     static_cast<long long>(feeder.clipped()), feeder.clipped() == 1 ? "" : "s");
    if (!options.quiet) {
        const double kbps = duration > 0 ? static_cast<double>(stream.bytes) * 8.0 / duration / 1000.0 : 0.0;
        std::fprintf(stderr, "%s: %.2f s, %lld frames, %.1f kbit/s average, %.1fx real time (%s)\n",
                     toStdout ? "stdout" : outputPath.c_str(), duration, static_cast<long long>(stream.frames), kbps,
                     seconds > 0 ? duration / seconds : 0.0, profileName(settings.heAacType));
    }
    if (status == kExitOk && interrupted()) status = kExitEncode;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "aacout: %s\nTry 'aacout --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("aacout %s\n", AACOUT_VERSION_STRING);
        return kExitOk;
    }
    for (const auto& input : options.inputs) {
        if (outputPathFor(options, input) == "-" && isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "aacout: not writing encoded audio to a terminal; redirect stdout or use -o FILE\n");
            return kExitUsage;
        }
    }
    setVerbose(options.verbose);
    installInterruptHandler();
    int status = kExitOk;
    for (const auto& input : options.inputs) {
        const std::string output = outputPathFor(options, input);
        if (options.inputs.size() > 1 && !options.quiet)
            std::fprintf(stderr, "aacout: %s -> %s\n", input.c_str(), output.c_str());
        status = std::max(status, encodeOne(options, input, output));
        if (interrupted()) {
            status = std::max(status, kExitEncode);
            break;
        }
    }
    return status;
}
