// Parsing of the command line into options and the library's settings record.
#include "aacout/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aacout/resampler.h"

namespace aacout::cli {
namespace {

constexpr int32_t kBitratesBps[31] = {6000,   7000,   8000,   10000,  12000,  14000,  16000,  20000,
                                      24000,  28000,  32000,  40000,  48000,  56000,  64000,  80000,
                                      96000,  112000, 128000, 160000, 192000, 224000, 256000, 320000,
                                      384000, 448000, 512000, 640000, 768000, 896000, 1024000};

constexpr const char* kBitrateList =
    "6 7 8 10 12 14 16 20 24 28 32 40 48 56 64 80 96 112 128 160 192 224 256 320 384 448 512 640 768 896 1024";

bool parseInt(const char* text, int& value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || v < -1000000000L || v > 1000000000L) return false;
    value = static_cast<int>(v);
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return "";
    return lower(path.substr(dot));
}

const char* extensionFor(OutputFormat format) {
    switch (format) {
        case OutputFormat::M4a: return ".m4a";
        case OutputFormat::Raw: return ".raw";
        default: return ".aac";
    }
}

}  // namespace

const std::vector<PresetEntry>& presets() {
    static const std::vector<PresetEntry> kPresets = {
        {"default", AAC_PRESET_DEFAULT}, {"psp", AAC_PRESET_PSP},     {"ipod", AAC_PRESET_IPOD},
        {"3gpp", AAC_PRESET_3GPP},       {"3gpp2", AAC_PRESET_3GPP2}, {"isma", AAC_PRESET_ISMA}};
    return kPresets;
}

int32_t bitrateOfIndex(int32_t index) { return index >= 1 && index <= 31 ? kBitratesBps[index - 1] : 0; }

std::string usageText() {
    std::string presetLines;
    for (const auto& p : presets()) {
        AacSettings s;
        const char* description = aacOutAudioDefaults(&s, p.value);
        char line[160];
        std::snprintf(line, sizeof line, "                          %-8s %s (%d kbit/s%s)\n", p.name,
                      description ? description : "", bitrateOfIndex(s.bitrateIndex) / 1000,
                      s.heAacType == 1 ? ", HE-AAC" : s.heAacType == 2 ? ", HE-AAC v2" : "");
        presetLines += line;
    }
    return std::string(
               "Usage: aacout [options] INPUT [-o OUTPUT]\n"
               "       aacout [options] INPUT... [-o DIRECTORY]\n"
               "Encodes audio (WAV, RF64, AIFF, FLAC, ... through libsndfile; WAV, RF64 and raw PCM\n"
               "also from a pipe) of 1 to 6 channels to AAC: ADTS, raw frames or M4A.\n"
               "INPUT '-' reads stdin, OUTPUT '-' writes stdout. Without -o the output is named\n"
               "after the input (song.wav -> song.aac, or song.m4a with --m4a).\n"
               "\n"
               "Encoding:\n"
               "  -p, --preset NAME       settings from a preset of the library:\n") +
           presetLines +
           "  -b, --bitrate KBPS      constant bit rate in kbit/s (or bit/s): 6 7 8 10 12 14 16 20\n"
           "                          24 28 32 40 48 56 64 80 96 112 128 160 192 224 256 320 384\n"
           "                          448 512 640 768 896 1024\n"
           "  -q, --quality N         variable bit rate, quality 1 (lowest) .. 9 (highest); AAC-LC\n"
           "      --profile P         lc (AAC-LC), he (HE-AAC, SBR), hev2 (HE-AAC v2, SBR + PS)\n"
           "  -c, --cutoff HZ         bandwidth: 0 automatic, 1 none (Nyquist), or 1000..48000 Hz\n"
           "      --mpeg 2|4          MPEG version signalled in the ADTS header (default 4)\n"
           "\n"
           "Output:\n"
           "  -o, --output PATH       output file, '-' for stdout, or a directory for the outputs\n"
           "  -f, --format F          adts, raw (bare raw_data_block()s) or m4a; default: m4a for\n"
           "                          .m4a/.mp4/.m4b outputs, else adts\n"
           "      --adts, --m4a, --raw  the same as --format adts / m4a / raw\n"
           "      --title T, --artist A, --album A, --track N[/M], --date D, --comment C, --genre G\n"
           "                          M4A tags (replacing the input's own tags)\n"
           "\n"
           "Input:\n"
           "      --raw-rate HZ       the input is headerless PCM at this sample rate\n"
           "      --raw-channels N    channels of raw input (default 2)\n"
           "      --raw-format F      sample format of raw input: u8, s16le (default), s24le,\n"
           "                          s32le, f32le, f64le\n"
           "      --ignore-length     read WAV data to the end of the input, whatever its size says\n"
           "      --ignore-mask       ignore the WAV channel mask: take the channels as\n"
           "                          L R C LFE Ls Rs (mono .. 5.1)\n"
           "      --resample HZ       resample to this rate (input at a rate AAC does not take is\n"
           "                          resampled to the nearest accepted rate without this option)\n"
           "      --no-resample       refuse input at a rate AAC does not take\n"
           "\n"
           "  -v, --verbose           print the library's messages and the effective settings\n"
           "      --quiet             no progress line, no notes and no summary\n"
           "  -h, --help              this text\n"
           "      --version           the program's version\n"
           "\n"
           "Accepted sample rates: " +
           std::string(aacRatesText()) +
           ".\n"
           "Wider or floating-point samples are reduced to 16 bits with TPDF dither; clipped\n"
           "samples are counted. Ctrl-C ends the current file cleanly (a playable file).\n"
           "Exit status: 0 success, 1 encoding failure or interrupted, 2 usage or input error.\n";
}

bool outputIsDirectory(const std::string& output) {
    if (output.empty() || output == "-") return false;
    if (output.back() == '/') return true;
    struct stat st {};
    return stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    bool onlyInputs = false;
    bool rawDetails = false;  // --raw-channels or --raw-format given
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string inlineValue;
        bool hasInline = false;
        if (!onlyInputs && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            inlineValue = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasInline = true;
        }
        auto value = [&](const char* what) -> const char* {
            if (hasInline) return inlineValue.c_str();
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
        auto textValue = [&](const char* what, std::string& out) {
            const char* v = value(what);
            if (v == nullptr) return false;
            out = v;
            return true;
        };
        if (onlyInputs || a == "-" || a.empty() || a[0] != '-') {
            o.inputs.push_back(a);
        } else if (a == "--") {
            onlyInputs = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "-o" || a == "--output") {
            if (!textValue("a file or directory name", o.output)) return false;
        } else if (a == "-p" || a == "--preset") {
            if (!textValue("a preset name", o.preset)) return false;
            o.preset = lower(o.preset);
            bool known = false;
            for (const auto& p : presets()) known = known || o.preset == p.name;
            if (!known) {
                error = "unknown preset: " + o.preset + " (default, psp, ipod, 3gpp, 3gpp2, isma)";
                return false;
            }
        } else if (a == "-b" || a == "--bitrate") {
            if (!intValue("a bit rate in kbit/s", o.bitrateKbps)) return false;
            if (o.bitrateKbps > 1024 && o.bitrateKbps % 1000 == 0) o.bitrateKbps /= 1000;  // given in bit/s
            if (bitrateIndexOfKbps(o.bitrateKbps) == 0) {
                error = "bit rate " + std::to_string(o.bitrateKbps) + " kbit/s is not offered; choose one of " +
                        kBitrateList;
                return false;
            }
        } else if (a == "-q" || a == "--quality") {
            if (!intValue("a quality 1..9", o.vbrQuality)) return false;
            if (o.vbrQuality < 1 || o.vbrQuality > 9) {
                error = "quality must be 1..9";
                return false;
            }
        } else if (a == "--profile") {
            std::string p;
            if (!textValue("lc, he or hev2", p)) return false;
            p = lower(p);
            if (p == "lc" || p == "aac-lc") o.heAacType = 0;
            else if (p == "he" || p == "he-aac" || p == "hev1") o.heAacType = 1;
            else if (p == "hev2" || p == "he-aac-v2" || p == "he2") o.heAacType = 2;
            else {
                error = "unknown profile: " + p + " (lc, he, hev2)";
                return false;
            }
        } else if (a == "-c" || a == "--cutoff") {
            if (!intValue("a frequency in Hz", o.cutoffHz)) return false;
            if (o.cutoffHz < 0 || (o.cutoffHz > 1 && o.cutoffHz < 1000) || o.cutoffHz > 48000) {
                error = "cut-off must be 0 (automatic), 1 (none) or 1000..48000 Hz";
                return false;
            }
        } else if (a == "--mpeg") {
            if (!intValue("2 or 4", o.mpegVersion)) return false;
            if (o.mpegVersion != 2 && o.mpegVersion != 4) {
                error = "--mpeg takes 2 or 4";
                return false;
            }
        } else if (a == "-f" || a == "--format") {
            std::string f;
            if (!textValue("adts, raw or m4a", f)) return false;
            f = lower(f);
            if (f == "adts" || f == "aac") o.format = OutputFormat::Adts;
            else if (f == "raw") o.format = OutputFormat::Raw;
            else if (f == "m4a" || f == "mp4") o.format = OutputFormat::M4a;
            else {
                error = "unknown output format: " + f + " (adts, raw, m4a)";
                return false;
            }
        } else if (a == "--adts") {
            o.format = OutputFormat::Adts;
        } else if (a == "--m4a") {
            o.format = OutputFormat::M4a;
        } else if (a == "--raw") {
            o.format = OutputFormat::Raw;
        } else if (a == "--title") {
            if (!textValue("a text", o.tags.title)) return false;
        } else if (a == "--artist") {
            if (!textValue("a text", o.tags.artist)) return false;
        } else if (a == "--album") {
            if (!textValue("a text", o.tags.album)) return false;
        } else if (a == "--track") {
            if (!textValue("a track number", o.tags.track)) return false;
        } else if (a == "--date") {
            if (!textValue("a date", o.tags.date)) return false;
        } else if (a == "--comment") {
            if (!textValue("a text", o.tags.comment)) return false;
        } else if (a == "--genre") {
            if (!textValue("a text", o.tags.genre)) return false;
        } else if (a == "--raw-rate") {
            if (!intValue("a sample rate in Hz", o.input.rawRate)) return false;
            if (o.input.rawRate < 1000 || o.input.rawRate > 768000) {
                error = "--raw-rate must be 1000..768000 Hz";
                return false;
            }
            o.input.raw = true;
        } else if (a == "--raw-channels") {
            if (!intValue("a channel count", o.input.rawChannels)) return false;
            rawDetails = true;
            if (o.input.rawChannels < 1 || o.input.rawChannels > 64) {
                error = "--raw-channels must be 1..64";
                return false;
            }
        } else if (a == "--raw-format") {
            std::string f;
            if (!textValue("a sample format", f)) return false;
            rawDetails = true;
            o.input.rawFormat = sampleFormatFromName(lower(f));
            if (o.input.rawFormat == SampleFormat::None) {
                error = "unknown raw sample format: " + f + " (u8, s16le, s24le, s32le, f32le, f64le)";
                return false;
            }
        } else if (a == "--ignore-length") {
            o.input.ignoreLength = true;
        } else if (a == "--ignore-mask") {
            o.ignoreChannelMask = true;
        } else if (a == "--resample") {
            if (!intValue("a sample rate in Hz", o.resampleRate)) return false;
            if (!isAacRate(o.resampleRate)) {
                error = "--resample takes one of " + std::string(aacRatesText());
                return false;
            }
        } else if (a == "--no-resample") {
            o.noResample = true;
        } else if (a == "-v" || a == "--verbose") {
            o.verbose = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    if (o.help || o.version) return true;
    if (o.inputs.empty()) {
        error = "no input file";
        return false;
    }
    if (rawDetails && !o.input.raw) {
        error = "--raw-channels and --raw-format describe raw input: give its rate with --raw-rate";
        return false;
    }
    if (o.input.raw && o.input.rawChannels == 0) o.input.rawChannels = 2;
    if (o.resampleRate != 0 && o.noResample) {
        error = "--resample and --no-resample exclude each other";
        return false;
    }
    const bool toDirectory = outputIsDirectory(o.output);
    int stdinInputs = 0;
    for (const auto& in : o.inputs) stdinInputs += in == "-";
    if (stdinInputs > 0 && (o.inputs.size() > 1 || o.output.empty() || toDirectory)) {
        error = "stdin ('-') is one input alone; name its output with -o FILE (or -o - for stdout)";
        return false;
    }
    if (o.inputs.size() > 1 && !o.output.empty() && !toDirectory) {
        error = "several inputs: -o must name a directory (the outputs are named after the inputs)";
        return false;
    }
    for (const auto& in : o.inputs) {
        const std::string out = outputPathFor(o, in);
        if (out == in) {
            error = "the output " + out + " would overwrite its input";
            return false;
        }
    }
    return true;
}

OutputFormat resolveFormat(const Options& o, const std::string& outputPath) {
    if (o.format != OutputFormat::Auto) return o.format;
    const std::string ext = extensionOf(outputPath);
    if (ext == ".m4a" || ext == ".mp4" || ext == ".m4b") return OutputFormat::M4a;
    return OutputFormat::Adts;
}

std::string outputPathFor(const Options& o, const std::string& input) {
    if (!o.output.empty() && !outputIsDirectory(o.output)) return o.output;
    std::string base = input;
    const size_t slash = base.find_last_of('/');
    if (!o.output.empty()) base = base.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = base.find_last_of('.');
    const size_t baseSlash = base.find_last_of('/');
    if (dot != std::string::npos && (baseSlash == std::string::npos || dot > baseSlash + 1)) base.resize(dot);
    const OutputFormat format = o.format == OutputFormat::Auto ? OutputFormat::Adts : o.format;
    base += extensionFor(format);
    if (o.output.empty()) return base;
    return o.output.back() == '/' ? o.output + base : o.output + "/" + base;
}

int32_t bitrateIndexOfKbps(int kbps) {
    for (int i = 0; i < 31; ++i)
        if (kBitratesBps[i] == kbps * 1000) return i + 1;
    return 0;
}

bool buildSettings(const Options& o, OutputFormat format, AacSettings& s, std::string& error) {
    int32_t preset = AAC_PRESET_DEFAULT;
    if (!o.preset.empty()) {
        bool found = false;
        for (const auto& p : presets())
            if (o.preset == p.name) {
                preset = p.value;
                found = true;
            }
        if (!found) {
            error = "unknown preset: " + o.preset;
            return false;
        }
    }
    aacOutAudioDefaults(&s, preset);
    if (o.bitrateKbps != 0) {
        s.bitrateIndex = bitrateIndexOfKbps(o.bitrateKbps);
        if (s.bitrateIndex == 0) {
            error = "bit rate " + std::to_string(o.bitrateKbps) + " kbit/s is not offered";
            return false;
        }
        s.bitrateType = 0;
    }
    if (o.vbrQuality != 0) {
        if (o.bitrateKbps != 0) {
            error = "choose either a bit rate (-b) or a quality (-q)";
            return false;
        }
        s.bitrateType = o.vbrQuality;
        // The library's HE modes code constant bit rate only: a quality without
        // a profile means AAC-LC, whatever the preset says.
        if (o.heAacType < 0) s.heAacType = 0;
    }
    if (o.heAacType >= 0) s.heAacType = o.heAacType;
    if (o.cutoffHz >= 0) s.cutOffFrequency = o.cutoffHz;
    if (o.mpegVersion == 2) s.mpegVersion = 6;
    if (o.mpegVersion == 4) s.mpegVersion = 7;
    // ADTS frames carry their own header; raw frames and M4A samples do not.
    s.headerType = format == OutputFormat::Adts ? 1 : 0;
    return true;
}

std::string describeSettings(const AacSettings& s, int sampleRate) {
    std::string text = s.heAacType == 2 ? "HE-AAC v2" : s.heAacType == 1 ? "HE-AAC" : "AAC-LC";
    if (s.bitrateType == 0)
        text += ", " + std::to_string(bitrateOfIndex(s.bitrateIndex) / 1000) + " kbit/s CBR (index " +
                std::to_string(s.bitrateIndex) + ")";
    else
        text += ", VBR quality " + std::to_string(s.bitrateType);
    text += ", " + std::to_string(s.channels) + (s.channels == 1 ? " channel" : " channels");
    text += ", " + std::to_string(sampleRate) + " Hz";
    if (s.cutOffFrequency == 0) text += ", cut-off automatic";
    else if (s.cutOffFrequency == 1) text += ", no cut-off";
    else text += ", cut-off " + std::to_string(s.cutOffFrequency) + " Hz";
    text += s.mpegVersion == 6 ? ", MPEG-2" : ", MPEG-4";
    text += s.headerType ? ", ADTS" : ", raw frames";
    return text;
}

}  // namespace aacout::cli
