// Parsing of the command line into options and the library's settings record.
#include "aacout/options.h"

#include <cstdlib>
#include <cstring>

namespace aacout::cli {
namespace {

constexpr int kBitratesBps[31] = {6000,   7000,   8000,   10000,  12000,  14000,  16000,  20000,
                                  24000,  28000,  32000,  40000,  48000,  56000,  64000,  80000,
                                  96000,  112000, 128000, 160000, 192000, 224000, 256000, 320000,
                                  384000, 448000, 512000, 640000, 768000, 896000, 1024000};

struct PresetName {
    const char* name;
    int32_t value;
};
constexpr PresetName kPresets[] = {{"default", AAC_PRESET_DEFAULT}, {"psp", AAC_PRESET_PSP},
                                   {"ipod", AAC_PRESET_IPOD},       {"3gpp", AAC_PRESET_3GPP},
                                   {"3gpp2", AAC_PRESET_3GPP2},     {"isma", AAC_PRESET_ISMA}};

bool parseInt(const char* text, int& value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

const char* usageText() {
    return "Usage: aacout [options] INPUT... -o OUTPUT\n"
           "Encodes WAV, AIFF or FLAC (16/24/32-bit or float, 1..6 channels) to AAC.\n"
           "INPUT and OUTPUT may be '-' for stdin/stdout.\n"
           "\n"
           "  -o, --output FILE     output file (.aac ADTS, or raw with --raw)\n"
           "  -p, --preset NAME     default, psp, ipod, 3gpp, 3gpp2, isma\n"
           "  -b, --bitrate KBPS    constant bit rate in kbit/s: 6 7 8 10 12 14 16 20 24 28 32\n"
           "                        40 48 56 64 80 96 112 128 160 192 224 256 320 384 448 512\n"
           "                        640 768 896 1024\n"
           "  -q, --quality N       variable bit rate, quality 1 (lowest) .. 9 (highest)\n"
           "      --profile P       lc (AAC-LC), he (HE-AAC), hev2 (HE-AAC v2)\n"
           "  -c, --cutoff HZ       bandwidth: 0 automatic, 1 none, or 1000..48000 Hz\n"
           "      --mpeg 2|4        MPEG version signalled in ADTS (default 4)\n"
           "      --adts | --raw    frame format (default ADTS)\n"
           "  -v, --verbose         print the library's messages and the effective settings\n"
           "      --quiet           no progress line and no summary\n"
           "  -h, --help            this text\n"
           "Exit status: 0 success, 1 encoding failure, 2 usage or input error.\n";
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = "option " + a + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        auto intValue = [&](const char* what, int& out) {
            const char* v = value(what);
            if (v == nullptr) return false;
            if (!parseInt(v, out)) {
                error = "option " + a + ": not a number: " + v;
                return false;
            }
            return true;
        };
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "-o" || a == "--output") {
            const char* v = value("a file name");
            if (!v) return false;
            o.output = v;
        } else if (a == "-p" || a == "--preset") {
            const char* v = value("a preset name");
            if (!v) return false;
            o.preset = v;
        } else if (a == "-b" || a == "--bitrate") {
            if (!intValue("a bit rate in kbit/s", o.bitrateKbps)) return false;
        } else if (a == "-q" || a == "--quality") {
            if (!intValue("a quality 1..9", o.vbrQuality)) return false;
            if (o.vbrQuality < 1 || o.vbrQuality > 9) {
                error = "quality must be 1..9";
                return false;
            }
        } else if (a == "--profile") {
            const char* v = value("lc, he or hev2");
            if (!v) return false;
            o.profile = v;
            if (o.profile != "lc" && o.profile != "he" && o.profile != "hev2") {
                error = "unknown profile: " + o.profile + " (lc, he, hev2)";
                return false;
            }
        } else if (a == "-c" || a == "--cutoff") {
            if (!intValue("a frequency in Hz", o.cutoffHz)) return false;
        } else if (a == "--mpeg") {
            if (!intValue("2 or 4", o.mpegVersion)) return false;
            if (o.mpegVersion != 2 && o.mpegVersion != 4) {
                error = "--mpeg takes 2 or 4";
                return false;
            }
        } else if (a == "--adts") {
            o.header = 1;
        } else if (a == "--raw") {
            o.header = 0;
        } else if (a == "-v" || a == "--verbose") {
            o.verbose = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option: " + a;
            return false;
        } else {
            o.inputs.push_back(a);
        }
    }
    if (o.help) return true;
    if (o.inputs.empty()) {
        error = "no input file";
        return false;
    }
    if (o.output.empty()) {
        error = "no output file (-o FILE, or -o - for stdout)";
        return false;
    }
    if (o.inputs.size() > 1) {
        error = "one input file per run";
        return false;
    }
    return true;
}

bool buildSettings(const Options& o, AacSettings& s, std::string& error) {
    int32_t preset = AAC_PRESET_DEFAULT;
    if (!o.preset.empty()) {
        bool found = false;
        for (const auto& p : kPresets)
            if (o.preset == p.name) {
                preset = p.value;
                found = true;
            }
        if (!found) {
            error = "unknown preset: " + o.preset + " (default, psp, ipod, 3gpp, 3gpp2, isma)";
            return false;
        }
    }
    aacOutAudioDefaults(&s, preset);
    if (o.bitrateKbps != 0) {
        int index = 0;
        for (int i = 0; i < 31; ++i)
            if (kBitratesBps[i] == o.bitrateKbps * 1000) index = i + 1;
        if (index == 0) {
            error = "bit rate " + std::to_string(o.bitrateKbps) +
                    " kbit/s is not offered; choose one of 6 7 8 10 12 14 16 20 24 28 32 40 48 56 64 80 "
                    "96 112 128 160 192 224 256 320 384 448 512 640 768 896 1024";
            return false;
        }
        s.bitrateIndex = index;
        s.bitrateType = 0;
    }
    if (o.vbrQuality != 0) s.bitrateType = o.vbrQuality;
    if (o.profile == "lc") s.heAacType = 0;
    if (o.profile == "he") s.heAacType = 1;
    if (o.profile == "hev2") s.heAacType = 2;
    if (o.cutoffHz >= 0) s.cutOffFrequency = o.cutoffHz;
    if (o.mpegVersion == 2) s.mpegVersion = 6;
    if (o.mpegVersion == 4) s.mpegVersion = 7;
    // A file needs framing: ADTS unless raw blocks are asked for.
    s.headerType = o.header == 0 ? 0 : 1;
    return true;
}

}  // namespace aacout::cli
