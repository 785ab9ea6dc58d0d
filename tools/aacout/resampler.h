// The twelve input sample rates that AAC takes and a libsoxr resampler to the
// nearest of them, for input at any other rate.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

typedef struct soxr* soxr_t;

namespace aacout::cli {

struct SoxrApi;

bool isAacRate(int rate);
// The accepted rate closest to `rate` (the higher one on a tie).
int nearestAacRate(int rate);
// "8000, 11025, ..., 96000 Hz".
const char* aacRatesText();

// False when the program was built without libsoxr (a build with it loads the
// library when the first resampler opens, and open fails if it is missing).
bool resamplerAvailable();

class Resampler {
  public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // High-quality conversion of interleaved float samples.
    bool open(int inputRate, int outputRate, int channels, std::string& error);
    // Converts `frames` sample frames, appending the output frames to `out`.
    bool process(const float* in, size_t frames, std::vector<float>& out, std::string& error);
    // Drains the filter's delay at the end of the input.
    bool flush(std::vector<float>& out, std::string& error);

  private:
    const SoxrApi* api_ = nullptr;
    soxr_t soxr_ = nullptr;
    int channels_ = 0;
    double ratio_ = 1.0;
    bool run(const float* in, size_t frames, std::vector<float>& out, std::string& error);
};

}  // namespace aacout::cli
