// Command-line options of the aacout encoder.
#pragma once
#include <string>
#include <vector>

#include "aacout.h"

namespace aacout::cli {

struct Options {
    std::vector<std::string> inputs;
    std::string output;          // "-" = stdout
    std::string preset;          // default, psp, ipod, 3gpp, 3gpp2, isma
    int bitrateKbps = 0;         // 0 = from the preset
    int vbrQuality = 0;          // 1..9, 0 = constant bit rate
    std::string profile;         // lc, he, hev2; empty = from the preset
    int cutoffHz = -1;           // -1 = from the preset (automatic)
    int mpegVersion = 0;         // 2 or 4; 0 = from the preset
    int header = -1;             // 1 ADTS, 0 raw, -1 = from the preset
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses argv; on error returns false with a message in `error`.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// Fills an AacSettings record from the options (preset, then overrides).
bool buildSettings(const Options& options, AacSettings& settings, std::string& error);

const char* usageText();

}  // namespace aacout::cli
