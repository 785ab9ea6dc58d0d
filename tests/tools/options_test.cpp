// Command-line parsing: every settings field reachable, output names of
// single and batch runs, and the combinations that are usage errors.
#include "aacout/options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tools/wav_fixture.h"

namespace aacout::test {
namespace {

using cli::OutputFormat;

// Builds the argument vector as main() would get it, with the program name in slot 0. The
// const_casts only satisfy argv's char* type. No null entry follows the last argument, so argc
// alone marks the end.
bool parse(std::initializer_list<const char*> args, cli::Options& o, std::string& error) {
    std::vector<char*> argv = {const_cast<char*>("aacout")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return cli::parseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

// Runs the whole path from arguments to encoder settings: parse, resolve the output format, then
// fill the settings. The default output name ends in .aac, so the header type comes out as ADTS
// unless the arguments or another name say otherwise. The checks are EXPECTs because a function
// that returns a value cannot use ASSERT; after a failure the caller still gets a settings struct.
AacSettings settingsFor(std::initializer_list<const char*> args, const std::string& output = "out.aac") {
    cli::Options o;
    std::string error;
    EXPECT_TRUE(parse(args, o, error)) << error;
    AacSettings s{};
    EXPECT_TRUE(cli::buildSettings(o, cli::resolveFormat(o, output), s, error)) << error;
    return s;
}

// Only the input is given, so the values come from the preset, except that headerType 1 also
// agrees with the helper's out.aac name.
TEST(OptionsTest, DefaultsComeFromTheDefaultPreset) {
    const AacSettings s = settingsFor({"in.wav"});
    EXPECT_EQ(s.bitrateIndex, 20);
    EXPECT_EQ(s.bitrateType, 0);
    EXPECT_EQ(s.heAacType, 0);
    EXPECT_EQ(s.mpegVersion, 7);
    EXPECT_EQ(s.headerType, 1);
    EXPECT_EQ(s.cutOffFrequency, 0);
}

TEST(OptionsTest, EveryFieldIsReachable) {
    // The bit rate is stored as a table index, not as a number: 64 means 64 kbit/s and lands on
    // index 15. MPEG-2 shows up as mpegVersion 6, against 7 in the defaults.
    const AacSettings s = settingsFor({"in.wav", "-b", "64", "--profile", "hev2", "-c", "15000", "--mpeg", "2"});
    EXPECT_EQ(s.bitrateIndex, 15);  // 64000
    EXPECT_EQ(s.heAacType, 2);
    EXPECT_EQ(s.cutOffFrequency, 15000);
    EXPECT_EQ(s.mpegVersion, 6);
    // Quality needs a call of its own, since it is refused next to -b and next to an HE profile.
    // This call also covers the --name=value spelling. A cut-off of 1 passes although 500 is
    // refused in the error table below, so the accepted values are not one plain range.
    const AacSettings v = settingsFor({"in.wav", "--quality=7", "--cutoff", "1"});
    EXPECT_EQ(v.bitrateType, 7);
    EXPECT_EQ(v.cutOffFrequency, 1);
    EXPECT_EQ(settingsFor({"in.wav", "-b", "128000"}).bitrateIndex, 19);  // bit/s accepted too
    EXPECT_EQ(settingsFor({"in.wav", "--profile", "he"}).heAacType, 1);
}

// Bit rates as users of other encoders type them, rounded to the table.
TEST(OptionsTest, BitrateSpellingsRoundToTheTable) {
    struct Case {
        const char* text;
        int tableKbps;
    };
    // A plain 128 is taken as kbit/s and a plain 128000 as bit/s. Other rates go to the nearest
    // table entry, and a tie goes down: 104 lies exactly between 96 and 112 and gives 96, while
    // 105 gives 112. Fractions are accepted, so 96.5k gives 96.
    for (const Case& c : {Case{"128", 128}, Case{"128k", 128}, Case{"128K", 128}, Case{"128kbps", 128},
                          Case{"128000", 128}, Case{"100", 96}, Case{"104", 96}, Case{"105", 112}, Case{"6", 6},
                          Case{"1024k", 1024}, Case{"96.5k", 96}, Case{"300", 320}}) {
        cli::Options o;
        std::string error;
        ASSERT_TRUE(parse({"in.wav", "--bitrate", c.text}, o, error)) << c.text << ": " << error;
        EXPECT_EQ(o.bitrateKbps, c.tableKbps) << c.text;
        cli::Options attached;
        // The short option must also take its value without a space, as in -b128k. The string has
        // a name because argv holds a pointer into it, which must stay valid through the parse.
        const std::string glued = std::string("-b") + c.text;
        ASSERT_TRUE(parse({"in.wav", glued.c_str()}, attached, error)) << glued << ": " << error;
        EXPECT_EQ(attached.bitrateKbps, c.tableKbps) << glued;
    }
}

TEST(OptionsTest, PresetsAndOverrides) {
    // The preset alone sets both the bit rate index and the HE profile; no other option is given
    // here.
    const AacSettings p = settingsFor({"in.wav", "-p", "3gpp"});
    EXPECT_EQ(p.bitrateIndex, 14);
    EXPECT_EQ(p.heAacType, 1);
    EXPECT_EQ(p.headerType, 1);  // a .aac file is ADTS whatever the preset says
    // A quality with an HE preset means AAC-LC (the HE modes are CBR only).
    EXPECT_EQ(settingsFor({"in.wav", "-p", "3gpp", "-q", "5"}).heAacType, 0);
    // Ties the command line's preset list to the library: each preset offered to the user must
    // have a value for which aacOutAudioDefaults returns settings, so an entry the library does
    // not know fails here under its name.
    for (const auto& preset : cli::presets()) {
        AacSettings s;
        EXPECT_NE(aacOutAudioDefaults(&s, preset.value), nullptr) << preset.name;
    }
    EXPECT_NE(cli::usageText().find("3GPP2, AAC audio"), std::string::npos);
}

TEST(OptionsTest, OutputFormatFromExtensionOrOption) {
    cli::Options o;
    std::string error;
    ASSERT_TRUE(parse({"in.wav"}, o, error));
    EXPECT_EQ(cli::resolveFormat(o, "x.m4a"), OutputFormat::M4a);
    // The extension is matched without regard to case.
    EXPECT_EQ(cli::resolveFormat(o, "x.MP4"), OutputFormat::M4a);
    EXPECT_EQ(cli::resolveFormat(o, "x.aac"), OutputFormat::Adts);
    // Standard output has no extension to go by, so it falls back to ADTS.
    EXPECT_EQ(cli::resolveFormat(o, "-"), OutputFormat::Adts);
    // An M4A file takes headerType 0, the same as raw output: the frames carry no ADTS headers
    // there.
    EXPECT_EQ(settingsFor({"in.wav"}, "x.m4a").headerType, 0);
    EXPECT_EQ(settingsFor({"in.wav", "--format", "raw"}).headerType, 0);
    cli::Options m;
    // An explicit format option wins over the ADTS fallback for standard output.
    ASSERT_TRUE(parse({"in.wav", "--m4a", "-o", "-"}, m, error));
    EXPECT_EQ(cli::resolveFormat(m, "-"), OutputFormat::M4a);
}

TEST(OptionsTest, OutputNames) {
    ScratchDir dir;
    cli::Options one;
    std::string error;
    // Without -o the output stays in the input's directory, and only the extension changes, to the
    // one of the chosen format.
    ASSERT_TRUE(parse({"music/song.flac"}, one, error)) << error;
    EXPECT_EQ(cli::outputPathFor(one, "music/song.flac"), "music/song.aac");
    cli::Options m4a;
    ASSERT_TRUE(parse({"song.wav", "--m4a"}, m4a, error)) << error;
    EXPECT_EQ(cli::outputPathFor(m4a, "song.wav"), "song.m4a");
    cli::Options batch;
    // With several inputs -o has to name a directory, so a real one is passed. Input directories
    // are dropped, just the last extension is replaced (y.v1.wav becomes y.v1.aac), and a name
    // without an extension gets one added.
    ASSERT_TRUE(parse({"a/x.wav", "b/y.v1.wav", "noext", "-o", dir.path().c_str()}, batch, error)) << error;
    EXPECT_EQ(cli::outputPathFor(batch, "a/x.wav"), dir.path() + "/x.aac");
    EXPECT_EQ(cli::outputPathFor(batch, "b/y.v1.wav"), dir.path() + "/y.v1.aac");
    EXPECT_EQ(cli::outputPathFor(batch, "noext"), dir.path() + "/noext.aac");
    cli::Options named;
    // For a single input, -o with a file name is used exactly as written, and its extension is
    // kept.
    ASSERT_TRUE(parse({"in.wav", "-o", "out.m4a"}, named, error)) << error;
    EXPECT_EQ(cli::outputPathFor(named, "in.wav"), "out.m4a");
}

TEST(OptionsTest, RawInput) {
    cli::Options o;
    std::string error;
    ASSERT_TRUE(
        parse({"-", "-o", "x.aac", "--raw-rate", "48000", "--raw-channels", "1", "--raw-format", "f32le"}, o, error))
        << error;
    // No separate switch asks for raw input; giving the --raw options is enough to set this flag.
    EXPECT_TRUE(o.input.raw);
    EXPECT_EQ(o.input.rawRate, 48000);
    EXPECT_EQ(o.input.rawChannels, 1);
    EXPECT_EQ(o.input.rawFormat, cli::SampleFormat::F32LE);
    cli::Options d;
    // The rate alone is enough for raw input. Channels and sample format then default to stereo
    // and s16le.
    ASSERT_TRUE(parse({"-", "-o", "x.aac", "--raw-rate", "44100"}, d, error)) << error;
    EXPECT_EQ(d.input.rawChannels, 2);
    EXPECT_EQ(d.input.rawFormat, cli::SampleFormat::S16LE);
}

// One refused command line. The args leave out the program name, and expectInMessage is a fragment
// that must occur in the error, so messages can be reworded around it.
struct UsageErrorCase {
    const char* name;
    std::vector<const char*> args;
    const char* expectInMessage;
    // Lets GoogleTest print a failing case by name instead of dumping the bytes of the struct.
    friend std::ostream& operator<<(std::ostream& os, const UsageErrorCase& c) { return os << c.name; }
};

class OptionsUsageErrorTest : public ::testing::TestWithParam<UsageErrorCase> {};

// Builds argv by hand because the arguments come from a vector, which parse() above does not
// accept. Both the refusal and its message are checked, so a command line refused for the wrong
// reason also fails.
TEST_P(OptionsUsageErrorTest, Refused) {
    const UsageErrorCase& c = GetParam();
    std::vector<char*> argv = {const_cast<char*>("aacout")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::parseOptions(static_cast<int>(argv.size()), argv.data(), o, error));
    EXPECT_NE(error.find(c.expectInMessage), std::string::npos) << error;
}

// The lambda turns each case name into the test's name, so names must be unique and hold only
// letters, digits and underscores. Some cases depend on how output names are derived: d1/s.wav and
// d2/s.flac would both become enc/s.aac, and input from stdin has no name to derive one from.
INSTANTIATE_TEST_SUITE_P(
    Args, OptionsUsageErrorTest,
    ::testing::Values(
        UsageErrorCase{"no_input", {}, "no input"},
        UsageErrorCase{"bitrate_out_of_range", {"a.wav", "-b", "2000k"}, "6..1024"},
        UsageErrorCase{"bitrate_not_a_number", {"a.wav", "-b", "fast"}, "not a bit rate"},
        UsageErrorCase{"bitrate_and_quality", {"a.wav", "-b", "96", "-q", "4"}, "either"},
        UsageErrorCase{"quality_with_he", {"a.wav", "-q", "4", "--profile", "he"}, "constant bit rate"},
        UsageErrorCase{"two_outputs", {"a.wav", "-o", "x.aac", "-o", "y.aac"}, "twice"},
        UsageErrorCase{"two_formats", {"a.wav", "--raw", "--m4a"}, "conflicting output formats"},
        UsageErrorCase{"format_against_extension", {"a.wav", "-o", "x.m4a", "-f", "adts"}, "named for M4A but -f adts"},
        UsageErrorCase{"other_audio_extension", {"a.wav", "-o", "x.mp3"}, "another format"},
        UsageErrorCase{"flag_with_value", {"a.wav", "--m4a=yes"}, "takes no value"},
        UsageErrorCase{"batch_name_collision", {"d1/s.wav", "d2/s.flac", "-o", "enc/"}, "both be written"},
        UsageErrorCase{"track_not_a_number", {"a.wav", "--track", "three"}, "N or N/M"},
        UsageErrorCase{"jobs_zero", {"a.wav", "-j", "0"}, "-j"},
        UsageErrorCase{"quality_range", {"a.wav", "-q", "10"}, "1..9"},
        UsageErrorCase{"quality_not_a_number", {"a.wav", "-q", "good"}, "1..9"},
        UsageErrorCase{"profile", {"a.wav", "--profile", "ld"}, "unknown profile"},
        UsageErrorCase{"preset", {"a.wav", "-p", "dvd"}, "unknown preset"},
        UsageErrorCase{"cutoff_range", {"a.wav", "-c", "500"}, "cut-off"},
        UsageErrorCase{"mpeg", {"a.wav", "--mpeg", "3"}, "2 or 4"},
        UsageErrorCase{"format", {"a.wav", "-f", "ogg"}, "unknown output format"},
        UsageErrorCase{"missing_value", {"a.wav", "-o"}, "needs"},
        UsageErrorCase{"unknown_option", {"a.wav", "--fast"}, "unknown option"},
        UsageErrorCase{"stdin_without_output", {"-"}, "stdin"},
        UsageErrorCase{"batch_to_one_file", {"a.wav", "b.wav", "-o", "x.aac"}, "directory"},
        UsageErrorCase{"output_is_input", {"a.aac", "-o", "a.aac"}, "overwrite"},
        UsageErrorCase{"raw_format_without_rate", {"a.pcm", "--raw-format", "s16le"}, "--raw-rate"},
        UsageErrorCase{"raw_format_name", {"a.pcm", "--raw-rate", "8000", "--raw-format", "s12"}, "raw sample format"},
        UsageErrorCase{"resample_rate", {"a.wav", "--resample", "44000"}, "--resample"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aacout::test
