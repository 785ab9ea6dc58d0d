// What a user of the aacout program meets first: signals sent twice by
// timeout(1), inputs of unknown length from pipes, tags that an output cannot
// carry, options spelled as other encoders spell them, refusals that name what
// works, closed output pipes and the smallest inputs. The built program runs
// through the shell; its outputs are read back with ffprobe and ffmpeg.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/require.h"
#include "support/signals.h"
#include "tools/wav_fixture.h"

namespace aacout::test {
namespace {

struct CliRun {
    int status = -1;       // exit status; -1 when killed by a signal
    int signal = 0;        // the signal that killed the shell's command, if any
    std::string messages;  // stderr
};

// Runs `arguments` after the program's path, `before` in front (environment,
// a pipe into it), `after` behind (a pipe out of it).
CliRun runCli(const ScratchDir& dir, const std::string& arguments, const std::string& before = "",
              const std::string& after = "") {
    const std::string err = dir.file("stderr.txt");
    const std::string line = before + "'" AACOUT_CLI_PATH "' " + arguments + " 2> '" + err + "'" + after;
    const int raw = std::system(line.c_str());
    CliRun r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    if (r.status > 128) r.signal = r.status - 128;
    const auto text = readFile(err);
    r.messages.assign(text.begin(), text.end());
    return r;
}

std::string capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, p)) > 0) out.append(block, n);
    pclose(p);
    return out;
}

bool haveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null").c_str()) == 0;
}

// Sample frames ffmpeg decodes from `path` (edit lists applied), -1 when it fails.
int64_t ffmpegFrames(const std::string& path, int channels) {
    const std::string bytes =
        capture("ffmpeg -v error -i '" + path + "' -f s16le -acodec pcm_s16le - 2>/dev/null | wc -c");
    if (bytes.empty()) return -1;
    const int64_t n = std::atoll(bytes.c_str());
    return n > 0 ? n / (2 * channels) : -1;
}

// ffprobe's `entry` (e.g. "format=duration"), empty when it cannot probe the file.
std::string ffprobe(const std::string& path, const std::string& entry) {
    std::string out = capture("ffprobe -v error -show_entries " + entry + " -of csv=p=0 '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ',')) out.pop_back();
    return out;
}

std::vector<uint8_t> stereoWav(int frames, int rate = 44100) {
    WavLayout layout;
    layout.rate = static_cast<uint32_t>(rate);
    return makeWav(layout, toBytes(sinePcm(rate, 2, frames, 440.0, 8000.0)));
}

// A FLAC file written through libsndfile; with `unknownLength` its STREAMINFO
// says what a writer on a pipe says: total samples 0 (unknown).
bool writeFlac(const std::string& path, int frames, bool unknownLength) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) return false;
    sf_set_string(sf, SF_STR_TITLE, "Piped Song");
    const auto pcm = sinePcm(44100, 2, frames, 440.0, 8000.0);
    const bool ok = sf_writef_short(sf, pcm.data(), frames) == frames;
    sf_close(sf);
    if (!ok || !unknownLength) return ok;
    auto bytes = readFile(path);
    if (bytes.size() < 8 + 18 || std::string(bytes.begin(), bytes.begin() + 4) != "fLaC") return false;
    // STREAMINFO body at 8: the 36-bit total is the low nibble of byte 13 and bytes 14..17.
    bytes[8 + 13] &= 0xF0;
    for (int i = 14; i < 18; ++i) bytes[8 + i] = 0;
    return writeFile(path, bytes);
}

// timeout(1) sends its signal to the program and then to its process group:
// the program sees SIGTERM twice within a moment. That is one request to
// finish: exit 143 and an M4A file that decodes to every sample read.
TEST(CliUsageTest, TimeoutsDoubleSigtermKeepsThePlayableOutput) {
    AACOUT_REQUIRE(haveTool("ffmpeg") && haveTool("timeout"), "ffmpeg and timeout");
    ScratchDir dir;
    constexpr int kFrames = 44100;
    ASSERT_TRUE(writeFile(dir.file("in.wav"),
                          makeWav(withDataSizeField(0xFFFFFFFF), toBytes(sinePcm(44100, 2, kFrames, 440.0, 8000.0)))));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string out = dir.file("t" + std::to_string(attempt) + ".m4a");
        // The input stays open (sleep) so that the program waits for more when the signal comes.
        const CliRun r =
            runCli(dir, "--profile he - -o '" + out + "'",
                   "{ cat '" + dir.file("in.wav") + "'; sleep 1; } | timeout --preserve-status -s TERM 0.4 ");
        EXPECT_EQ(r.status, 143) << r.messages;
        EXPECT_NE(r.messages.find("interrupted; " + out + " ends after 1.0 s"), std::string::npos) << r.messages;
        EXPECT_EQ(r.messages.find("removed"), std::string::npos) << r.messages;
        EXPECT_GE(ffmpegFrames(out, 2), kFrames) << "attempt " << attempt << ": " << r.messages;
    }
}

// A FLAC stream from a pipe does not know its length: it is read to the end,
// exit 0, and the output is the one the same audio gives from a file; a
// broken stream is still an input error.
TEST(CliUsageTest, FlacFromAPipeWithUnknownLength) {
    AACOUT_REQUIRE(haveTool("ffmpeg"), "ffmpeg");
    ScratchDir dir;
    constexpr int kFrames = 30000;
    ASSERT_TRUE(writeFlac(dir.file("piped.flac"), kFrames, true));
    ASSERT_TRUE(writeFlac(dir.file("known.flac"), kFrames, false));
    const CliRun r = runCli(dir, "- -f adts -o '" + dir.file("p.aac") + "'", "cat '" + dir.file("piped.flac") + "' | ");
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.messages.find("truncated"), std::string::npos) << r.messages;
    const CliRun file = runCli(dir, "-s '" + dir.file("known.flac") + "' -o '" + dir.file("k.aac") + "'");
    ASSERT_EQ(file.status, 0) << file.messages;
    EXPECT_EQ(readFile(dir.file("p.aac")), readFile(dir.file("k.aac")));
    EXPECT_GE(ffmpegFrames(dir.file("p.aac"), 2), kFrames);

    auto bytes = readFile(dir.file("known.flac"));
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(writeFile(dir.file("half.flac"), bytes));
    const CliRun half = runCli(dir, "- -o '" + dir.file("h.m4a") + "'", "cat '" + dir.file("half.flac") + "' | ");
    EXPECT_EQ(half.status, 2) << half.messages;
}

// Tags of the input that the output cannot carry are named in a warning
// (also under -s); M4A output carries them and says nothing.
TEST(CliUsageTest, InputTagsThatTheOutputCannotCarryAreNamed) {
    ScratchDir dir;
    ASSERT_TRUE(writeFlac(dir.file("song.flac"), 5000, false));
    const CliRun adts = runCli(dir, "-s '" + dir.file("song.flac") + "'");
    EXPECT_EQ(adts.status, 0) << adts.messages;
    EXPECT_NE(adts.messages.find("warning: ADTS output carries no tags; the input's tags are dropped (title): use -f "
                                 "m4a or an .m4a name to keep them"),
              std::string::npos)
        << adts.messages;
    EXPECT_FALSE(readFile(dir.file("song.aac")).empty());
    const CliRun m4a = runCli(dir, "-s '" + dir.file("song.flac") + "' -o '" + dir.file("song.m4a") + "'");
    EXPECT_EQ(m4a.status, 0) << m4a.messages;
    EXPECT_EQ(m4a.messages, "");
    // --tag NAME:VALUE sets the same tags as --artist, --track, ...
    const CliRun tagged = runCli(dir, "-s --tag ARTIST=Band --tag track:3/9 '" + dir.file("song.flac") + "' -o '" +
                                          dir.file("tagged.m4a") + "'");
    EXPECT_EQ(tagged.status, 0) << tagged.messages;
    AACOUT_REQUIRE(haveTool("ffprobe"), "ffprobe");
    EXPECT_EQ(ffprobe(dir.file("song.m4a"), "format_tags=title"), "Piped Song");
    EXPECT_EQ(ffprobe(dir.file("tagged.m4a"), "format_tags=title,artist,track"), "Piped Song,Band,3/9");
}

// Options that other encoders spell differently, that repeat or that do not
// fit the input: each is taken, refused or said, never passed over silently.
struct OptionCase {
    const char* name;
    const char* arguments;  // IN = a stereo WAV file, OUT = an output name in the scratch folder
    int status;
    const char* message;  // a part of stderr (stdout for -V); "" = no message at all
    friend std::ostream& operator<<(std::ostream& os, const OptionCase& c) { return os << c.name; }
};

class CliOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CliOptionTest, TakenRefusedOrSaid) {
    const OptionCase& c = GetParam();
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), stereoWav(5000)));
    std::string args = c.arguments;
    for (const auto& [key, path] : {std::pair<std::string, std::string>{"IN", dir.file("in.wav")},
                                    std::pair<std::string, std::string>{"OUT", dir.file("out.m4a")}})
        for (size_t at = 0; (at = args.find(key, at)) != std::string::npos; at += path.size() + 2)
            args.replace(at, key.size(), "'" + path + "'");
    const CliRun r = runCli(dir, args + " > '" + dir.file("stdout.txt") + "'");
    const auto out = readFile(dir.file("stdout.txt"));
    const std::string text = r.messages + std::string(out.begin(), out.end());
    EXPECT_EQ(r.status, c.status) << text;
    if (*c.message == '\0')
        EXPECT_EQ(r.messages, "");
    else
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    if (c.status != 0) EXPECT_TRUE(readFile(dir.file("out.m4a")).empty()) << "an output after a refusal";
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliOptionTest,
    ::testing::Values(
        OptionCase{"version", "-V", 0, "aacout "},
        OptionCase{"version_with_quality", "-V 90 IN -o OUT", 2,
                   "-V prints the version and takes no input (got '90'); for variable bit rate use -q 1..9"},
        OptionCase{"version_glued", "-V5 IN -o OUT", 2, "-V prints the version; for variable bit rate use -q 1..9"},
        OptionCase{"bitrate_twice", "-b 128 -b 96 IN -o OUT", 2, "-b given twice ('128' and '96')"},
        OptionCase{"bitrate_twice_spelled_apart", "-b 128 --bitrate=96 IN -o OUT", 2,
                   "--bitrate given twice ('128' and '96')"},
        OptionCase{"profile_twice", "--profile he --profile lc IN -o OUT", 2, "--profile given twice ('he' and 'lc')"},
        OptionCase{"raw_rate_on_wav", "--raw-rate 44100 IN -o OUT", 2,
                   "is a WAV file, not headerless PCM: drop --raw-rate (and --raw-channels, --raw-format) to read "
                   "its header; --resample HZ changes its rate"},
        OptionCase{"ignorelength", "-s --ignorelength IN -o OUT", 0, ""},
        OptionCase{"moov_before_mdat", "-s --moov-before-mdat IN -o OUT", 0, ""},
        OptionCase{"gapless_mode", "--gapless-mode 1 IN -o OUT", 2,
                   "--gapless-mode: aacout's M4A output always carries both gapless forms"},
        OptionCase{"crc", "--crc IN -o OUT", 2, "--crc: aacout writes ADTS headers without CRC"},
        OptionCase{"tag", "-s --tag title:Song --tag ARTIST=Band --tag track:3/9 IN -o OUT", 0, ""},
        OptionCase{"tag_unknown", "--tag mood:calm IN -o OUT", 2, "--tag knows title, artist, album"},
        OptionCase{"tag_lyrics", "--tag lyrics:la IN -o OUT", 2, "--tag lyrics: aacout's M4A output carries no lyrics"},
        OptionCase{"tag_without_value", "--tag title IN -o OUT", 2, "--tag takes NAME:VALUE"}),
    [](const auto& info) { return std::string(info.param.name); });

// An existing output is replaced with a note, or kept with -n (exit 2).
TEST(CliUsageTest, ExistingOutputIsReplacedWithANoteOrKept) {
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), stereoWav(5000)));
    ASSERT_TRUE(writeFile(dir.file("o.aac"), {1, 2, 3}));
    const CliRun kept = runCli(dir, "-n '" + dir.file("in.wav") + "' -o '" + dir.file("o.aac") + "'");
    EXPECT_EQ(kept.status, 2) << kept.messages;
    EXPECT_NE(kept.messages.find(dir.file("o.aac") + " exists; not replaced (-n)"), std::string::npos) << kept.messages;
    EXPECT_EQ(readFile(dir.file("o.aac")), (std::vector<uint8_t>{1, 2, 3}));
    const CliRun replaced = runCli(dir, "'" + dir.file("in.wav") + "' -o '" + dir.file("o.aac") + "'");
    EXPECT_EQ(replaced.status, 0) << replaced.messages;
    EXPECT_NE(replaced.messages.find("note: replacing the existing " + dir.file("o.aac")), std::string::npos)
        << replaced.messages;
    EXPECT_GT(readFile(dir.file("o.aac")).size(), 100u);
}

// Big-endian raw input (s16be, also spelled s16b) encodes to the bytes of the
// same samples given little-endian (S16L).
TEST(CliUsageTest, BigEndianRawInput) {
    ScratchDir dir;
    const auto little = toBytes(sinePcm(48000, 2, 9000, 1000.0, 9000.0));
    std::vector<uint8_t> big = little;
    for (size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
    ASSERT_TRUE(writeFile(dir.file("le.raw"), little));
    ASSERT_TRUE(writeFile(dir.file("be.raw"), big));
    const std::string raw = "-s --raw-rate 48000 --raw-channels 2 --raw-format ";
    for (const char* name : {"S16L", "s16be", "s16b"}) {
        const std::string in = std::string(name) == "S16L" ? "le.raw" : "be.raw";
        const CliRun r =
            runCli(dir, raw + name + " '" + dir.file(in) + "' -o '" + dir.file(std::string(name) + ".aac") + "'");
        EXPECT_EQ(r.status, 0) << name << ": " << r.messages;
    }
    const auto reference = readFile(dir.file("S16L.aac"));
    EXPECT_GT(reference.size(), 1000u);
    EXPECT_EQ(readFile(dir.file("s16be.aac")), reference);
    EXPECT_EQ(readFile(dir.file("s16b.aac")), reference);
}

// A profile the input cannot take, asked for without a bit rate: the refusal
// names what works for this input, each way at its own default rate.
TEST(CliUsageTest, RefusalsSuggestWhatWorksAtItsOwnRate) {
    ScratchDir dir;
    WavLayout mono;
    mono.channels = 1;
    ASSERT_TRUE(writeFile(dir.file("mono.wav"), makeWav(mono, toBytes(sinePcm(44100, 1, 4000, 440.0, 8000.0)))));
    ASSERT_TRUE(writeFile(dir.file("s96.wav"), stereoWav(8000, 96000)));
    const std::pair<const char*, const char*> cases[] = {
        {"--profile hev2 mono.wav",
         "HE-AAC v2 mono at 44.1 kHz is not available (HE-AAC v2 codes stereo input only); use --profile he "
         "(32 kbit/s) or --profile lc (80 kbit/s) (--fallback lets the library choose)"},
        {"--profile he s96.wav",
         "HE-AAC stereo at 96 kHz is not available; use --resample 48000 (64 kbit/s) or --profile lc (160 kbit/s) "
         "(--fallback lets the library choose)"},
        {"--profile hev2 -b 24 mono.wav",
         "HE-AAC v2 mono at 44.1 kHz is not available (HE-AAC v2 codes stereo input only); for 24 kbit/s use "
         "--profile he"},
    };
    for (const auto& [args, expect] : cases) {
        std::string a = args;
        const size_t space = a.rfind(' ');
        a = a.substr(0, space + 1) + "'" + dir.file(a.substr(space + 1)) + "' -o '" + dir.file("o.m4a") + "'";
        const CliRun r = runCli(dir, a);
        EXPECT_EQ(r.status, 2) << args << ": " << r.messages;
        EXPECT_NE(r.messages.find(expect), std::string::npos) << args << ": " << r.messages;
    }
    // Each suggestion works as it is written.
    for (const char* args : {"--profile he mono.wav", "--profile he --resample 48000 s96.wav"}) {
        std::string a = args;
        const size_t space = a.rfind(' ');
        a = "-s " + a.substr(0, space + 1) + "'" + dir.file(a.substr(space + 1)) + "' -o '" + dir.file("w.m4a") + "'";
        const CliRun r = runCli(dir, a);
        EXPECT_EQ(r.status, 0) << args << ": " << r.messages;
    }
}

// Edges: NaN samples are said, a closed output pipe is a message and status
// 1 (not SIGPIPE), a one-sample input gets a summary without a bit rate and
// an ADTS file that ffprobe recognises and ffmpeg decodes.
TEST(CliUsageTest, EdgesSayWhatHappened) {
    ScratchDir dir;
    std::vector<uint8_t> nan;
    for (int i = 0; i < 48000; ++i) {
        const float v = i % 1000 == 0 ? std::nanf("") : 0.25f * std::sin(i * 0.05f);
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        nan.insert(nan.end(), b, b + 4);
    }
    ASSERT_TRUE(writeFile(dir.file("nan.raw"), nan));
    const CliRun n = runCli(dir, "-s --raw-rate 48000 --raw-channels 1 --raw-format f32le '" + dir.file("nan.raw") +
                                     "' -o '" + dir.file("nan.aac") + "'");
    EXPECT_EQ(n.status, 0) << n.messages;
    EXPECT_NE(n.messages.find("warning: 48 samples were not a number (NaN) and coded as silence"), std::string::npos)
        << n.messages;

    ASSERT_TRUE(writeFile(dir.file("long.wav"), stereoWav(44100 * 5)));
    const std::string line = "{ '" AACOUT_CLI_PATH "' '" + dir.file("long.wav") + "' -o - 2> '" + dir.file("err.txt") +
                             "'; echo $? > '" + dir.file("status.txt") + "'; } | head -c 1000 > /dev/null";
    ASSERT_EQ(std::system(line.c_str()), 0);
    const auto status = readFile(dir.file("status.txt"));
    const auto err = readFile(dir.file("err.txt"));
    EXPECT_EQ(std::string(status.begin(), status.end()), "1\n") << std::string(err.begin(), err.end());
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "aacout: writing stdout failed: the reader closed the pipe (Broken pipe)\n");

    WavLayout one;
    ASSERT_TRUE(writeFile(dir.file("one.wav"), makeWav(one, {0xE8, 0x03, 0x18, 0xFC})));
    const CliRun r = runCli(dir, "'" + dir.file("one.wav") + "' -o '" + dir.file("one.aac") + "'");
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.messages.find("one.aac: 1 input sample frame, 3 frames, "), std::string::npos) << r.messages;
    EXPECT_EQ(r.messages.find("kbit/s"), std::string::npos) << r.messages;
    AACOUT_REQUIRE(haveTool("ffprobe") && haveTool("ffmpeg"), "ffprobe and ffmpeg");
    EXPECT_EQ(ffprobe(dir.file("one.aac"), "format=format_name"), "aac");
    EXPECT_GE(ffmpegFrames(dir.file("one.aac"), 2), 1025);
}

// SOURCE_DATE_EPOCH: 0 is 1970-01-01; a value that is no count of seconds or
// that no M4A file can hold is said in a warning (the clock is used).
TEST(CliUsageTest, SourceDateEpochEdges) {
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), stereoWav(5000)));
    auto encode = [&](const std::string& epoch) {
        return runCli(dir, "-s '" + dir.file("in.wav") + "' -o '" + dir.file("e.m4a") + "'",
                      "SOURCE_DATE_EPOCH=" + epoch + " ");
    };
    const CliRun zero = encode("0");
    EXPECT_EQ(zero.status, 0) << zero.messages;
    EXPECT_EQ(zero.messages, "");
    if (haveTool("ffprobe"))
        EXPECT_EQ(ffprobe(dir.file("e.m4a"), "format_tags=creation_time"), "1970-01-01T00:00:00.000000Z");
    const CliRun word = encode("yesterday");
    EXPECT_EQ(word.status, 0);
    EXPECT_NE(word.messages.find("warning: SOURCE_DATE_EPOCH=yesterday is not a count of seconds; the file gets the "
                                 "current time"),
              std::string::npos)
        << word.messages;
    const CliRun huge = encode("99999999999999999999");
    EXPECT_EQ(huge.status, 0);
    EXPECT_NE(huge.messages.find("warning: SOURCE_DATE_EPOCH=99999999999999999999 is beyond the times an M4A file "
                                 "holds"),
              std::string::npos)
        << huge.messages;
}

// The manual page renders without a troff warning (a line that starts with
// '.' is a request, not text).
TEST(CliUsageTest, ManualPageRendersCleanly) {
    AACOUT_REQUIRE(haveTool("groff"), "groff");
    const std::string out = capture("groff -man -ww -z '" AACOUT_SOURCE_DIR "/tools/aacout/aacout.1' 2>&1");
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace aacout::test
