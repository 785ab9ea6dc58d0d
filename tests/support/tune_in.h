// Helpers of the tune-in tests (a stream decoded from a later point against
// the decode of the whole stream): a test signal with a stereo image, the
// alignment of a decoded piece with the whole, the recovery measure, and the
// outside decoders (GStreamer, ffmpeg) run through their programs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace aacout::test {

constexpr double kJoinSeconds = 0.5;     // the decoder must be back this long after the join
constexpr double kMeasureSeconds = 1.0;  // measured after that

// Noise with a slow level contour and a few tones; channels share part of
// their noise (an HE-AAC v2 stereo image of correlation about 0.3).
std::vector<int16_t> tuneInSignal(int rate, int channels, int frames);

// The lag L with piece[i] ~ whole[i + L].
int alignLag(const std::vector<double>& whole, const std::vector<double>& piece, int rate);

struct Recovery {
    double seconds = 1e9;  // from the join until every later block is within the limits
    double worstDb = 0;    // largest high-band deviation from kJoinSeconds on
    double worstCorr = 0;  // largest L/R correlation deviation from kJoinSeconds on
    int channels = 0;
};

// Compares `piece` (decoded from the join on) with `whole` in 50 ms blocks
// over kJoinSeconds + kMeasureSeconds: the high band [loHz, hiHz) of every
// channel (3 dB) and, for stereo with stereoImage, the L/R correlation of
// 0.1 s windows (0.05).
Recovery compareFromJoin(const std::vector<float>& whole, int wholeChannels, const std::vector<float>& piece,
                         int pieceChannels, int rate, double loHz, double hiHz, bool stereoImage);

// EXPECTs that the decode is back within kJoinSeconds (and prints the figures
// with AACOUT_TEST_FIGURES set).
void expectRecovered(const Recovery& r, int channels, bool ps, const std::string& what);

struct Wav {
    int channels = 0;
    std::vector<float> samples;
};

// Interleaved samples of a 16-bit PCM WAV file (empty when unreadable).
Wav readWavFile(const std::string& path);

bool haveGstElements(const char* elements);  // every element of the space-separated list
bool haveFfmpeg();

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() / ("aacout_tune_in_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// `in` through "filesrc ! <decode> ! ... ! wavenc" into `out`, read back.
Wav gstDecode(const std::string& in, const std::string& decode, const std::string& out);
// `in` decoded by ffmpeg (with `options` before -i, e.g. "-ss 5") into `out`.
Wav ffmpegDecode(const std::string& in, const std::string& out, const std::string& options = "");

}  // namespace aacout::test
