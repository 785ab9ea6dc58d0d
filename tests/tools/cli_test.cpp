// The aacout program end to end: the built binary run through the shell on
// pipes and files, its output decoded with libavcodec (and M4A demuxed with
// libavformat), its exit status and messages for broken input, batch runs and
// Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "aacout.h"
#include "aacout/resampler.h"
#include "support/decoders.h"
#include "support/signals.h"
#include "tools/mp4_box_reader.h"
#include "tools/wav_fixture.h"
#include "support/require.h"

#if AACOUT_HAVE_AVFORMAT
extern "C" {
#  include <libavformat/avformat.h>
}
#endif

namespace aacout::test {
namespace {

struct CliRun {
    int status = -1;       // exit status; -1 when killed by a signal
    std::string messages;  // stderr
};

// Runs `shellLine` with the program's path in front of the arguments.
CliRun runCli(const ScratchDir& dir, const std::string& arguments, const std::string& before = "") {
    const std::string err = dir.file("stderr.txt");
    const std::string line = before + "'" AACOUT_CLI_PATH "' " + arguments + " 2> '" + err + "'";
    const int raw = std::system(line.c_str());
    CliRun r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    const auto text = readFile(err);
    r.messages.assign(text.begin(), text.end());
    return r;
}

// The RMS of channel 0 of interleaved samples over [from, to).
double rms(const std::vector<float>& s, int channels, size_t from, size_t to) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < to && i * channels < s.size(); ++i, ++n) sum += s[i * channels] * s[i * channels];
    return n ? std::sqrt(sum / n) : 0.0;
}

// WAV through a pipe with each placeholder data size: every sample, the last
// partial frame included, reaches the decoder.
struct PipeCase {
    const char* name;
    WavLayout layout;
    friend std::ostream& operator<<(std::ostream& os, const PipeCase& c) { return os << c.name; }
};

class CliPipeTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(CliPipeTest, StdinWavEncodesCompletely) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    ScratchDir dir;
    constexpr int kRate = 44100, kFrames = 44100 + 777;
    const auto pcm = sinePcm(kRate, 2, kFrames, 1000.0, 16000.0);
    ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(GetParam().layout, toBytes(pcm))));
    const CliRun r = runCli(dir, "- -o '" + dir.file("out.aac") + "'", "cat '" + dir.file("in.wav") + "' | ");
    ASSERT_EQ(r.status, 0) << r.messages;
    const DecodedAudio d = decodeAdtsWithAvcodec(readFile(dir.file("out.aac")));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.sampleRate, kRate);
    EXPECT_EQ(d.channels, 2);
    // One frame of decoder delay, the zero-padded last frame and one closing frame.
    EXPECT_EQ(d.framesDecoded, (kFrames + 1023) / 1024 + 1);
    // The tail: the last 500 input samples decode at full level (RMS of the
    // sine 16000 / sqrt 2), silence follows them.
    const double level = 16000.0 / std::sqrt(2.0);
    EXPECT_NEAR(rms(d.samples, 2, 1024 + kFrames - 600, 1024 + kFrames - 100), level, 0.1 * level);
    EXPECT_LT(rms(d.samples, 2, 1024 + kFrames + 300, 1024 + kFrames + 600), 0.05 * level);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CliPipeTest,
    ::testing::Values(PipeCase{"true_size", withDataSizeField(-1)}, PipeCase{"zero", withDataSizeField(0)},
                      PipeCase{"all_ones", withDataSizeField(0xFFFFFFFF)}, PipeCase{"rf64", rf64Layout(std::nullopt)},
                      PipeCase{"rf64_unknown", rf64Layout(0)}, PipeCase{"rf64_all_ones", rf64Layout(UINT64_MAX)}),
    [](const auto& info) { return std::string(info.param.name); });

// Broken input: exit status 2 (never a crash) with a message that names the fault.
struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool throughPipe;
    const char* expectInMessage;
    friend std::ostream& operator<<(std::ostream& os, const BadCase& c) { return os << c.name; }
};

class CliBadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliBadInputTest, ExitTwoWithMessage) {
    ScratchDir dir;
    const BadCase& c = GetParam();
    ASSERT_TRUE(writeFile(dir.file("bad.wav"), c.bytes));
    const CliRun r = c.throughPipe
                         ? runCli(dir, "- -o '" + dir.file("out.aac") + "'", "cat '" + dir.file("bad.wav") + "' | ")
                         : runCli(dir, "'" + dir.file("bad.wav") + "' -o '" + dir.file("out.aac") + "'");
    EXPECT_EQ(r.status, 2) << r.messages;
    EXPECT_NE(r.messages.find(c.expectInMessage), std::string::npos) << r.messages;
    if (std::string(c.name) == "truncated_pipe") {
        // A pipe that ends early: the finished output holds what was read, and is kept.
        EXPECT_NE(r.messages.find("is kept"), std::string::npos) << r.messages;
        if (haveAvcodec()) EXPECT_TRUE(decodeAdtsWithAvcodec(readFile(dir.file("out.aac"))).ok);
    } else {
        EXPECT_TRUE(readFile(dir.file("out.aac")).empty()) << "an input refused up front writes nothing";
    }
}

std::vector<BadCase> badCases() {
    const auto pcm = toBytes(sinePcm(44100, 2, 8000, 500.0, 8000.0));
    const auto good = makeWav(WavLayout{}, pcm);
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<uint8_t> bogus = good;
    bogus[17] = 0x7F;  // fmt chunk size far past the end
    WavLayout seven;
    seven.channels = 7;
    WavLayout quad;
    quad.formatTag = 0xFFFE;
    quad.channels = 4;
    quad.channelMask = 0x33;
    WavLayout adpcm;
    adpcm.formatTag = 0x55;
    WavLayout hugeRate;
    hugeRate.rate = 0xFFFFFFFFu;
    const std::string text = "not audio\n";
    return {
        {"truncated_file", truncated, false, "truncated"},
        {"truncated_pipe", truncated, true, "truncated"},
        {"bogus_chunk_size", bogus, false, "bogus chunk size"},
        {"bogus_chunk_size_pipe", bogus, true, "bogus chunk size"},
        {"unsupported_format", makeWav(adpcm, std::vector<uint8_t>(400, 0)), false, "unsupported WAV encoding"},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), false, "unrecognised format"},
        {"text_pipe", std::vector<uint8_t>(text.begin(), text.end()), true, "unrecognised format"},
        {"raw_pcm_hint", std::vector<uint8_t>(text.begin(), text.end()), true, "give its rate with --raw-rate"},
        {"seven_channels", makeWav(seven, std::vector<uint8_t>(7 * 2 * 100, 0)), false, "7 channels"},
        {"quad_layout", makeWav(quad, std::vector<uint8_t>(4 * 2 * 100, 0)), false, "no AAC channel configuration"},
        {"empty_file", {}, false, "empty"},
        {"empty_pipe", {}, true, "empty"},
        {"header_only", makeWav(WavLayout{}, {}), false, "no audio"},
        {"rate_all_ones", makeWav(hugeRate, std::vector<uint8_t>(400, 0)), false,
         "sample rate 4294967295 Hz is out of range"},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, CliBadInputTest, ::testing::ValuesIn(badCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliTest, UsageErrorsAndHelp) {
    ScratchDir dir;
    EXPECT_EQ(runCli(dir, "").status, 2);
    EXPECT_EQ(runCli(dir, "--bogus x.wav -o y.aac").status, 2);
    const CliRun missing = runCli(dir, "'" + dir.file("none.wav") + "' -o '" + dir.file("x.aac") + "'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.messages.find("cannot open"), std::string::npos) << missing.messages;
    const CliRun help = runCli(dir, "--help > '" + dir.file("help.txt") + "'");
    EXPECT_EQ(help.status, 0);
    const auto text = readFile(dir.file("help.txt"));
    const std::string helpText(text.begin(), text.end());
    EXPECT_NE(helpText.find("Apple iPod, AAC audio"), std::string::npos);
    EXPECT_NE(helpText.find("--raw-rate"), std::string::npos);
}

// The README's and the man page's tables of accepted bit rates are the ones
// the program prints from the library's check (scripts/update-rate-table.sh
// rewrites them): a change to the check cannot leave them behind.
TEST(CliTest, DocumentedRateTableMatchesTheLibrary) {
    ScratchDir dir;
    const CliRun r = runCli(dir, "--list-rates > '" + dir.file("rates.md") + "'");
    ASSERT_EQ(r.status, 0) << r.messages;
    const auto printed = readFile(dir.file("rates.md"));
    const std::string table(printed.begin(), printed.end());
    ASSERT_NE(table.find("| 44.1 kHz |"), std::string::npos) << table;
    const auto readme = readFile(std::string(AACOUT_SOURCE_DIR) + "/README.md");
    const std::string text(readme.begin(), readme.end());
    const std::string begin = "<!-- rate-table:begin -->\n", end = "<!-- rate-table:end -->";
    const size_t from = text.find(begin), to = text.find(end);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from)
        << "README.md has no rate-table markers";
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), table)
        << "README.md's rate table is stale: run scripts/update-rate-table.sh";
    const auto man = readFile(std::string(AACOUT_SOURCE_DIR) + "/tools/aacout/aacout.1");
    const std::string page(man.begin(), man.end());
    size_t pos = 0;
    while (pos < table.size()) {
        const size_t eol = table.find('\n', pos);
        std::string row = table.substr(pos, eol - pos);
        pos = eol == std::string::npos ? table.size() : eol + 1;
        if (row.rfind("|---", 0) == 0) continue;
        // "| a | b |" -> "a|b" with roff's en dash and minus.
        std::string roff;
        for (size_t i = 1; i + 1 < row.size(); ++i) {
            if (row.compare(i, 3, "\u2013") == 0) {
                roff += "\\(en";
                i += 2;
            } else if (row[i] == '-') {
                roff += "\\-";
            } else if (!(row[i] == ' ' && (row[i - 1] == '|' || row[i + 1] == '|'))) {
                roff += row[i];
            }
        }
        EXPECT_NE(page.find("\n" + roff + "\n"), std::string::npos)
            << "aacout.1 lacks the row '" << roff << "': run scripts/update-rate-table.sh";
    }
}

// --ignore-mask takes a layout AAC has no configuration for in the library's order.
TEST(CliTest, IgnoreMaskEncodesUnmappedLayout) {
    ScratchDir dir;
    WavLayout quad;
    quad.formatTag = 0xFFFE;
    quad.channels = 4;
    quad.channelMask = 0x33;
    ASSERT_TRUE(writeFile(dir.file("q.wav"), makeWav(quad, toBytes(sinePcm(44100, 4, 5000, 440.0, 8000.0)))));
    const CliRun r = runCli(dir, "--ignore-mask '" + dir.file("q.wav") + "' -o '" + dir.file("q.aac") + "'");
    EXPECT_EQ(r.status, 0) << r.messages;
    if (haveAvcodec()) EXPECT_EQ(decodeAdtsWithAvcodec(readFile(dir.file("q.aac"))).channels, 4);
}

// 16-bit samples reach the library unchanged whichever way they are read: a
// 5.1 WAV in its channel order as s16le (handed over as read) and the same
// values in 24-bit containers marked 16 valid bits (read as float, rounded
// without dither) encode to the same bytes.
TEST(CliTest, SixteenBitInputEncodesAlikeOnBothReadPaths) {
    ScratchDir dir;
    const auto pcm = sinePcm(48000, 6, 9000, 700.0, 12000.0);
    WavLayout s16;
    s16.formatTag = 0xFFFE;
    s16.channels = 6;
    s16.rate = 48000;
    s16.channelMask = 0x3F;
    WavLayout s24 = s16;
    s24.bits = 24;
    s24.validBits = 16;
    std::vector<uint8_t> wide;
    for (int16_t v : pcm) {
        wide.push_back(0);
        wide.push_back(static_cast<uint8_t>(v));
        wide.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    ASSERT_TRUE(writeFile(dir.file("a.wav"), makeWav(s16, toBytes(pcm))));
    ASSERT_TRUE(writeFile(dir.file("b.wav"), makeWav(s24, wide)));
    for (const char* name : {"a", "b"}) {
        const std::string in = dir.file(std::string(name) + ".wav");
        const CliRun r = runCli(dir, "--quiet '" + in + "' -o '" + dir.file(std::string(name) + ".aac") + "'");
        ASSERT_EQ(r.status, 0) << name << ": " << r.messages;
        EXPECT_EQ(r.messages.find("clipped"), std::string::npos) << r.messages;
    }
    const auto a = readFile(dir.file("a.aac"));
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == readFile(dir.file("b.aac")));
}

// A profile the input cannot take at the bit rate is refused with the rates
// and profiles that work (exit 2, nothing written); --fallback lets the
// library correct it, and -v prints what it encodes.
TEST(CliTest, ProfileRequestsTheInputCannotTake) {
    ScratchDir dir;
    WavLayout mono8k;
    mono8k.channels = 1;
    mono8k.rate = 8000;
    ASSERT_TRUE(writeFile(dir.file("m8.wav"), makeWav(mono8k, toBytes(sinePcm(8000, 1, 4000, 300.0, 8000.0)))));
    ASSERT_TRUE(writeFile(dir.file("s44.wav"), makeWav(WavLayout{}, toBytes(sinePcm(44100, 2, 9000, 440.0, 8000.0)))));
    struct Case {
        const char* args;
        int status;
        const char* expect;
    };
    const Case cases[] = {
        {"--profile he -b 24 s44.wav", 2, "HE-AAC stereo at 44.1 kHz takes 32\u2013"},
        {"--profile he -b 24 s44.wav", 2, "use --profile hev2"},
        {"--profile hev2 -b 160 s44.wav", 2, "HE-AAC v2 stereo at 44.1 kHz takes"},
        {"--profile he -b 32 m8.wav", 2, "--resample"},
        {"-v --profile he -b 320 --fallback m8.wav", 0, "settings: AAC-LC, 48 kbit/s CBR"},
        {"--profile he -b 24 --fallback s44.wav", 0, "profile HE-AAC -> AAC-LC"},
        {"-v --profile he s44.wav", 0, "for HE-AAC stereo at 44.1 kHz"},
    };
    for (const Case& c : cases) {
        std::remove(dir.file("o.aac").c_str());
        std::string args = c.args;
        const size_t space = args.rfind(' ');
        args = args.substr(0, space + 1) + "'" + dir.file(args.substr(space + 1)) + "' -o '" + dir.file("o.aac") + "'";
        const CliRun r = runCli(dir, args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.messages;
        EXPECT_NE(r.messages.find(c.expect), std::string::npos) << c.args << ": " << r.messages;
        EXPECT_EQ(readFile(dir.file("o.aac")).empty(), c.status != 0) << c.args;
    }
}

// Raw PCM from a pipe, mono f32le at 48 kHz, with out-of-range samples counted as clipped.
TEST(CliTest, RawFloatInputWithClipping) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    ScratchDir dir;
    std::vector<uint8_t> bytes;
    constexpr int kFrames = 10000;
    for (int i = 0; i < kFrames; ++i) {
        const float v = static_cast<float>(1.25 * std::sin(2.0 * M_PI * 200.0 * i / 48000.0));
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    ASSERT_TRUE(writeFile(dir.file("in.f32"), bytes));
    const CliRun r =
        runCli(dir, "- --raw-rate 48000 --raw-channels 1 --raw-format f32le -o '" + dir.file("o.aac") + "'",
               "cat '" + dir.file("in.f32") + "' | ");
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.messages.find("samples clipped"), std::string::npos) << r.messages;
    const DecodedAudio d = decodeAdtsWithAvcodec(readFile(dir.file("o.aac")));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.framesDecoded, (kFrames + 1023) / 1024 + 1);
}

// A rate AAC does not take is resampled to the nearest one; --no-resample refuses it.
TEST(CliTest, ResamplesUnacceptedRate) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    ScratchDir dir;
    WavLayout s;
    s.rate = 44000;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(s, toBytes(sinePcm(44000, 2, 44000, 1000.0, 12000.0)))));
    const CliRun refused = runCli(dir, "--no-resample '" + dir.file("in.wav") + "' -o '" + dir.file("o.aac") + "'");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.messages.find("44000 Hz is not supported"), std::string::npos) << refused.messages;
    const CliRun r = runCli(dir, "'" + dir.file("in.wav") + "' -o '" + dir.file("o.aac") + "'");
    if (r.messages.find("without libsoxr") != std::string::npos) GTEST_SKIP() << "built without libsoxr";
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.messages.find("resampling 44000 Hz to 44100 Hz"), std::string::npos) << r.messages;
    const DecodedAudio d = decodeAdtsWithAvcodec(readFile(dir.file("o.aac")));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.sampleRate, 44100);
    // 44100 samples after resampling (give or take the filter's rounding).
    EXPECT_NEAR(d.framesDecoded, 44100 / 1024 + 2, 1);
    EXPECT_NEAR(rms(d.samples, 2, 10000, 30000), 12000.0 / std::sqrt(2.0), 1000.0);
}

// libsndfile (with the codec libraries it pulls in) and libsoxr are loaded
// only for the inputs that need them: the dynamic loader's log of each run
// names exactly the optional libraries that were loaded.
TEST(CliTest, OptionalLibrariesLoadOnlyWhenNeeded) {
    ScratchDir dir;
    ASSERT_TRUE(
        writeFile(dir.file("plain.wav"), makeWav(WavLayout{}, toBytes(sinePcm(44100, 2, 5000, 440.0, 8000.0)))));
    WavLayout odd;
    odd.rate = 44000;
    ASSERT_TRUE(writeFile(dir.file("odd.wav"), makeWav(odd, toBytes(sinePcm(44000, 2, 5000, 440.0, 8000.0)))));
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(dir.file("in.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const auto pcm = sinePcm(44100, 1, 5000, 440.0, 8000.0);
    ASSERT_EQ(sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size())), static_cast<sf_count_t>(pcm.size()));
    sf_close(f);
    struct Case {
        const char* input;
        bool sndfile;
        bool soxr;
    };
    for (const Case& c : {Case{"plain.wav", false, false}, Case{"in.flac", true, false},
                          Case{"odd.wav", false, cli::resamplerAvailable()}}) {
        const CliRun r =
            runCli(dir, "--quiet '" + dir.file(c.input) + "' -o '" + dir.file("o.aac") + "'", "LD_DEBUG=libs ");
        ASSERT_EQ(r.status, 0) << c.input << ": " << r.messages;
        EXPECT_EQ(r.messages.find("libsndfile") != std::string::npos, c.sndfile) << c.input;
        EXPECT_EQ(r.messages.find("libsoxr") != std::string::npos, c.soxr) << c.input;
    }
}

// Several inputs into a directory, each output named after its input.
TEST(CliTest, BatchIntoDirectory) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(dir.file("a.wav"), makeWav(WavLayout{}, toBytes(sinePcm(44100, 2, 5000, 440.0, 8000.0)))));
    ASSERT_TRUE(writeFile(dir.file("b.wav"), makeWav(WavLayout{}, toBytes(sinePcm(44100, 2, 9000, 880.0, 8000.0)))));
    const CliRun r =
        runCli(dir, "--quiet '" + dir.file("a.wav") + "' '" + dir.file("b.wav") + "' -o '" + dir.file("out") + "'");
    ASSERT_EQ(r.status, 0) << r.messages;
    for (const char* name : {"out/a.aac", "out/b.aac"}) {
        const auto bytes = readFile(dir.file(name));
        EXPECT_FALSE(bytes.empty()) << name;
        if (haveAvcodec()) EXPECT_TRUE(decodeAdtsWithAvcodec(bytes).ok) << name;
    }
    // One bad input among good ones: the others are still encoded, the status says 2.
    ASSERT_TRUE(writeFile(dir.file("c.wav"), {}));
    const CliRun mixed =
        runCli(dir, "--quiet '" + dir.file("c.wav") + "' '" + dir.file("a.wav") + "' -o '" + dir.file("out") + "/'");
    EXPECT_EQ(mixed.status, 2);
    EXPECT_FALSE(readFile(dir.file("out/a.aac")).empty());
}

// Without -b the bit rate suits the profile and the channel count: the
// stream delivers it (bytes over the input's duration), decodes in the
// profile asked for through libavcodec and faad2, every input sample out.
struct DefaultCase {
    const char* name;
    int channels;
    int rate;
    const char* args;
    int expectKbps;
    int delay;  // decoder delay of the mode (AACOUT_DELAY_*)
    int frame;  // samples per frame
    friend std::ostream& operator<<(std::ostream& os, const DefaultCase& c) { return os << c.name; }
};

class CliDefaultRateTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(CliDefaultRateTest, DeliversTheDefaultForTheInput) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const DefaultCase& c = GetParam();
    ScratchDir dir;
    const int frames = 3 * c.rate;
    auto pcm = noisePcm(c.channels, frames, 6000.0, 7);
    const auto tone = sinePcm(c.rate, c.channels, frames, 440.0, 6000.0);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(pcm[i] / 2 + tone[i]);
    WavLayout layout;
    layout.channels = static_cast<uint16_t>(c.channels);
    layout.rate = static_cast<uint32_t>(c.rate);
    if (c.channels == 6) {
        layout.formatTag = 0xFFFE;
        layout.channelMask = 0x3F;
    }
    ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(layout, toBytes(pcm))));
    const CliRun r =
        runCli(dir, std::string("--quiet ") + c.args + " '" + dir.file("in.wav") + "' -o '" + dir.file("o.aac") + "'");
    ASSERT_EQ(r.status, 0) << r.messages;
    const auto bytes = readFile(dir.file("o.aac"));
    const double kbps = static_cast<double>(bytes.size()) * 8.0 / 3.0 / 1000.0;
    EXPECT_NEAR(kbps, c.expectKbps, 0.08 * c.expectKbps) << c.name;
    const int expectFrames = (frames + c.delay + c.frame - 1) / c.frame;
    for (const DecodedAudio& d : {decodeAdtsWithAvcodec(bytes), decodeAdtsWithFaad(bytes)}) {
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.sampleRate, c.rate);
        // faad2 may play mono as two equal channels (implicit parametric stereo).
        EXPECT_TRUE(d.channels == c.channels || (c.channels == 1 && d.channels == 2)) << d.channels;
        // Every input sample comes out (faad2 drops the first frame).
        EXPECT_GE(static_cast<int64_t>(d.samples.size()) / d.channels, static_cast<int64_t>(frames) + c.delay - c.frame)
            << c.name;
    }
    const DecodedAudio a = decodeAdtsWithAvcodec(bytes);
    EXPECT_EQ(a.framesDecoded, expectFrames) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, CliDefaultRateTest,
                         ::testing::Values(DefaultCase{"lc_mono", 1, 44100, "", 80, 1024, 1024},
                                           DefaultCase{"lc_stereo", 2, 44100, "", 160, 1024, 1024},
                                           DefaultCase{"lc_5_1", 6, 48000, "", 320, 1024, 1024},
                                           DefaultCase{"he_stereo", 2, 44100, "--profile he", 64, 3117, 2048},
                                           DefaultCase{"he_mono", 1, 48000, "--profile he", 32, 3117, 2048},
                                           DefaultCase{"hev2_stereo", 2, 44100, "--profile hev2", 32, 3970, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rates above 96 kHz go to 44.1 or 48 kHz, whichever divides them.
TEST(CliTest, HighRatesResampleToTheirFamily) {
    if (!cli::resamplerAvailable()) GTEST_SKIP() << "built without libsoxr";
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    ScratchDir dir;
    for (const auto& [in, out] : {std::pair{176400, 44100}, std::pair{192000, 48000}, std::pair{384000, 48000}}) {
        WavLayout s;
        s.rate = static_cast<uint32_t>(in);
        ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(s, toBytes(sinePcm(in, 2, in / 2, 1000.0, 8000.0)))));
        const CliRun r = runCli(dir, "'" + dir.file("in.wav") + "' -o '" + dir.file("o.aac") + "'");
        ASSERT_EQ(r.status, 0) << r.messages;
        EXPECT_NE(r.messages.find("resampling " + std::to_string(in) + " Hz to " + std::to_string(out)),
                  std::string::npos)
            << r.messages;
        const DecodedAudio d = decodeAdtsWithAvcodec(readFile(dir.file("o.aac")));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.sampleRate, out) << in;
    }
}

// A write failure: exit 1 with one message naming the output, none of the
// library's internal lines; an ADTS or M4A output that could not be finished
// is removed, while a device stays.
TEST(CliTest, WriteFailureIsOneMessageAndExitOne) {
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(WavLayout{}, toBytes(sinePcm(44100, 2, 44100, 440.0, 8000.0)))));
    for (const char* format : {"adts", "m4a"}) {
        const CliRun r = runCli(dir, std::string("-f ") + format + " '" + dir.file("in.wav") + "' -o /dev/full");
        EXPECT_EQ(r.status, 1) << format << ": " << r.messages;
        EXPECT_NE(r.messages.find("writing /dev/full failed"), std::string::npos) << r.messages;
        EXPECT_EQ(r.messages.find("confirm"), std::string::npos) << r.messages;
        EXPECT_EQ(r.messages.find("removed"), std::string::npos) << r.messages;
    }
    // A file on a full disk is simulated by a size limit: the partial file goes.
    const CliRun limited = runCli(dir, "'" + dir.file("in.wav") + "' -o '" + dir.file("o.aac") + "'", "ulimit -f 8; ");
    EXPECT_EQ(limited.status, 1) << limited.messages;
    EXPECT_NE(limited.messages.find("o.aac removed"), std::string::npos) << limited.messages;
    EXPECT_NE(access(dir.file("o.aac").c_str(), F_OK), 0);
}

// Batch: the output directory is created (nested, from a name ending in '/'),
// files are encoded in parallel with -j, each output decodes, one summary
// per file; a failing input among them makes the status 2 and is counted;
// colliding names are refused before anything is written.
TEST(CliTest, BatchParallelIntoNewDirectory) {
    ScratchDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i) {
        const std::string name = dir.file("in" + std::to_string(i) + ".wav");
        ASSERT_TRUE(writeFile(
            name, makeWav(WavLayout{}, toBytes(sinePcm(44100, 2, 20000 + 3000 * i, 300.0 + 100 * i, 8000.0)))));
        inputs.push_back("'" + name + "'");
    }
    std::string all;
    for (const auto& in : inputs) all += in + " ";
    const CliRun r = runCli(dir, "-j 3 " + all + "-o '" + dir.file("enc/sub/") + "'");
    ASSERT_EQ(r.status, 0) << r.messages;
    for (int i = 0; i < 5; ++i) {
        const std::string out = dir.file("enc/sub/in" + std::to_string(i) + ".aac");
        const auto bytes = readFile(out);
        ASSERT_FALSE(bytes.empty()) << out;
        EXPECT_NE(r.messages.find(out + ": "), std::string::npos) << r.messages;
        if (haveAvcodec()) {
            const DecodedAudio d = decodeAdtsWithAvcodec(bytes);
            EXPECT_TRUE(d.ok) << out;
            EXPECT_EQ(d.framesDecoded, (20000 + 3000 * i + 1024 + 1023) / 1024) << out;
        }
    }
    ASSERT_TRUE(writeFile(dir.file("bad.wav"), {}));
    const CliRun mixed = runCli(
        dir, "-j 2 " + inputs[0] + " '" + dir.file("bad.wav") + "' " + inputs[1] + " -o '" + dir.file("enc2") + "/'");
    EXPECT_EQ(mixed.status, 2) << mixed.messages;
    EXPECT_NE(mixed.messages.find("1 of 3 files failed"), std::string::npos) << mixed.messages;
    EXPECT_FALSE(readFile(dir.file("enc2/in1.aac")).empty());
    ASSERT_EQ(mkdir(dir.file("other").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(dir.file("other/in0.flac"), readFile(dir.file("in0.wav"))));
    const CliRun clash =
        runCli(dir, inputs[0] + " '" + dir.file("other/in0.flac") + "' -o '" + dir.file("enc3/") + "'");
    EXPECT_EQ(clash.status, 2) << clash.messages;
    EXPECT_NE(clash.messages.find("both be written"), std::string::npos) << clash.messages;
    EXPECT_NE(access(dir.file("enc3").c_str(), F_OK), 0) << "nothing is created before the refusal";
}

#if AACOUT_HAVE_AVFORMAT
struct DemuxedM4a {
    bool ok = false;
    int64_t durationSamples = -1;  // the track's duration after the edit list
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> asc;
    std::string title;
};

DemuxedM4a demux(const std::string& path) {
    DemuxedM4a m;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return m;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams == 1) {
        AVStream* st = fmt->streams[0];
        m.ok = st->codecpar->codec_id == AV_CODEC_ID_AAC;
        m.asc.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
        if (st->duration != AV_NOPTS_VALUE)
            m.durationSamples = av_rescale_q(st->duration, st->time_base, AVRational{1, st->codecpar->sample_rate});
        if (const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "title", nullptr, 0)) m.title = e->value;
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            m.frames.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return m;
}

// M4A from a pipe with a fake length: the track holds exactly the input's
// samples, the frames decode, the tags arrive.
TEST(CliTest, M4aOutput) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    ScratchDir dir;
    constexpr int kFrames = 30000;
    WavLayout s;
    s.dataSizeField = 0xFFFFFFFF;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(s, toBytes(sinePcm(44100, 2, kFrames, 440.0, 8000.0)))));
    for (const char* profile : {"lc", "he"}) {
        const CliRun r =
            runCli(dir, std::string("- --profile ") + profile + " -b 64 --title Tone -o '" + dir.file("o.m4a") + "'",
                   "cat '" + dir.file("in.wav") + "' | ");
        ASSERT_EQ(r.status, 0) << r.messages;
        const DemuxedM4a m = demux(dir.file("o.m4a"));
        ASSERT_TRUE(m.ok) << profile;
        // AAC-LC's edit list presents the input; HE-AAC has no edit list
        // (iTunSMPB only), its track holds every frame: the priming, the
        // input and less than a frame of padding.
        if (profile == std::string("lc")) {
            EXPECT_EQ(m.durationSamples, kFrames) << profile;
        } else {
            EXPECT_GE(m.durationSamples, kFrames + AACOUT_DELAY_HE) << profile;
            EXPECT_LT(m.durationSamples, kFrames + AACOUT_DELAY_HE + AACOUT_FRAME_LENGTH_HE) << profile;
        }
        EXPECT_EQ(m.title, "Tone");
        const DecodedAudio d = decodeRawWithAvcodec(m.frames, m.asc);
        EXPECT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.sampleRate, 44100);
        EXPECT_EQ(d.channels, 2);
        EXPECT_GE(static_cast<int64_t>(d.samples.size() / 2), kFrames) << profile;
    }
}
#endif

// SOURCE_DATE_EPOCH fixes the M4A creation time, so the same input and
// options give the same file; a value that is not a plain count of seconds
// is ignored.
TEST(CliTest, SourceDateEpochMakesM4aReproducible) {
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(WavLayout{}, toBytes(sinePcm(44100, 2, 5000, 440.0, 8000.0)))));
    auto encode = [&](const std::string& epoch, const std::string& name) {
        const CliRun r = runCli(dir, "--quiet '" + dir.file("in.wav") + "' -o '" + dir.file(name) + "'",
                                "SOURCE_DATE_EPOCH=" + epoch + " ");
        EXPECT_EQ(r.status, 0) << r.messages;
        return mp4read::parseFile(readFile(dir.file(name)));
    };
    const mp4read::File a = encode("1700000000", "a.m4a");
    sleep(1);
    const mp4read::File b = encode("1700000000", "b.m4a");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.bytes, b.bytes);
    const auto creation = [](const mp4read::File& f) {
        const mp4read::Box* mvhd = f.root.find("moov/mvhd");
        if (mvhd == nullptr) return uint64_t{0};
        return f.bytes[mvhd->bodyOffset()] == 1 ? mp4read::be64(f.bytes, mvhd->bodyOffset() + 4)
                                                : uint64_t{mp4read::be32(f.bytes, mvhd->bodyOffset() + 4)};
    };
    EXPECT_EQ(creation(a), 1700000000ull + 2082844800ull);  // seconds since 1904
    const uint64_t now = static_cast<uint64_t>(time(nullptr)) + 2082844800ull;
    const uint64_t ignored = creation(encode("17e8", "c.m4a"));
    EXPECT_GE(ignored, now - 5);
    EXPECT_LE(ignored, now + 5);
}

// Tags into M4A: a FLAC file's DESCRIPTION (no COMMENT) becomes the comment
// and its front cover the covr picture; the options add album artist,
// composer and disc number. libavformat reads them back.
TEST(CliTest, M4aTagsFromFlacAndOptions) {
    ScratchDir dir;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(dir.file("plain.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    const auto pcm = sinePcm(44100, 2, 20000, 440.0, 8000.0);
    ASSERT_EQ(sf_write_short(sf, pcm.data(), static_cast<sf_count_t>(pcm.size())), static_cast<sf_count_t>(pcm.size()));
    sf_close(sf);
    // Metadata blocks after STREAMINFO: a Vorbis comment and a picture.
    const auto plain = readFile(dir.file("plain.flac"));
    ASSERT_GT(plain.size(), 42u);
    ASSERT_EQ(std::string(plain.begin(), plain.begin() + 4), "fLaC");
    auto block = [](int type, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> b = {static_cast<uint8_t>(type), static_cast<uint8_t>(body.size() >> 16),
                                  static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    std::vector<uint8_t> comment;
    auto le = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int k = 0; k < 32; k += 8) b.push_back(static_cast<uint8_t>(v >> k));
    };
    auto be = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int k = 24; k >= 0; k -= 8) b.push_back(static_cast<uint8_t>(v >> k));
    };
    le(comment, 0);
    le(comment, 2);
    for (std::string e : {"TITLE=Flac Song", "DESCRIPTION=Liner notes"}) {
        le(comment, static_cast<uint32_t>(e.size()));
        comment.insert(comment.end(), e.begin(), e.end());
    }
    const std::string jpeg = "\xFF\xD8\xFF\xE0 not really a JPEG";
    std::vector<uint8_t> picture;
    be(picture, 3);
    be(picture, 0);
    be(picture, 0);
    for (int k = 0; k < 4; ++k) be(picture, 0);
    be(picture, static_cast<uint32_t>(jpeg.size()));
    picture.insert(picture.end(), jpeg.begin(), jpeg.end());
    std::vector<uint8_t> tagged(plain.begin(), plain.begin() + 42);
    tagged[4] &= 0x7F;  // STREAMINFO is no longer the last block
    for (const auto& b : {block(4, comment), block(6, picture)}) tagged.insert(tagged.end(), b.begin(), b.end());
    // The rest of the file: later blocks (the last flag moves to the last of them) and the frames.
    size_t pos = 42;
    bool last = (plain[4] & 0x80) != 0;
    std::vector<size_t> headers;
    while (!last) {
        last = (plain[pos] & 0x80) != 0;
        headers.push_back(tagged.size() + (pos - 42));
        pos += 4 + ((plain[pos + 1] << 16) | (plain[pos + 2] << 8) | plain[pos + 3]);
    }
    tagged.insert(tagged.end(), plain.begin() + 42, plain.end());
    if (headers.empty()) tagged[42 + block(4, comment).size()] |= 0x80;  // the picture is last
    ASSERT_TRUE(writeFile(dir.file("in.flac"), tagged));

    const CliRun r = runCli(dir, "--quiet --album-artist Band --composer Writer --disc 1/2 '" + dir.file("in.flac") +
                                     "' -o '" + dir.file("o.m4a") + "'");
    ASSERT_EQ(r.status, 0) << r.messages;
#if AACOUT_HAVE_AVFORMAT
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, dir.file("o.m4a").c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    auto tag = [&](const char* key) {
        const AVDictionaryEntry* e = av_dict_get(fmt->metadata, key, nullptr, 0);
        return e ? std::string(e->value) : std::string("(none)");
    };
    EXPECT_EQ(tag("title"), "Flac Song");
    EXPECT_EQ(tag("comment"), "Liner notes");
    EXPECT_EQ(tag("album_artist"), "Band");
    EXPECT_EQ(tag("composer"), "Writer");
    EXPECT_EQ(tag("disc"), "1/2");
    bool cover = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
            cover = std::string(reinterpret_cast<const char*>(st->attached_pic.data),
                                static_cast<size_t>(st->attached_pic.size)) == jpeg;
    }
    EXPECT_TRUE(cover) << "no covr picture with the FLAC file's bytes";
    avformat_close_input(&fmt);
#endif
    // A cover that is no picture is refused before anything is written.
    ASSERT_TRUE(writeFile(dir.file("cover.txt"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    const CliRun badCover = runCli(
        dir, "--cover '" + dir.file("cover.txt") + "' '" + dir.file("in.flac") + "' -o '" + dir.file("c.m4a") + "'");
    EXPECT_EQ(badCover.status, 2) << badCover.messages;
    EXPECT_NE(badCover.messages.find("neither a JPEG nor a PNG"), std::string::npos) << badCover.messages;
    EXPECT_TRUE(readFile(dir.file("c.m4a")).empty());
    // The same tags asked of ADTS output: a warning that says they are dropped.
    const CliRun adts = runCli(dir, "--composer Writer '" + dir.file("in.flac") + "' -o '" + dir.file("o.aac") + "'");
    EXPECT_EQ(adts.status, 0) << adts.messages;
    EXPECT_NE(adts.messages.find("warning: tags are written to M4A output only"), std::string::npos) << adts.messages;
}

// Ctrl-C while the input is still arriving: exit status 130, and the output
// is a complete stream holding every sample read so far.
struct InterruptCase {
    const char* format;  // the output's extension
    int signal;
    friend std::ostream& operator<<(std::ostream& os, const InterruptCase& c) {
        return os << c.format << " " << strsignal(c.signal);
    }
};

class CliInterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(CliInterruptTest, FinishesPlayableFile) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    ScratchDir dir;
    const std::string format = GetParam().format;
    const std::string out = dir.file("o." + format);
    int toChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(toChild[0], 0);
        close(toChild[0]);
        close(toChild[1]);
        const int err = open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execl(AACOUT_CLI_PATH, "aacout", "-", "-o", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    constexpr int kFrames = 15000;  // 60000 bytes: fits the pipe's buffer
    WavLayout s;
    s.dataSizeField = 0xFFFFFFFF;
    const auto wav = makeWav(s, toBytes(sinePcm(44100, 2, kFrames, 440.0, 8000.0)));
    ASSERT_EQ(write(toChild[1], wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
    // Once the pipe is empty the encoder holds every byte and waits in read()
    // for more (15000 is not a multiple of its 4096-frame reads).
    for (int i = 0; i < 1000; ++i) {
        int pending = 0;
        if (ioctl(toChild[0], FIONREAD, &pending) != 0 || pending == 0) break;
        usleep(10000);
    }
    usleep(100000);
    close(toChild[0]);
    kill(pid, GetParam().signal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(toChild[1]);
    const auto messages = readFile(dir.file("stderr.txt"));
    const std::string text(messages.begin(), messages.end());
    ASSERT_TRUE(WIFEXITED(raw)) << text;
    EXPECT_EQ(WEXITSTATUS(raw), 128 + GetParam().signal) << text;
    EXPECT_NE(text.find("interrupted"), std::string::npos) << text;
    if (format == "aac") {
        const DecodedAudio d = decodeAdtsWithAvcodec(readFile(out));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.framesDecoded, (kFrames + 1023) / 1024 + 1);
    }
#if AACOUT_HAVE_AVFORMAT
    if (format == "m4a") {
        const DemuxedM4a m = demux(out);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.durationSamples, kFrames);
        EXPECT_TRUE(decodeRawWithAvcodec(m.frames, m.asc).ok);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, CliInterruptTest,
                         ::testing::Values(InterruptCase{"aac", SIGINT}, InterruptCase{"m4a", SIGINT},
                                           InterruptCase{"aac", SIGTERM}, InterruptCase{"m4a", SIGTERM}),
                         [](const auto& info) {
                             return std::string(info.param.format) +
                                    (info.param.signal == SIGINT ? "_sigint" : "_sigterm");
                         });

}  // namespace
}  // namespace aacout::test
