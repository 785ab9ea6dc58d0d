// Parsing of the command line into options and the library's settings record.
// One table of options drives the parser and the help text.
#include "aacout/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "aacout/resampler.h"
#include "common/rates.h"

namespace aacout::cli {
namespace {

// Accepts only text that strtol consumes to its end, so "12" passes while "12x" and "" fail. The
// limit of one billion either way fits an int, which makes the cast below lossless. On failure
// value keeps what it had.
bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and leaves errno alone on success, so a leftover
    // error from an earlier call would reject a good number without this reset.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < -1000000000L || v > 1000000000L) return false;
    value = static_cast<int>(v);
    return true;
}

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 names pass through
// unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Returns the extension in lower case with its dot, "Music/Song.M4A" giving ".m4a", or "" when the
// file name has none.
std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory ("v1.2/song"), and a dot right after the
    // slash starts a hidden file. Without a slash, npos + 1 wraps to 0, so the same last test also
    // covers a bare ".raw".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return "";
    return lower(path.substr(dot));
}

// Automatic shares the ADTS extension through the default case, in step with resolveFormat, which
// also ends at ADTS when nothing else decides.
const char* extensionFor(OutputFormat format) {
    switch (format) {
        case OutputFormat::M4a:
            return ".m4a";
        case OutputFormat::Raw:
            return ".raw";
        default:
            return ".aac";
    }
}

// What the parser keeps besides the options: which format options were given,
// how often -o was given.
struct ParseState {
    // Runs parallel to formats: setFormat appends to both together, so entry i here is the
    // spelling that asked for formats[i].
    std::vector<std::string> formatSpellings;  // each format option as given
    std::vector<OutputFormat> formats;
    int outputs = 0;
    bool rawDetails = false;  // --raw-channels or --raw-format given
    bool quality = false;
    bool bitrate = false;
    // The key is the address of the option's entry in optionTable(), so the long, short and alias
    // spellings of one option count as the same option.
    std::vector<std::pair<const void*, std::string>> given;  // options with a value, as first given
};

using Handler = bool (*)(Options&, ParseState&, const std::string& value, std::string& error);

// One entry of the option table. parseOptions looks it up by name, uses argument to decide whether
// a value must follow, and then calls handle, which stores the result in Options or returns false
// with a message.
struct OptionSpec {
    char shortName;        // 0 = none
    const char* longName;  // without "--"
    const char* argument;  // nullptr = a flag
    const char* help;      // nullptr = not listed (a spelling of another option)
    const char* group;
    Handler handle;
};

// Asking for the same format again is accepted, as in "--adts -f adts"; a different one is refused
// with both spellings in the message. Every entry in p.formats therefore equals o.format.
bool setFormat(Options& o, ParseState& p, OutputFormat f, const std::string& spelling, std::string& error) {
    for (size_t i = 0; i < p.formats.size(); ++i)
        if (p.formats[i] != f) {
            error = "conflicting output formats: " + p.formatSpellings[i] + " and " + spelling;
            return false;
        }
    p.formats.push_back(f);
    p.formatSpellings.push_back(spelling);
    o.format = f;
    return true;
}

// Leaves f unset when the name is unknown, so a caller may read it only after a true result.
bool formatByName(const std::string& name, OutputFormat& f) {
    const std::string n = lower(name);
    if (n == "adts" || n == "aac")
        f = OutputFormat::Adts;
    else if (n == "raw")
        f = OutputFormat::Raw;
    else if (n == "m4a" || n == "mp4")
        f = OutputFormat::M4a;
    else
        return false;
    return true;
}

// The numbers are those of AacSettings::heAacType: 0 for AAC-LC, 1 for HE-AAC, 2 for HE-AAC v2.
// buildSettings copies them unchanged and takes a negative value as "no profile given".
bool profileByName(const std::string& name, int& type) {
    const std::string p = lower(name);
    if (p == "lc" || p == "aac-lc" || p == "aac_lc")
        type = 0;
    else if (p == "he" || p == "he-aac" || p == "hev1" || p == "he-aac-v1" || p == "aac_he")
        type = 1;
    else if (p == "hev2" || p == "he-aac-v2" || p == "he2" || p == "aac_he_v2")
        type = 2;
    else
        return false;
    return true;
}

// Both bounds are inclusive. A number that parses but lies outside them has already been written
// to out when this returns false, so out is meaningful only after success.
bool intIn(const std::string& v, int lo, int hi, int& out, const std::string& what, std::string& error) {
    if (!parseInt(v, out) || out < lo || out > hi) {
        error = what + " must be " + std::to_string(lo) + ".." + std::to_string(hi) + " (got '" + v + "')";
        return false;
    }
    return true;
}

// "N" or "N/M" with positive numbers.
bool numberPair(const std::string& v) {
    const size_t slash = v.find('/');
    int a = 0, b = 0;
    if (slash == std::string::npos) return parseInt(v, a) && a > 0;
    // The second half is everything after the first slash, so "3/12" passes, while "3/" fails on
    // an empty number and "3/12/1" fails because "12/1" is not one. M is not compared with N.
    return parseInt(v.substr(0, slash), a) && a > 0 && parseInt(v.substr(slash + 1), b) && b > 0;
}

// --tag NAME:VALUE (or NAME=VALUE): the tag names of Vorbis comments, ID3 and
// the other encoders' options, onto the fields M4A output carries.
bool genericTag(Options& o, const std::string& v, std::string& error) {
    // Splits at the first separator of either kind, so the value may hold more of them:
    // "comment:a=b:c" stores "a=b:c". An empty name is refused; an empty value is accepted for the
    // text fields.
    const size_t sep = v.find_first_of(":=");
    if (sep == std::string::npos || sep == 0) {
        error = "--tag takes NAME:VALUE, e.g. --tag title:Song (got '" + v + "')";
        return false;
    }
    std::string name;
    // Dropping case, underscores, spaces and hyphens makes "Album Artist", "ALBUM_ARTIST" and
    // "album-artist" all compare as "albumartist", so the names below must be written in that
    // reduced form.
    for (char c : lower(v.substr(0, sep)))
        if (c != '_' && c != ' ' && c != '-') name += c;
    const std::string value = v.substr(sep + 1);
    std::string* field = nullptr;
    if (name == "title" || name == "name" || name == "tit2")
        field = &o.tags.title;
    else if (name == "artist" || name == "tpe1")
        field = &o.tags.artist;
    else if (name == "album" || name == "talb")
        field = &o.tags.album;
    else if (name == "albumartist" || name == "band" || name == "tpe2")
        field = &o.tags.albumArtist;
    else if (name == "composer" || name == "writer" || name == "tcom")
        field = &o.tags.composer;
    else if (name == "date" || name == "year" || name == "day")
        field = &o.tags.date;
    else if (name == "comment" || name == "description")
        field = &o.tags.comment;
    else if (name == "genre" || name == "tcon")
        field = &o.tags.genre;
    // Text fields are simply overwritten. Since parseOptions lets --tag repeat, the last value
    // given for a field is the one that stays.
    if (field != nullptr) {
        *field = value;
        return true;
    }
    // Track and disc are kept as text like the other tags but must pass numberPair first, the same
    // rule that --track and --disc apply.
    if (name == "track" || name == "tracknumber" || name == "disc" || name == "discnumber" || name == "disk") {
        if (!numberPair(value)) {
            error = "--tag " + name + " takes N or N/M (got '" + value + "')";
            return false;
        }
        (name.rfind("track", 0) == 0 ? o.tags.track : o.tags.disc) = value;
        return true;
    }
    if (name == "lyrics" || name == "unsyncedlyrics")
        error = "--tag " + name + ": aacout's M4A output carries no lyrics";
    else
        error =
            "--tag knows title, artist, album, albumartist, composer, date, comment, genre, track and disc "
            "(got '" +
            v.substr(0, sep) + "'); M4A output carries no other tags";
    // Reached only for a name that matched no field; one of the two messages above is set by then.
    return false;
}

// Options of other encoders, with what aacout does instead.
struct ForeignOption {
    // Compared with the long spelling as typed, after the lookup in optionTable() has failed. An
    // entry named like a real option would never be reached.
    const char* name;  // without "--"
    const char* why;
};
// Turns a generic "unknown option" into an explanation. These options still stop the program,
// unlike --moov-before-mdat, which is in the real table because ignoring it is correct.
constexpr ForeignOption kForeignOptions[] = {
    {"gapless-mode",
     "aacout's M4A output always carries both gapless forms, an edit list (AAC-LC) and an iTunSMPB "
     "tag; there is no mode to choose"},
    {"crc", "aacout writes ADTS headers without CRC (protection_absent 1); decoders do not need one"},
    {"adts-crc", "aacout writes ADTS headers without CRC (protection_absent 1); decoders do not need one"},
    {"long-tag",
     "M4A output carries the tags of --tag NAME:VALUE only (title, artist, album, albumartist, "
     "composer, date, comment, genre, track, disc)"},
    {"lyrics", "aacout's M4A output carries no lyrics"},
    {"tag-from-file", "aacout's M4A output carries no lyrics or text from files; give tags with --tag NAME:VALUE"},
};

// Builds a handler that copies the value into one member of o.tags and cannot fail. The lambda
// captures nothing, which is what lets it convert to the plain function pointer Handler.
#define TEXT_TAG(field)                                             \
  [](Options& o, ParseState&, const std::string& v, std::string&) { \
  o.tags.field = v;                                                 \
  return true;                                                      \
  }

// The table is built on the first call and then stays put, so pointers to its entries remain valid
// for the whole run; ParseState::given relies on that. Entries of one group must stay together,
// because usageText prints a heading whenever the group changes, and an entry without help must
// follow the one whose help it shares.
const std::vector<OptionSpec>& optionTable() {
    static const std::vector<OptionSpec> kTable = {
        // Encoding
        {'b', "bitrate", "RATE",
         "constant bit rate in kbit/s: 128, 128k or 128000 (the nearest rate of the table is used); "
         "without -b the rate suits the profile and the channel count",
         "Encoding",
         [](Options& o, ParseState& p, const std::string& v, std::string& error) {
             // The unit is settled before the range check: 128000 becomes 128 and passes, while a
             // plain 2000 is read as bit/s, becomes 2 and is refused as below 6.
             const double kbps = parseBitrateKbps(v);
             if (kbps < 0) {
                 error = "not a bit rate: '" + v + "' (kbit/s, e.g. 128 or 128k)";
                 return false;
             }
             if (kbps < 6 || kbps > 1024) {
                 error = "bit rate " + v + " is outside 6..1024 kbit/s";
                 return false;
             }
             // The rate as asked is kept beside the table rate, since rounding to the table loses
             // it. Only bitrateKbps goes into the settings record.
             o.requestedKbps = kbps;
             o.bitrateKbps = nearestTableKbps(kbps);
             p.bitrate = true;
             return true;
         }},
        {'q', "quality", "N", "variable bit rate, quality 1 (lowest) .. 9 (highest); AAC-LC only", "Encoding",
         [](Options& o, ParseState& p, const std::string& v, std::string& error) {
             // Only notes that -q was given. The conflicts with -b and with an HE profile are
             // judged after the whole command line is read, so the order of the options does not
             // matter.
             p.quality = true;
             return intIn(v, 1, 9, o.vbrQuality, "the quality", error);
         }},
        {0, "profile", "P", "lc (AAC-LC), he (HE-AAC: SBR), hev2 (HE-AAC v2: SBR and parametric stereo)",
         "Encoding",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             if (profileByName(v, o.heAacType)) return true;
             error = "unknown profile: " + v + " (lc, he, hev2)";
             return false;
         }},
        {0, "fallback", nullptr,
         "when the input cannot take the profile at the bit rate, fall back to what the library offers "
         "instead of stopping",
         "Encoding",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.fallback = true;
             return true;
         }},
        {'p', "preset", "NAME", "settings from a preset of the library (see below)", "Encoding",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             // Stored in lower case because buildSettings compares it exactly with the names in
             // presets().
             o.preset = lower(v);
             for (const auto& p : presets())
                 if (o.preset == p.name) return true;
             error = "unknown preset: " + o.preset + " (default, psp, ipod, 3gpp, 3gpp2, isma)";
             return false;
         }},
        {'c', "cutoff", "HZ", "bandwidth: 0 automatic, 1 none (Nyquist), or 1000..48000 Hz", "Encoding",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             // 0 and 1 are special values rather than frequencies, so 2..999 has to be refused
             // separately from negative numbers.
             if (!parseInt(v, o.cutoffHz) || o.cutoffHz < 0 || (o.cutoffHz > 1 && o.cutoffHz < 1000) ||
                 o.cutoffHz > 48000) {
                 error = "cut-off must be 0 (automatic), 1 (none) or 1000..48000 Hz";
                 return false;
             }
             return true;
         }},
        {0, "mpeg", "2|4", "MPEG version signalled in the ADTS header (default 4)", "Encoding",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             // Keeps the plain 2 or 4 of the command line; buildSettings translates it into the
             // library's own code.
             if (!parseInt(v, o.mpegVersion) || (o.mpegVersion != 2 && o.mpegVersion != 4)) {
                 error = "--mpeg takes 2 or 4";
                 return false;
             }
             return true;
         }},
        {0, "list-rates", nullptr, "print the bit rates each profile accepts per channel count and rate", "Encoding",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.listRates = true;
             return true;
         }},
        // Output
        {'o', "output", "PATH", "output file, '-' for stdout, or a directory for the outputs (created)", "Output",
         [](Options& o, ParseState& p, const std::string& v, std::string& error) {
             // Counted here because parseOptions exempts this option from its general check for
             // repeats, which lets the message quote both names.
             if (++p.outputs > 1) {
                 error = "-o given twice ('" + o.output + "' and '" + v + "')";
                 return false;
             }
             // An empty o.output means "no -o given" to the rest of the code, so accepting an
             // empty name would silently write beside the input instead.
             if (v.empty()) {
                 error = "-o needs a name";
                 return false;
             }
             o.output = v;
             return true;
         }},
        {'f', "format", "F",
         "adts, raw (bare raw_data_block()s) or m4a; default: from the output's extension "
         "(.m4a/.mp4/.m4b M4A, .raw raw, else ADTS)",
         "Output",
         [](Options& o, ParseState& p, const std::string& v, std::string& error) {
             OutputFormat f;
             if (!formatByName(v, f)) {
                 error = "unknown output format: " + v + " (adts, raw, m4a)";
                 return false;
             }
             // The spelling includes the value, so a conflict reads "conflicting output formats:
             // --m4a and -f raw".
             return setFormat(o, p, f, "-f " + v, error);
         }},
        {0, "adts", nullptr, "the same as -f adts", "Output",
         [](Options& o, ParseState& p, const std::string&, std::string& e) {
             return setFormat(o, p, OutputFormat::Adts, "--adts", e);
         }},
        {0, "m4a", nullptr, "the same as -f m4a", "Output",
         [](Options& o, ParseState& p, const std::string&, std::string& e) {
             return setFormat(o, p, OutputFormat::M4a, "--m4a", e);
         }},
        {0, "raw", nullptr, "the same as -f raw", "Output",
         [](Options& o, ParseState& p, const std::string&, std::string& e) {
             return setFormat(o, p, OutputFormat::Raw, "--raw", e);
         }},
        {'n', "no-overwrite", nullptr, "keep existing files: an output that exists is an error (default: replaced, "
         "with a note)", "Output",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.noOverwrite = true;
             return true;
         }},
        {0, "moov-before-mdat", nullptr, "accepted for other encoders' scripts: aacout's M4A files always have the "
         "moov box first", "Output",
         [](Options&, ParseState&, const std::string&, std::string&) { return true; }},
        {'j', "jobs", "N", "files encoded at once in a batch (default: one per processor core)", "Output",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             return intIn(v, 1, 256, o.jobs, "-j", error);
         }},
        // Tags
        {0, "title", "T", "M4A tags; they replace the input's own", "Tags (M4A)", TEXT_TAG(title)},
        {0, "artist", "A", nullptr, "Tags (M4A)", TEXT_TAG(artist)},
        {0, "album", "A", nullptr, "Tags (M4A)", TEXT_TAG(album)},
        {0, "album-artist", "A", nullptr, "Tags (M4A)", TEXT_TAG(albumArtist)},
        {0, "composer", "C", nullptr, "Tags (M4A)", TEXT_TAG(composer)},
        {0, "date", "D", nullptr, "Tags (M4A)", TEXT_TAG(date)},
        {0, "comment", "C", nullptr, "Tags (M4A)", TEXT_TAG(comment)},
        {0, "genre", "G", nullptr, "Tags (M4A)", TEXT_TAG(genre)},
        {0, "track", "N[/M]", nullptr, "Tags (M4A)",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             if (!numberPair(v)) {
                 error = "--track takes N or N/M (got '" + v + "')";
                 return false;
             }
             o.tags.track = v;
             return true;
         }},
        {0, "disc", "N[/M]", nullptr, "Tags (M4A)",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             if (!numberPair(v)) {
                 error = "--disc takes N or N/M (got '" + v + "')";
                 return false;
             }
             o.tags.disc = v;
             return true;
         }},
        {0, "cover", "FILE", "cover art from a JPEG or PNG file (else the input's own picture)", "Tags (M4A)",
         [](Options& o, ParseState&, const std::string& v, std::string&) {
             o.coverPath = v;
             return true;
         }},
        {0, "tag", "NAME:VALUE",
         "any of the tags above by name: title, artist, album, albumartist, composer, date, comment, genre, "
         "track, disc (repeatable)",
         "Tags (M4A)",
         [](Options& o, ParseState&, const std::string& v, std::string& error) { return genericTag(o, v, error); }},
        // Input
        {0, "raw-rate", "HZ", "the input is headerless PCM at this sample rate", "Input",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             // This is the option that switches the input to raw; --raw-channels and --raw-format
             // only describe it, and parseOptions refuses them when no rate is given.
             o.input.raw = true;
             return intIn(v, 1000, 768000, o.input.rawRate, "--raw-rate", error);
         }},
        {0, "raw-channels", "N", "channels of raw input (default 2)", "Input",
         [](Options& o, ParseState& p, const std::string& v, std::string& error) {
             // Recorded apart from the value so that parseOptions can tell "given without
             // --raw-rate" from "not given".
             p.rawDetails = true;
             return intIn(v, 1, 64, o.input.rawChannels, "--raw-channels", error);
         }},
        {0, "raw-format", "F",
         "sample format of raw input: u8, s16le (default), s24le, s32le, f32le, f64le, or big-endian s16be, "
         "s24be, s32be, f32be, f64be (also spelled S16L, s16, s16b, s16_be, float)",
         "Input",
         [](Options& o, ParseState& p, const std::string& v, std::string& error) {
             p.rawDetails = true;
             // The name is lowered first, which is how a spelling such as S16L is matched;
             // SampleFormat::None is the reader's answer for a name it does not know.
             o.input.rawFormat = sampleFormatFromName(lower(v));
             if (o.input.rawFormat != SampleFormat::None) return true;
             error = "unknown raw sample format: " + v +
                     " (u8, s16le, s24le, s32le, f32le, f64le, s16be, s24be, s32be, f32be, f64be)";
             return false;
         }},
        {0, "ignore-length", nullptr, "read WAV data to the end of the input, whatever its size says "
         "(also --ignorelength)", "Input",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.input.ignoreLength = true;
             return true;
         }},
        {0, "ignore-mask", nullptr, "ignore the WAV channel mask: take the channels as L R C LFE Ls Rs", "Input",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.ignoreChannelMask = true;
             return true;
         }},
        {0, "resample", "HZ",
         "resample to this rate (without it, a rate AAC does not take is resampled to the nearest accepted "
         "rate, and rates above 96 kHz to 44.1 or 48 kHz)",
         "Input",
         [](Options& o, ParseState&, const std::string& v, std::string& error) {
             // Only rates that AAC itself takes are allowed as a target. Zero in resampleRate
             // means "not given", which the later check against --no-resample depends on.
             if (parseInt(v, o.resampleRate) && isAacRate(o.resampleRate)) return true;
             error = "--resample takes one of " + std::string(aacRatesText());
             return false;
         }},
        {0, "no-resample", nullptr, "refuse input at a rate AAC does not take", "Input",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.noResample = true;
             return true;
         }},
        // Program
        {'v', "verbose", nullptr, "print the library's messages and the effective settings", "Program",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.verbose = true;
             return true;
         }},
        {'s', "silent", nullptr, "no progress line, no notes and no summary (warnings and errors remain)",
         "Program",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.quiet = true;
             return true;
         }},
        {0, "quiet", nullptr, "the same as -s", "Program",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.quiet = true;
             return true;
         }},
        {'h', "help", nullptr, "this text", "Program",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.help = true;
             return true;
         }},
        {'V', "version", nullptr, "the program's version", "Program",
         [](Options& o, ParseState&, const std::string&, std::string&) {
             o.version = true;
             return true;
         }},
    };
    return kTable;
}

#undef TEXT_TAG

// Takes the name without its dashes. Aliases are mapped to our names before the search, while the
// caller keeps the spelling as typed for its messages.
const OptionSpec* findLong(const std::string& given) {
    // Other encoders' spellings of our options.
    std::string name = given;
    if (name == "ignorelength")
        name = "ignore-length";
    else if (name == "no-clobber")
        name = "no-overwrite";
    for (const auto& option : optionTable())
        if (name == option.longName) return &option;
    return nullptr;
}

// Options without a short name hold 0 there, so c must not be 0. parseOptions keeps to this by
// treating a lone "-" as an input before it looks at the second character.
const OptionSpec* findShort(char c) {
    for (const auto& option : optionTable())
        if (option.shortName == c) return &option;
    return nullptr;
}

// Wraps `text` to lines of at most `width` columns, each after `indent` spaces.
std::string wrap(const std::string& text, size_t indent, size_t width, size_t firstColumn) {
    std::string out;
    size_t column = firstColumn;
    size_t pos = 0;
    bool lineStart = true;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(pos, end - pos);
        // The 1 is the space before the word. At a line's start the test is skipped, since
        // breaking there would only add an empty line.
        if (!lineStart && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
        // Steps over the space. After the last word this lands one past the text's size, which
        // ends the loop.
        pos = end + 1;
    }
    return out + "\n";
}

}  // namespace

// Shared by the parser, the help text and buildSettings, so a preset added here is accepted and
// listed at once; the list inside the "unknown preset" message is written out by hand and needs
// the same change.
const std::vector<PresetEntry>& presets() {
    static const std::vector<PresetEntry> kPresets = {{"default", AAC_PRESET_DEFAULT}, {"psp", AAC_PRESET_PSP},
                                                      {"ipod", AAC_PRESET_IPOD},       {"3gpp", AAC_PRESET_3GPP},
                                                      {"3gpp2", AAC_PRESET_3GPP2},     {"isma", AAC_PRESET_ISMA}};
    return kPresets;
}

// The result is in bit/s; callers that print kbit/s divide it by 1000.
int32_t bitrateOfIndex(int32_t index) {
    return bitrateFromIndex(index);
}

// Indexes count from 1, which leaves 0 free for "not in the table". The match is exact, so the
// rate should come from nearestTableKbps; buildSettings reports a 0 as a rate that is not offered.
int32_t bitrateIndexOfKbps(int kbps) {
    for (int i = 0; i < BITRATE_COUNT; ++i)
        if (BitrateTable[i] == kbps * 1000) return i + 1;
    return 0;
}

int nearestTableKbps(double kbps) {
    int best = BitrateTable[0] / 1000;
    for (int32_t bps : BitrateTable) {
        const int k = bps / 1000;
        // The strict comparison lets the earlier table entry win a tie: if 128 stood before 160
        // with nothing between, 144 would give 128, and 145 would give 160.
        if (std::fabs(k - kbps) < std::fabs(best - kbps)) best = k;
    }
    return best;
}

std::string bitrateListText() {
    std::string s;
    for (int32_t bps : BitrateTable) s += (s.empty() ? "" : " ") + std::to_string(bps / 1000);
    return s;
}

// Returns kbit/s, or -1 for text that is not a positive finite rate. A suffix fixes the unit as
// kbit/s, so "128k" is 128 and "128000k" stays 128000; only a number without a suffix can be read
// as bit/s.
double parseBitrateKbps(const std::string& text) {
    std::string t = lower(text);
    for (const char* suffix : {"kbit/s", "kbps", "kb/s", "kbit", "k"}) {
        const size_t n = std::strlen(suffix);
        // Requiring more text than the suffix itself keeps a bare "k" or "kbps" from counting as a
        // number with a unit.
        if (t.size() > n && t.compare(t.size() - n, n, suffix) == 0) {
            t.resize(t.size() - n);
            if (t.empty()) return -1;
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            // Whatever is left in front of the suffix must be entirely a number, so "12x8k" gives
            // -1, and so does "128 kbps" because of the space.
            return *end == '\0' && std::isfinite(v) && v > 0 ? v : -1;
        }
    }
    // Allowing only digits and dots keeps out forms that strtod would accept, such as signs,
    // exponents, hexadecimal, "inf" and "nan". Something like "1.2.3" gets past this test and
    // fails below, where strtod stops early.
    if (t.empty() || t.find_first_not_of("0123456789.") != std::string::npos) return -1;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // From here a value up to and including 1024 is kbit/s and a larger one is bit/s, so 1024
    // stays 1024 while 1025 becomes 1.025.
    if (*end != '\0' || !std::isfinite(v) || v <= 0) return -1;
    // Plain numbers above the table are taken as bit/s (128000 = 128 kbit/s).
    return v > 1024 ? v / 1000.0 : v;
}

std::string usageText() {
    std::string text =
        "Usage: aacout [options] INPUT [-o OUTPUT]\n"
        "       aacout [options] INPUT... [-o DIRECTORY] [-j N]\n"
        "Encodes audio (WAV, RF64, AIFF, FLAC, ... through libsndfile; WAV, RF64 and raw PCM\n"
        "also from a pipe) of 1 to 6 channels to AAC: ADTS, raw frames or M4A.\n"
        "INPUT '-' reads stdin, OUTPUT '-' writes stdout. Without -o the output is named\n"
        "after the input (song.wav -> song.aac, or song.m4a with --m4a).\n";
    std::string group;
    for (const auto& option : optionTable()) {
        // A heading appears at each change of group, so the table's order is also the order of the
        // help.
        if (group != option.group) {
            group = option.group;
            text += "\n" + group + ":\n";
        }
        // Both forms are six characters wide, which lines up the long names whether or not an
        // option has a short one.
        std::string names = option.shortName ? std::string("  -") + option.shortName + ", " : std::string("      ");
        names += std::string("--") + option.longName;
        if (option.argument) names += std::string(" ") + option.argument;
        if (option.help == nullptr) {
            // Listed with the option before it (the tag options share one line of help).
            text += names + "\n";
            continue;
        }
        constexpr size_t kColumn = 26;
        // Names of 25 characters or more get a line of their own, so at least two spaces always
        // separate a name from its help. "  -b, --bitrate RATE" has 20 characters and is padded
        // with 6.
        if (names.size() + 1 >= kColumn) {
            text += names + "\n" + std::string(kColumn, ' ');
        } else {
            text += names + std::string(kColumn - names.size(), ' ');
        }
        text += wrap(option.help, kColumn, 92, kColumn);
    }
    text += "\nPresets (-p):\n";
    for (const auto& p : presets()) {
        AacSettings s;
        // The library fills the record and supplies the description, so the rates and profiles
        // printed for the presets are those an encode with that preset starts from.
        const char* description = aacOutAudioDefaults(&s, p.value);
        // snprintf cuts a line that does not fit instead of writing past the buffer, so a very
        // long description would lose its end.
        char line[160];
        if (p.value == AAC_PRESET_DEFAULT)
            std::snprintf(line, sizeof line, "  %-8s %s (the bit rate suits the input: 160 kbit/s for stereo)\n",
                          p.name, description ? description : "");
        else
            std::snprintf(line, sizeof line, "  %-8s %s (%d kbit/s%s)\n", p.name, description ? description : "",
                          bitrateOfIndex(s.bitrateIndex) / 1000,
                          s.heAacType == 1   ? ", HE-AAC"
                          : s.heAacType == 2 ? ", HE-AAC v2"
                                             : "");
        text += line;
    }
    text += "\nBit rates of the table (kbit/s): " + bitrateListText() +
            "\nAccepted sample rates: " + std::string(aacRatesText()) +
            ".\n"
            "Wider or floating-point samples are reduced to 16 bits with TPDF dither; clipped\n"
            "samples are counted. Ctrl-C or SIGTERM ends the current files cleanly (playable\n"
            "files); a second signal more than 250 ms later ends the program at once (one\n"
            "sooner repeats the first, as timeout(1) sends it).\n"
            "An output is kept when it was finished (also after truncated input or Ctrl-C: it\n"
            "holds every sample read); an output that could not be finished is removed.\n"
            "Without -o or a format the output is ADTS, which carries no tags: a warning names\n"
            "the input's tags it drops (M4A keeps them).\n"
            "Exit status: 0 success, 1 encoding or write failure (also a closed output pipe),\n"
            "2 usage or input error, 130/143 interrupted by SIGINT/SIGTERM.\n";
    return text;
}

// A trailing slash means a directory even if nothing exists there yet. Without it the path must
// already be a directory, or a link to one; a name that stat cannot find is taken as a file.
bool outputIsDirectory(const std::string& output) {
    if (output.empty() || output == "-") return false;
    if (output.back() == '/') return true;
    struct stat st {};
    return stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works in two stages. The loop resolves each argument to a table entry and runs its handler;
// afterwards come the checks that need the whole command line: conflicts between options, stdin,
// and the output names. On false, error holds the message and o may be partly filled.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    ParseState state;
    bool onlyInputs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" is stdin and therefore an input, not an option. After "--" everything is an
        // input, which allows file names that begin with a dash.
        if (onlyInputs || a == "-" || a.empty() || a[0] != '-') {
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyInputs = true;
            continue;
        }
        const OptionSpec* option = nullptr;
        std::string spelling, value;
        bool hasValue = false;
        if (a.rfind("--", 0) == 0) {
            // Without an "=" eq is npos and substr takes the whole argument. With one, only the
            // first counts, so "--title=a=b" sets "a=b", and "--title=" gives an empty value that
            // still counts as given.
            const size_t eq = a.find('=');
            spelling = a.substr(0, eq);
            option = findLong(spelling.substr(2));
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                hasValue = true;
            }
        } else {
            spelling = a.substr(0, 2);
            option = findShort(a[1]);
            // Anything after the letter is the value, so short flags cannot be combined: "-vs" is
            // refused because -v takes no value.
            if (option != nullptr && a.size() > 2) {
                // Tested ahead of the general "takes no value" message because "-V5" most likely
                // means a quality, which is -q here.
                if (option->shortName == 'V') {
                    error = "-V prints the version; for variable bit rate use -q 1..9 (got '" + a + "')";
                    return false;
                }
                if (option->argument == nullptr) {
                    error = "option " + spelling + " takes no value (in '" + a + "')";
                    return false;
                }
                value = a.substr(2);  // -b128
                hasValue = true;
            }
        }
        if (option == nullptr) {
            for (const ForeignOption& f : kForeignOptions)
                if (spelling == std::string("--") + f.name) {
                    error = spelling + ": " + f.why;
                    return false;
                }
            error = "unknown option: " + a;
            return false;
        }
        // The short form was dealt with above, so this catches "--version=5".
        if (option->shortName == 'V' && hasValue) {
            error = "-V prints the version; for variable bit rate use -q 1..9 (got '" + a + "')";
            return false;
        }
        if (option->argument != nullptr && !hasValue) {
            if (i + 1 >= argc) {
                error = "option " + spelling + " needs " + option->argument;
                return false;
            }
            // Takes the next argument whatever it looks like, which is what makes "-o -" work. It
            // also means that "-b -q" passes "-q" as the rate, and the handler then refuses it.
            value = argv[++i];
        } else if (option->argument == nullptr && hasValue) {
            error = "option " + spelling + " takes no value";
            return false;
        }
        // The two exceptions are --tag, which may repeat, and -o, whose handler counts for itself.
        // Flags are not recorded: repeating them is harmless, and setFormat watches the format
        // flags.
        if (option->argument != nullptr && std::string(option->longName) != "tag" &&
            std::string(option->longName) != "output") {
            // One value per option: a second one is a contradiction, not an override.
            for (const auto& [which, first] : state.given)
                if (which == option) {
                    error = spelling + " given twice ('" + first + "' and '" + value + "')";
                    return false;
                }
            state.given.emplace_back(option, value);
        }
        if (!option->handle(o, state, value, error)) {
            // Prefixes the option only when the message names no option yet: "-c 5" becomes "-c:
            // cut-off must be ...", while messages that already mention a "--" option stay as they
            // are.
            if (error.find(spelling) == std::string::npos && error.find("--") == std::string::npos)
                error = spelling + ": " + error;
            return false;
        }
    }
    // Someone who types "-V 5" for variable bit rate ends up with "5" as an input. This must come
    // before the early return below, or the version would be printed and the rest ignored.
    if (o.version && !o.inputs.empty()) {
        error = "-V prints the version and takes no input (got '" + o.inputs.front() +
                "'); for variable bit rate use -q 1..9";
        return false;
    }
    // These requests need no input, so the remaining checks are skipped. The caller has to test
    // the three flags before using the inputs or the output.
    if (o.help || o.version || o.listRates) return true;
    if (o.inputs.empty()) {
        error = "no input file";
        return false;
    }
    if (state.rawDetails && !o.input.raw) {
        error = "--raw-channels and --raw-format describe raw input: give its rate with --raw-rate";
        return false;
    }
    // Zero stands for "not given"; the default is filled in only for raw input.
    if (o.input.raw && o.input.rawChannels == 0) o.input.rawChannels = 2;
    if (o.resampleRate != 0 && o.noResample) {
        error = "--resample and --no-resample exclude each other";
        return false;
    }
    if (state.quality && state.bitrate) {
        error = "choose either a bit rate (-b) or a quality (-q)";
        return false;
    }
    // Looks only at a profile given explicitly. A preset that selects HE-AAC is not an error with
    // -q, because buildSettings then switches to AAC-LC.
    if (state.quality && o.heAacType > 0) {
        error = "HE-AAC codes constant bit rate only: use -b with --profile he/hev2, or -q with AAC-LC";
        return false;
    }
    if (state.quality && o.fallback) {
        // Harmless but meaningless: a quality is AAC-LC, which every input takes.
        o.fallback = false;
    }
    const bool toDirectory = outputIsDirectory(o.output);
    int stdinInputs = 0;
    for (const auto& in : o.inputs) stdinInputs += in == "-";
    // The comparison above adds 1 for each "-". Stdin has no name to derive an output from, so it
    // needs a file or stdout named by -o, and it cannot share the run with other inputs.
    if (stdinInputs > 0 && (o.inputs.size() > 1 || o.output.empty() || toDirectory)) {
        error = "stdin ('-') is one input alone; name its output with -o FILE (or -o - for stdout)";
        return false;
    }
    if (o.inputs.size() > 1 && !o.output.empty() && !toDirectory) {
        error =
            "several inputs: -o must name a directory (the outputs are named after the inputs; end the name "
            "with '/' to create it)";
        return false;
    }
    // From here o.output names a single file, so its extension can be held against the format.
    // Directories and stdout have no extension to check.
    if (!o.output.empty() && !toDirectory && o.output != "-") {
        bool otherAudio = false;
        const OutputFormat byName = formatOfExtension(o.output, otherAudio);
        if (otherAudio) {
            error = "the output " + o.output +
                    " is named for another format; aacout writes AAC (.aac, .m4a, .mp4, "
                    ".m4b, .raw)";
            return false;
        }
        // An unknown extension such as ".bin" yields Auto and is accepted with any format. The
        // message reads the last spelling, so o.format must be Auto on entry: setFormat, which
        // changes it, also adds the spelling.
        if (byName != OutputFormat::Auto && o.format != OutputFormat::Auto && byName != o.format) {
            error = "the output " + o.output + " is named for " + formatName(byName) + " but " +
                    state.formatSpellings.back() + " asks for " + formatName(o.format);
            return false;
        }
    }
    // Every output name once, and none the same as an input.
    std::set<std::string> outputs;
    const std::set<std::string> inputs(o.inputs.begin(), o.inputs.end());
    for (const auto& in : o.inputs) {
        const std::string out = outputPathFor(o, in);
        // Stdout is not a file, so it can neither collide with another output nor overwrite an
        // input.
        if (out == "-") continue;
        // Each output is compared with all inputs, not just its own. Encoding "song.aac" without
        // -o gives "song.aac" again and stops here before anything is written.
        if (inputs.count(out) != 0) {
            error = "the output " + out + " would overwrite an input";
            return false;
        }
        // insert reports false for a name already present: "a.wav" and "a.flac" both lead to
        // "a.aac". Listing the same input twice ends here too.
        if (!outputs.insert(out).second) {
            error = "two inputs would both be written to " + out +
                    " (rename one, or encode them into different "
                    "directories)";
            return false;
        }
    }
    return true;
}

// Auto covers two cases that only the flag tells apart: the extension of another audio format
// (true) and an unknown or absent one (false). The flag is set on every call, so the caller's
// earlier value does not matter.
OutputFormat formatOfExtension(const std::string& path, bool& otherAudioFormat) {
    const std::string ext = extensionOf(path);
    otherAudioFormat = false;
    if (ext == ".m4a" || ext == ".mp4" || ext == ".m4b") return OutputFormat::M4a;
    if (ext == ".aac" || ext == ".adts") return OutputFormat::Adts;
    if (ext == ".raw") return OutputFormat::Raw;
    for (const char* other : {".mp3", ".mp2", ".wav", ".flac", ".ogg", ".oga", ".opus", ".aif", ".aiff", ".wma", ".ac3",
                              ".caf", ".mka", ".webm"})
        if (ext == other) otherAudioFormat = true;
    return OutputFormat::Auto;
}

const char* formatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::M4a:
            return "M4A";
        case OutputFormat::Raw:
            return "raw frames";
        case OutputFormat::Adts:
            return "ADTS";
        default:
            return "automatic";
    }
}

// An explicit option wins, then the output's extension, then ADTS. For stdout, "-" has no
// extension, so without a format option the result is ADTS.
OutputFormat resolveFormat(const Options& o, const std::string& outputPath) {
    if (o.format != OutputFormat::Auto) return o.format;
    bool other = false;
    const OutputFormat f = formatOfExtension(outputPath, other);
    return f == OutputFormat::Auto ? OutputFormat::Adts : f;
}

// A file or "-" given with -o is returned as it is. Otherwise the name comes from the input:
// "in/song.wav" becomes "in/song.aac" beside the input, or "out/song.aac" with "-o out" when that
// is a directory.
std::string outputPathFor(const Options& o, const std::string& input) {
    if (!o.output.empty() && !outputIsDirectory(o.output)) return o.output;
    std::string base = input;
    const size_t slash = base.find_last_of('/');
    // Only an output directory replaces the input's own; without -o the path is kept so that the
    // output lands next to the input.
    if (!o.output.empty()) base = base.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = base.find_last_of('.');
    const size_t baseSlash = base.find_last_of('/');
    // Cuts just the last extension, so "a.b.wav" keeps "a.b". A dot in a directory name is left
    // alone, as is one that starts a hidden file after a slash.
    if (dot != std::string::npos && (baseSlash == std::string::npos || dot > baseSlash + 1)) base.resize(dot);
    // There is no output name to take a format from at this point, so Auto means ADTS, the same
    // answer resolveFormat gives.
    const OutputFormat format = o.format == OutputFormat::Auto ? OutputFormat::Adts : o.format;
    base += extensionFor(format);
    if (o.output.empty()) return base;
    return o.output.back() == '/' ? o.output + base : o.output + "/" + base;
}

// Starts from the preset and then lays the options over it, so every setting not given on the
// command line keeps the preset's value. On false, s may be untouched or partly filled and must
// not be used.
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
    // Fills the whole record, so it has to come before the overrides below; called later it would
    // wipe them out.
    aacOutAudioDefaults(&s, preset);
    if (o.bitrateKbps != 0) {
        s.bitrateIndex = bitrateIndexOfKbps(o.bitrateKbps);
        if (s.bitrateIndex == 0) {
            error = "bit rate " + std::to_string(o.bitrateKbps) + " kbit/s is not offered";
            return false;
        }
        // Type 0 is constant bit rate. Setting it along with the index makes -b take effect
        // whatever type the preset chose.
        s.bitrateType = 0;
    }
    if (o.vbrQuality != 0) {
        // parseOptions refuses this pair already; repeating the test covers Options that were
        // filled in another way.
        if (o.bitrateKbps != 0) {
            error = "choose either a bit rate (-b) or a quality (-q)";
            return false;
        }
        s.bitrateType = o.vbrQuality;
        // The library's HE modes code constant bit rate only: a quality without
        // a profile means AAC-LC, whatever the preset says.
        if (o.heAacType < 0) s.heAacType = 0;
    }
    // Runs after the quality step, so an explicit profile has the last word. The test includes 0
    // because AAC-LC is a real choice that must be able to replace a preset's HE-AAC.
    if (o.heAacType >= 0) s.heAacType = o.heAacType;
    // 0 asks for the automatic cut-off and has to reach the library, so only a negative value can
    // mean "not given".
    if (o.cutoffHz >= 0) s.cutOffFrequency = o.cutoffHz;
    // The library's codes are 6 for MPEG-2 and 7 for MPEG-4, and describeSettings reads them back
    // the same way. Any other value leaves the preset's version in place.
    if (o.mpegVersion == 2) s.mpegVersion = 6;
    if (o.mpegVersion == 4) s.mpegVersion = 7;
    // ADTS frames carry their own header; raw frames and M4A samples do not.
    s.headerType = format == OutputFormat::Adts ? 1 : 0;
    return true;
}

// Describes the finished record rather than the options, so it shows what presets and rounding led
// to, for example "AAC-LC, VBR quality 5, 2 channels, 44100 Hz, cut-off automatic, MPEG-4 ADTS".
// The channel count must already be set in s; the sample rate comes from the caller.
std::string describeSettings(const AacSettings& s, int sampleRate, OutputFormat format) {
    std::string text = s.heAacType == 2 ? "HE-AAC v2" : s.heAacType == 1 ? "HE-AAC" : "AAC-LC";
    if (s.bitrateType == 0)
        text += ", " + std::to_string(bitrateOfIndex(s.bitrateIndex) / 1000) + " kbit/s CBR (index " +
                std::to_string(s.bitrateIndex) + ")";
    else
        text += ", VBR quality " + std::to_string(s.bitrateType);
    text += ", " + std::to_string(s.channels) + (s.channels == 1 ? " channel" : " channels");
    text += ", " + std::to_string(sampleRate) + " Hz";
    if (s.cutOffFrequency == 0)
        text += ", cut-off automatic";
    else if (s.cutOffFrequency == 1)
        text += ", no cut-off";
    else
        text += ", cut-off " + std::to_string(s.cutOffFrequency) + " Hz";
    // The MPEG version is named for ADTS alone, since it is the ADTS header that signals it; other
    // formats show just their name.
    if (format == OutputFormat::Adts)
        text += s.mpegVersion == 6 ? ", MPEG-2 ADTS" : ", MPEG-4 ADTS";
    else
        text += std::string(", ") + formatName(format);
    return text;
}

}  // namespace aacout::cli
