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

bool haveTool(const char* name) { return std::system(("command -v " + std::string(name) + " >/dev/null").c_str()) == 0; }

// Sample frames ffmpeg decodes from `path` (edit lists applied), -1 when it fails.
int64_t ffmpegFrames(const std::string& path, int channels) {
    const std::string bytes = capture("ffmpeg -v error -i '" + path + "' -f s16le -acodec pcm_s16le - 2>/dev/null | wc -c");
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
    ASSERT_TRUE(writeFile(dir.file("in.wav"), makeWav(withDataSizeField(0xFFFFFFFF),
                                                      toBytes(sinePcm(44100, 2, kFrames, 440.0, 8000.0)))));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string out = dir.file("t" + std::to_string(attempt) + ".m4a");
        // The input stays open (sleep) so that the program waits for more when the signal comes.
        const CliRun r = runCli(dir, "--profile he - -o '" + out + "'",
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

}  // namespace
}  // namespace aacout::test
