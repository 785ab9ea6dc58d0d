// libsndfile input with TPDF dither to 16 bits.
#include "aacout/pcm_reader.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>

namespace aacout::cli {

PcmReader::~PcmReader() {
    if (file_) sf_close(file_);
}

bool PcmReader::open(const std::string& path, std::string& error) {
    SF_INFO info{};
    // The last 0 tells libsndfile to leave descriptor 0 open when the handle is closed.
    file_ = path == "-" ? sf_open_fd(0, SFM_READ, &info, 0) : sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) {
        // No handle exists after a failed open, so the reason is fetched with a null handle.
        error = "cannot read " + (path == "-" ? std::string("stdin") : path) + ": " + sf_strerror(nullptr);
        return false;
    }
    rate_ = info.samplerate;
    channels_ = info.channels;
    // A length is kept only for seekable input; a pipe reports -1, and callers must read until 0.
    frames_ = (info.seekable && info.frames >= 0) ? info.frames : -1;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    // 8-bit and 16-bit PCM fit int16_t exactly and skip the dither; any other subtype, compressed
    // ones included, goes through float.
    dither_ = !(sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8);
    SF_FORMAT_INFO fmt{};
    fmt.format = info.format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fmt, sizeof fmt) == 0 && fmt.name) formatName_ = fmt.name;
    return true;
}

float PcmReader::uniform() {
    // xorshift32: reproducible dither, the same output for the same input.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    // The top 24 bits over 2^24 give a value in [0, 1) that a float holds exactly. The seed must
    // not be zero, since xorshift would then stay at zero.
    return static_cast<float>(seed_ >> 8) * (1.0f / 16777216.0f);
}

int64_t PcmReader::read(int16_t* out, int64_t maxFrames, std::string& error) {
    sf_count_t got;
    if (!dither_) {
        got = sf_readf_short(file_, out, maxFrames);
    } else {
        scratch_.resize(static_cast<size_t>(maxFrames * channels_));
        got = sf_readf_float(file_, scratch_.data(), maxFrames);
        for (sf_count_t i = 0; i < got * channels_; ++i) {
            // Triangular dither of +-1 LSB, then rounding and clipping.
            float v = scratch_[static_cast<size_t>(i)] * 32768.0f + (uniform() - uniform());
            // Rounds to nearest: 8192.6 becomes 8193. A full-scale 1.0 with zero net dither gives
            // 32768, which is clipped to 32767 and counted.
            float r = std::floor(v + 0.5f);
            if (r > 32767.0f) {
                r = 32767.0f;
                ++clipped_;
            } else if (r < -32768.0f) {
                r = -32768.0f;
                ++clipped_;
            }
            out[i] = static_cast<int16_t>(r);
        }
    }
    // A short count alone looks like the end of the file, so the handle's error state is checked
    // too.
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        error = std::string("read error: ") + sf_strerror(file_);
        return -1;
    }
    return got;
}

}  // namespace aacout::cli
