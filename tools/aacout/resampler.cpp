// Sample-rate conversion with libsoxr, loaded when the first resampler opens.
#include "aacout/resampler.h"

#include "aacout/optional_libs.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/rates.h"

namespace aacout::cli {

// Tells which sample rates the encoder takes and converts others with libsoxr. A Resampler is
// opened once with both rates, fed interleaved float blocks through process, then drained with
// flush, as the library holds back samples until it learns that the input has ended. Both calls go
// through run, which appends to the caller's vector. A build without libsoxr has the same
// functions, but they report failure.
bool isAacRate(int rate) {
    return sampleRateIndexOf(rate) >= 0;
}

// On a tie the later row of SAMPLE_RATES wins, because the comparison is `<=`.
int nearestAacRate(int rate) {
    int best = SAMPLE_RATES[0].hz;
    for (const SampleRate& row : SAMPLE_RATES)
        if (std::abs(static_cast<long>(row.hz) - rate) <= std::abs(static_cast<long>(best) - rate)) best = row.hz;
    return best;
}

const char* aacRatesText() {
    // Built on the first call and kept in a static, so the returned pointer stays valid after the
    // call.
    static const std::string text = [] {
        std::string t;
        for (const SampleRate& row : SAMPLE_RATES) t += (t.empty() ? "" : ", ") + std::to_string(row.hz);
        return t + " Hz";
    }();
    return text.c_str();
}

#if AACOUT_HAVE_SOXR
bool resamplerAvailable() {
    return true;
}

Resampler::~Resampler() {
    // open sets `api_` before `soxr_`, so a non-null `soxr_` implies a usable `api_`. This also
    // frees a handle left by an open that reported an error.
    if (soxr_) api_->destroy(soxr_);
}

bool Resampler::open(int inputRate, int outputRate, int channels, std::string& error) {
    api_ = soxrApi(error);
    if (api_ == nullptr) return false;
    soxr_error_t e = nullptr;
    soxr_io_spec_t io = api_->ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = api_->qualitySpec(SOXR_HQ, 0);
    soxr_ = api_->create(inputRate, outputRate, static_cast<unsigned>(channels), &e, &io, &q, nullptr);
    if (soxr_ == nullptr || e != nullptr) {
        error = std::string("cannot set up the resampler: ") + (e ? e : "unknown error");
        return false;
    }
    channels_ = channels;
    ratio_ = static_cast<double>(outputRate) / inputRate;
    return true;
}

// A null `in` means end of input to libsoxr and selects the flush rules here. Lengths count frames
// per channel, so offsets into the interleaved buffers are multiplied by `channels_`.
bool Resampler::run(const float* in, size_t frames, std::vector<float>& out, std::string& error) {
    size_t consumed = 0;
    for (;;) {
        // Expected output of the remaining input plus 256 frames of slack: 1024 frames from 48000
        // to 44100 Hz give 941 + 256 = 1197. A flush gets 256 a pass.
        const size_t room = static_cast<size_t>(std::ceil((frames - consumed) * ratio_)) + 256;
        const size_t base = out.size();
        out.resize(base + room * channels_);
        size_t idone = 0, odone = 0;
        soxr_error_t e = api_->process(soxr_, in ? in + consumed * channels_ : nullptr, in ? frames - consumed : 0,
                                       &idone, out.data() + base, room, &odone);
        // Trims the vector to what was really written, also before an error return.
        out.resize(base + odone * channels_);
        if (e != nullptr) {
            error = std::string("resampling failed: ") + e;
            return false;
        }
        consumed += idone;
        // Input: done once every frame is taken. Flush: done when no more comes out.
        if (in ? consumed >= frames && odone < room : odone == 0) return true;
    }
}

bool Resampler::process(const float* in, size_t frames, std::vector<float>& out, std::string& error) {
    // An empty block must not reach run, where a null pointer would start the flush.
    if (frames == 0) return true;
    return run(in, frames, out, error);
}

bool Resampler::flush(std::vector<float>& out, std::string& error) {
    return run(nullptr, 0, out, error);
}

#else
// Built without libsoxr: input at other rates is refused.
bool resamplerAvailable() {
    return false;
}
Resampler::~Resampler() = default;
bool Resampler::open(int, int, int, std::string& error) {
    error = "this aacout was built without libsoxr and cannot resample";
    return false;
}
bool Resampler::process(const float*, size_t, std::vector<float>&, std::string& error) {
    error = "no resampler";
    return false;
}
bool Resampler::flush(std::vector<float>&, std::string& error) {
    error = "no resampler";
    return false;
}
#endif

}  // namespace aacout::cli
