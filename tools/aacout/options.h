// Command-line options of the aacout encoder, the settings record built from
// them and the output names of a run. One table of options (options.cpp)
// drives both the parser and the help text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aacout.h"
#include "aacout/audio_source.h"
#include "aacout/tags.h"

namespace aacout::cli {

enum class OutputFormat {
    Auto,  // from the output name: .m4a/.mp4/.m4b M4A, .raw raw frames, else ADTS
    Adts,  // ADTS header on every frame
    Raw,   // bare raw_data_block()s, no header (needs the AudioSpecificConfig elsewhere)
    M4a,   // MPEG-4 file (ISO base media) with gapless edit list and tags
};

struct Options {
    std::vector<std::string> inputs;  // "-" = stdin
    std::string output;               // file, "-" = stdout, or a directory (batch); empty = derived
    std::string preset;               // a name of presets(); empty = "default"
    int bitrateKbps = 0;              // a table rate; 0 = chosen for the input (or the preset's)
    double requestedKbps = 0;         // what -b said, before rounding to the table
    int vbrQuality = 0;               // 1..9, 0 = constant bit rate
    int heAacType = -1;               // 0 LC, 1 HE, 2 HE v2; -1 = from the preset
    bool fallback = false;            // a profile the input cannot take falls back to one it can
    int cutoffHz = -1;                // 0 automatic, 1 none, else Hz; -1 = from the preset
    int mpegVersion = 0;              // 2 or 4; 0 = from the preset
    OutputFormat format = OutputFormat::Auto;
    InputOptions input;              // raw PCM, --ignore-length
    bool ignoreChannelMask = false;  // take the input channels in the library's order
    int resampleRate = 0;            // 0 = only when the input rate is not accepted
    bool noResample = false;         // refuse input at a rate AAC does not take
    Tags tags;                       // from the options; replace the input's tags
    std::string coverPath;           // --cover: a JPEG or PNG file for the M4A cover art
    int jobs = 0;                    // files encoded at once; 0 = one per core
    bool noOverwrite = false;        // -n: an existing output is an error
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool listRates = false;  // print the table of accepted bit rates and exit
};

struct PresetEntry {
    const char* name;
    int32_t value;
};
// The library's presets under their command-line names.
const std::vector<PresetEntry>& presets();

// Parses argv; on error returns false with a message in `error`. Checks the
// combination of options, inputs and output (one output file per input, or a
// directory; names that collide; formats that disagree with extensions).
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// Fills an AacSettings record from the options (preset, then overrides) for
// the given output format (Auto must be resolved first). The channel count is
// left for the caller to set from the input; a bit rate left to the program
// (bitrateKbps 0 and the default preset) is chosen by defaultBitrateKbps.
bool buildSettings(const Options& options, OutputFormat format, AacSettings& settings, std::string& error);

// The output format of `outputPath` under the options (never Auto).
OutputFormat resolveFormat(const Options& options, const std::string& outputPath);
// The format an output name's extension asks for (Auto for none or an unknown
// one); `known` is false for extensions of other audio formats (.mp3, .wav, ...).
OutputFormat formatOfExtension(const std::string& path, bool& otherAudioFormat);
const char* formatName(OutputFormat format);

// The output path for `input`: -o FILE as given, else the input's name with
// the format's extension, in the -o directory when one is named.
std::string outputPathFor(const Options& options, const std::string& input);

// True when -o names a directory (an existing one, or a name ending in '/').
bool outputIsDirectory(const std::string& output);

// One line describing a settings record ("AAC-LC, 160 kbit/s CBR, ...").
std::string describeSettings(const AacSettings& settings, int sampleRate, OutputFormat format);

// The bit rate in bit/s of a table index 1..31, else 0; the index of a rate
// in kbit/s, else 0; the table rate nearest to `kbps` (the lower on a tie).
int32_t bitrateOfIndex(int32_t index);
int32_t bitrateIndexOfKbps(int kbps);
int nearestTableKbps(double kbps);
// "6 7 8 10 ... 1024".
std::string bitrateListText();

// Parses a bit rate as users type it: "128", "128k", "128kbps", "128000",
// "96.5k". Returns kbit/s, or a negative value when the text is not a rate.
double parseBitrateKbps(const std::string& text);

std::string usageText();

}  // namespace aacout::cli
