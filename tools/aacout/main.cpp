// aacout: command-line AAC encoder over the aacout library.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aacout.h"
#include "aacout/options.h"
#include "aacout/pcm_reader.h"
#include "aacout/stream_host.h"

namespace {

using namespace aacout::cli;

constexpr int kExitOk = 0;
constexpr int kExitEncode = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t gInterrupted = 0;
void onSignal(int) { gInterrupted = 1; }

constexpr int kRates[12] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};

bool acceptedRate(int rate) {
    for (int r : kRates)
        if (r == rate) return true;
    return false;
}

const char* profileName(int heAacType) {
    return heAacType == 2 ? "HE-AAC v2" : heAacType == 1 ? "HE-AAC" : "AAC-LC";
}

void printSettings(const AacSettings& s) {
    std::fprintf(stderr,
                 "aacout: settings: channels %d, %s, %s, %s %s, cut-off %d, MPEG-%d, %s\n",
                 s.channels, profileName(s.heAacType), s.bitrateType ? "VBR quality" : "CBR index",
                 std::to_string(s.bitrateType ? s.bitrateType : s.bitrateIndex).c_str(),
                 s.bitrateType ? "" : "(table)", s.cutOffFrequency, s.mpegVersion == 6 ? 2 : 4,
                 s.headerType ? "ADTS" : "raw");
}

void printProgress(int64_t done, int64_t total, int rate, double seconds) {
    const double audio = static_cast<double>(done) / rate;
    const double speed = seconds > 0 ? audio / seconds : 0;
    if (total > 0) {
        const double pct = 100.0 * static_cast<double>(done) / static_cast<double>(total);
        const double eta = speed > 0 ? (static_cast<double>(total - done) / rate) / speed : 0;
        std::fprintf(stderr, "\r%5.1f%%  %.1fx  ETA %.0f s   ", pct, speed, eta);
    } else {
        std::fprintf(stderr, "\r%.1f s  %.1fx   ", audio, speed);
    }
}

int run(const Options& options) {
    std::string error;
    PcmReader reader;
    if (!reader.open(options.inputs[0], error)) {
        std::fprintf(stderr, "aacout: %s\n", error.c_str());
        return kExitUsage;
    }
    if (reader.channels() < 1 || reader.channels() > 6) {
        std::fprintf(stderr, "aacout: %s has %d channels; AAC encoding takes 1 to 6\n",
                     options.inputs[0].c_str(), reader.channels());
        return kExitUsage;
    }
    if (!acceptedRate(reader.sampleRate())) {
        std::fprintf(stderr,
                     "aacout: sample rate %d Hz is not supported; use one of 8000, 11025, 12000, 16000, "
                     "22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000 Hz\n",
                     reader.sampleRate());
        return kExitUsage;
    }
    AacSettings settings;
    if (!buildSettings(options, settings, error)) {
        std::fprintf(stderr, "aacout: %s\n", error.c_str());
        return kExitUsage;
    }
    settings.channels = reader.channels();
    // The library corrects what does not fit the input (a bit rate above what
    // the sample rate can carry, HE-AAC where it has no tuning) and says so.
    const AacSettings requested = settings;
    uint32_t code = aacOutAudioChkSettings(lookupResource, &settings, 0, reader.sampleRate(),
                                           AAC_CHECK_SKIP_VIDEO | AAC_CHECK_FIX);
    if (code != 0) {
        std::fprintf(stderr, "aacout: these settings cannot encode this input (code 0x%x)\n", code);
        return kExitUsage;
    }
    if (std::memcmp(&requested, &settings, sizeof settings) != 0) {
        std::fprintf(stderr, "aacout: warning: settings adjusted to fit the input\n");
        printSettings(settings);
    } else if (options.verbose) {
        printSettings(settings);
    }

    AacEncoder* encoder = aacOutAudioNew(lookupResource, &settings, 0, 0, reader.sampleRate());
    if (encoder == nullptr) {
        std::fprintf(stderr, "aacout: could not create the encoder\n");
        return kExitUsage;
    }
    FILE* out = options.output == "-" ? stdout : std::fopen(options.output.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "aacout: cannot write %s: %s\n", options.output.c_str(), std::strerror(errno));
        aacOutAudioFree(encoder);
        return kExitUsage;
    }
    FileStream stream(out);
    aacOutAudioInit(encoder, &stream.base);

    const bool progress = !options.quiet && isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    std::vector<int16_t> pcm(4096 * static_cast<size_t>(reader.channels()));
    int64_t done = 0;
    int status = kExitOk;
    while (!gInterrupted) {
        int64_t got = reader.read(pcm.data(), 4096, error);
        if (got < 0) {
            std::fprintf(stderr, "\naacout: %s\n", error.c_str());
            status = kExitUsage;
            break;
        }
        if (got == 0) break;
        // The library takes little-endian bytes.
        std::vector<uint8_t> bytes(static_cast<size_t>(got) * reader.channels() * 2);
        for (size_t i = 0; i < bytes.size() / 2; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(pcm[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(pcm[i]) >> 8) & 0xFF);
        }
        if (aacOutAudioPutBytes(encoder, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) {
            status = kExitEncode;
            break;
        }
        done += got;
        auto now = std::chrono::steady_clock::now();
        if (progress && now - lastShown > std::chrono::milliseconds(200)) {
            printProgress(done, reader.frames(), reader.sampleRate(),
                          std::chrono::duration<double>(now - start).count());
            lastShown = now;
        }
    }
    if (status != kExitEncode && aacOutAudioDone(encoder, 0) != 0) status = kExitEncode;
    aacOutAudioFree(encoder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (progress) std::fputs("\r                                        \r", stderr);
    bool closeFailed = out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0;
    if (stream.writeFailed || closeFailed) {
        std::fprintf(stderr, "aacout: writing %s failed\n", options.output.c_str());
        return kExitEncode;
    }
    if (status == kExitOk && reader.frames() >= 0 && done < reader.frames()) {
        std::fprintf(stderr, "aacout: input truncated: %lld of %lld sample frames could be read\n",
                     static_cast<long long>(done), static_cast<long long>(reader.frames()));
        status = kExitUsage;
    }
    if (gInterrupted) std::fprintf(stderr, "aacout: interrupted; the output ends after %.1f s\n",
                                   static_cast<double>(done) / reader.sampleRate());
    if (!options.quiet) {
        const double duration = static_cast<double>(done) / reader.sampleRate();
        const double kbps = duration > 0 ? stream.bytes * 8.0 / duration / 1000.0 : 0.0;
        std::fprintf(stderr, "%s: %.2f s, %lld frames, %.1f kbit/s average, %.1fx real time (%s)\n",
                     options.output.c_str(), duration, static_cast<long long>(stream.frames), kbps,
                     seconds > 0 ? duration / seconds : 0.0, profileName(settings.heAacType));
        if (reader.clippedSamples() > 0)
            std::fprintf(stderr, "aacout: %lld samples clipped after dither\n",
                         static_cast<long long>(reader.clippedSamples()));
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "aacout: %s\n%s", error.c_str(), usageText());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return kExitOk;
    }
    setVerbose(options.verbose);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return run(options);
}
