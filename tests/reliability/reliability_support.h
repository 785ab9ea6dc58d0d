// Shared pieces of the reliability tests and the fuzz targets: a bufstream
// that checks every frame against its buffer while it is confirmed, the
// adversarial test signals, the accepted bit-rate range of a configuration,
// the per-frame bitstream checks (parse, codebook magnitudes, decoders) and
// the worst-case encode of one configuration.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aacout.h"
#include "api/encoder.h"
#include "support/aac_reader.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "common/rates.h"

namespace aacout::test {

// The accepted input rates, ascending.
inline constexpr int kAcceptedRates[12] = {SAMPLE_RATES[0].hz, SAMPLE_RATES[1].hz,  SAMPLE_RATES[2].hz,
                                           SAMPLE_RATES[3].hz, SAMPLE_RATES[4].hz,  SAMPLE_RATES[5].hz,
                                           SAMPLE_RATES[6].hz, SAMPLE_RATES[7].hz,  SAMPLE_RATES[8].hz,
                                           SAMPLE_RATES[9].hz, SAMPLE_RATES[10].hz, SAMPLE_RATES[11].hz};

// ISO sampling_frequency_index of a rate (96000 -> 0 .. 8000 -> 11), -1 if none.
inline int isoRateIndex(int rate) {
    return samplingFrequencyIndexOf(rate);
}

// A bufstream that hands out exactly the requested size followed by guard
// bytes and checks, at every confirm: the count fits the buffer, the guard is
// intact, and (when `encoder` is set) the frame length of the counting pass
// equals the bytes written. Frames are copied only when they fit, so an
// oversized frame is reported instead of read past the buffer.
struct CheckingStream {
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kPattern = 0xA5;

    bufstream base;                       // first member: the callbacks get &base
    const AacEncoder* encoder = nullptr;  // for the counting-pass check (optional)
    bool keepFrames = true;               // false: check only (soak)

    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> violations;
    std::vector<int64_t> stamps;
    uint64_t frameCount = 0;  // non-empty frames confirmed
    uint64_t totalBytes = 0;
    uint32_t largestFrame = 0;
    uint32_t lastRequestSize = 0;
    int requests = 0, confirmCalls = 0, frameAuxCalls = 0, streamInfoCalls = 0;

    // Failure injection: the n-th call (0-based) fails; -1 = never.
    int failRequestAt = -1;
    int failConfirmAt = -1;       // confirm returns count - 1 (1 for a count of 0)
    int failFrameAuxinfoAt = -1;  // FRAME_INFO_ID auxinfo returns 1

    std::vector<uint8_t> buffer;

    CheckingStream() {
        std::memset(&base, 0, sizeof base);
        base.request = &CheckingStream::request;
        base.confirm = &CheckingStream::confirm;
        base.auxinfo = &CheckingStream::auxinfo;
    }
    CheckingStream(const CheckingStream&) = delete;
    CheckingStream& operator=(const CheckingStream&) = delete;

    bufstream* stream() { return &base; }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> all;
        for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
        return all;
    }

  private:
    static CheckingStream* self(bufstream* s) { return reinterpret_cast<CheckingStream*>(s); }

    static uint8_t* AACOUT_CALL request(bufstream* s, uint32_t size) {
        CheckingStream* t = self(s);
        const int n = t->requests++;
        t->lastRequestSize = size;
        if (n == t->failRequestAt) return nullptr;
        t->buffer.assign(size + kGuard, kPattern);
        return t->buffer.data();
    }

    static uint32_t AACOUT_CALL confirm(bufstream* s, uint32_t bytes) {
        CheckingStream* t = self(s);
        const int n = t->confirmCalls++;
        if (bytes > t->lastRequestSize)
            t->violations.push_back("frame of " + std::to_string(bytes) + " bytes exceeds its buffer of " +
                                    std::to_string(t->lastRequestSize));
        for (size_t i = t->lastRequestSize; i < t->buffer.size(); ++i)
            if (t->buffer[i] != kPattern) {
                t->violations.push_back("write past the end of the buffer");
                break;
            }
        if (bytes > 0 && t->encoder != nullptr && t->encoder->aacFrameLength != static_cast<int32_t>(bytes))
            t->violations.push_back("counting pass gives " + std::to_string(t->encoder->aacFrameLength) +
                                    " bytes, writing pass " + std::to_string(bytes));
        if (n == t->failConfirmAt) return bytes == 0 ? 1 : bytes - 1;
        if (bytes > 0 && bytes <= t->lastRequestSize) {
            ++t->frameCount;
            t->totalBytes += bytes;
            t->largestFrame = std::max(t->largestFrame, bytes);
            if (t->keepFrames) t->frames.emplace_back(t->buffer.begin(), t->buffer.begin() + bytes);
        }
        return bytes;
    }

    static int32_t AACOUT_CALL auxinfo(bufstream* s, uint32_t, uint32_t id, void* record, uint32_t size) {
        CheckingStream* t = self(s);
        if (id == STREAM_INFO_ID) {
            if (t->frameAuxCalls > 0 || t->streamInfoCalls > 0) t->violations.push_back("stream record not first");
            ++t->streamInfoCalls;
            return 0;
        }
        if (id != FRAME_INFO_ID || size != 16) {
            t->violations.push_back("unexpected auxinfo record");
            return 0;
        }
        const int n = t->frameAuxCalls++;
        uint32_t lo, hi;
        std::memcpy(&lo, static_cast<const uint8_t*>(record) + 8, 4);
        std::memcpy(&hi, static_cast<const uint8_t*>(record) + 12, 4);
        const int64_t stamp = static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo);
        if (t->keepFrames) t->stamps.push_back(stamp);
        return n == t->failFrameAuxinfoAt ? 1 : 0;
    }
};

// The adversarial signals of the worst-case tests.
enum class Signal {
    WhiteNoise,            // independent full-scale uniform noise per channel
    Square,                // full-scale square waves, a different period per channel
    ClippedSine,           // a sine at four times full scale, clipped
    Dc,                    // +32767 or -32768 in every sample
    Impulses,              // isolated 1-sample full-scale impulses
    SilenceThenFullScale,  // digital silence, then full-scale noise and square at once
    AlternatingExtremes,   // +32767, -32768, ... (the Nyquist frequency at full scale)
    AntiPhaseNoise,        // full-scale noise with every odd channel the negation of the one before
};

constexpr Signal kAllSignals[] = {Signal::WhiteNoise,
                                  Signal::Square,
                                  Signal::ClippedSine,
                                  Signal::Dc,
                                  Signal::Impulses,
                                  Signal::SilenceThenFullScale,
                                  Signal::AlternatingExtremes,
                                  Signal::AntiPhaseNoise};

inline const char* signalName(Signal s) {
    switch (s) {
        case Signal::WhiteNoise:
            return "white_noise";
        case Signal::Square:
            return "square";
        case Signal::ClippedSine:
            return "clipped_sine";
        case Signal::Dc:
            return "dc";
        case Signal::Impulses:
            return "impulses";
        case Signal::SilenceThenFullScale:
            return "silence_then_full_scale";
        case Signal::AlternatingExtremes:
            return "alternating_extremes";
        case Signal::AntiPhaseNoise:
            return "anti_phase_noise";
    }
    return "?";
}

inline int16_t clip16(double v) {
    return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(v))));
}

// Interleaved PCM of `frames` sample frames.
inline std::vector<int16_t> adversarialPcm(Signal kind, int channels, int frames, int rate, uint32_t seed) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> full(-32768, 32767);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            int16_t v = 0;
            switch (kind) {
                case Signal::WhiteNoise:
                    v = static_cast<int16_t>(full(rng));
                    break;
                case Signal::Square: {
                    const int period = 2 * (7 + 13 * c) + (rate / 1000);
                    v = (i % period) < period / 2 ? 32767 : -32768;
                    break;
                }
                case Signal::ClippedSine:
                    v = clip16(4.0 * 32767.0 * std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * i / rate));
                    break;
                case Signal::Dc:
                    v = (c % 2 == 0) ? 32767 : -32768;
                    break;
                case Signal::Impulses:
                    v = (i % (1531 + 97 * c) == 700) ? 32767 : 0;
                    break;
                case Signal::SilenceThenFullScale: {
                    if (i < frames / 2) break;
                    const int period = 2 * (3 + 5 * c) + 1;
                    v = (c % 2 == 0) ? static_cast<int16_t>(full(rng)) : ((i % period) < period / 2 ? 32767 : -32768);
                    break;
                }
                case Signal::AlternatingExtremes:
                    v = (i % 2 == 0) ? 32767 : -32768;
                    break;
                case Signal::AntiPhaseNoise: {
                    const int16_t n = static_cast<int16_t>(full(rng));
                    v = n;
                    if (c % 2 == 1) v = clip16(-static_cast<double>(pcm[static_cast<size_t>(i) * channels + c - 1]));
                    break;
                }
            }
            pcm[static_cast<size_t>(i) * channels + c] = v;
        }
    return pcm;
}

inline std::vector<uint8_t> pcmBytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> b(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        b[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(pcm[i]) & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(pcm[i]) >> 8);
    }
    return b;
}

// Settings of one configuration (CBR at bitrateIndex, or VBR quality vbr > 0).
inline AacSettings settingsFor(int channels, int heAacType, int bitrateIndex, int vbr, int headerType) {
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.channels = channels;
    s.heAacType = heAacType;
    s.bitrateIndex = bitrateIndex;
    s.bitrateType = vbr;
    s.headerType = headerType;
    return s;
}

// Lowest and highest bit-rate index that the settings check accepts as they
// are; {0, 0} when none does.
struct BitrateRange {
    int lowest = 0, highest = 0;
};

inline BitrateRange acceptedBitrates(int channels, int heAacType, int rate) {
    BitrateRange r;
    for (int i = 1; i <= 31; ++i) {
        AacSettings s = settingsFor(channels, heAacType, i, 0, 1);
        if (aacOutAudioChkSettings(nullptr, &s, 0, rate, AAC_CHECK_SKIP_VIDEO) != 0) continue;
        if (r.lowest == 0) r.lowest = i;
        r.highest = i;
    }
    return r;
}

// Parses every frame; returns the first problem, empty when all are sound:
// each frame parses completely, its alignment bits are zero, it has the
// expected elements, and every spectral value lies within the escape
// codebook's range.
inline std::string checkFrames(const std::vector<std::vector<uint8_t>>& frames, int headerType, int rate,
                               int coreChannels) {
    const int iso = isoRateIndex(rate);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        ParsedFrame p = headerType == 1 ? parseAdtsFrame(f) : parseRawDataBlock(f, iso);
        const std::string at = "frame " + std::to_string(i) + ": ";
        if (!p.ok) return at + p.error;
        if (headerType == 1 && p.adts.frameLength != static_cast<int>(f.size()))
            return at + "aac_frame_length " + std::to_string(p.adts.frameLength) + " != " + std::to_string(f.size()) +
                   " bytes";
        if ((p.endBit + 7) / 8 != static_cast<int>(f.size())) return at + "bytes after the END element";
        if (!p.paddingZero) return at + "non-zero alignment bits";
        int channelsSeen = 0;
        for (const ParsedElement& e : p.elements)
            for (const ParsedChannelStream& c : e.channels) {
                ++channelsSeen;
                for (int v : c.spectrum)
                    if (v > 8191 || v < -8191) return at + "spectral value beyond 8191";
            }
        if (channelsSeen != coreChannels)
            return at + std::to_string(channelsSeen) + " channel streams, expected " + std::to_string(coreChannels);
    }
    return {};
}

// Decodes the stream with libavcodec and faad2; empty when both decode every
// frame without an error (or a decoder is not available), else the first error.
inline std::string decodeProblems(const std::vector<std::vector<uint8_t>>& frames, int headerType, int rate,
                                  int channels, int heAacType, int coreChannels) {
    std::vector<uint8_t> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    const int coreRate = heAacType != 0 ? rate / 2 : rate;
    const auto asc = audioSpecificConfig(isoRateIndex(coreRate), coreChannels, heAacType, isoRateIndex(rate));
    (void)channels;
    if (haveAvcodec()) {
        DecodedAudio d = headerType == 1 ? decodeAdtsWithAvcodec(all) : decodeRawWithAvcodec(frames, asc);
        if (!d.ok) return "libavcodec: " + d.error;
    }
    if (haveFaad()) {
        DecodedAudio d = headerType == 1 ? decodeAdtsWithFaad(all) : decodeRawWithFaad(frames, asc);
        if (!d.ok) return "faad2: " + d.error;
    }
    return {};
}

// One configuration of the worst-case tests (bitrateIndex for CBR, or VBR quality vbr > 0).
struct Config {
    int heAacType, channels, rate, bitrateIndex, vbr, headerType;
};

inline std::string configName(const Config& c) {
    std::string s = c.heAacType == 0 ? "lc" : c.heAacType == 1 ? "he" : "hev2";
    s += "_" + std::to_string(c.channels) + "ch_" + std::to_string(c.rate);
    s += c.vbr ? "_vbr" + std::to_string(c.vbr) : "_idx" + std::to_string(c.bitrateIndex);
    s += c.headerType ? "_adts" : "_raw";
    return s;
}

// The lowest and highest accepted CBR rate of one mode, channel count and rate.
inline void addExtremes(std::vector<Config>& out, int he, int channels, int rate, int header) {
    const BitrateRange r = acceptedBitrates(channels, he, rate);
    if (r.lowest == 0) return;
    out.push_back({he, channels, rate, r.lowest, 0, header});
    if (r.highest != r.lowest) out.push_back({he, channels, rate, r.highest, 0, header});
}

// Encodes one signal and returns the first problem found, empty if none.
inline std::string encodeAndCheck(const Config& c, Signal signal, int framesOfInput) {
    const AacSettings s = settingsFor(c.channels, c.heAacType, c.bitrateIndex, c.vbr, c.headerType);
    CheckingStream out;
    AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, c.rate);
    if (enc == nullptr) return "creation failed";
    out.encoder = enc;
    aacOutAudioInit(enc, out.stream());
    const int frameLength = c.heAacType ? 2048 : 1024;
    const auto pcm = adversarialPcm(signal, c.channels, framesOfInput * frameLength + 123, c.rate,
                                    static_cast<uint32_t>(c.rate + c.channels));
    const auto bytes = pcmBytes(pcm);
    // Pieces of an odd size, so that frames straddle the calls.
    const size_t piece = 3000 * static_cast<size_t>(c.channels) + 2;
    int32_t status = 0;
    for (size_t pos = 0; pos < bytes.size() && status == 0; pos += piece)
        status =
            aacOutAudioPutBytes(enc, bytes.data() + pos, static_cast<uint32_t>(std::min(piece, bytes.size() - pos)));
    if (status == 0) status = aacOutAudioDone(enc, 0);
    const int coreChannels = enc->coreChannels;
    aacOutAudioFree(enc);
    if (status != 0) return "stream status " + std::to_string(status);
    if (!out.violations.empty()) return out.violations.front();
    if (out.frames.size() != static_cast<size_t>(framesOfInput + 2))
        return std::to_string(out.frames.size()) + " frames";
    if (out.largestFrame > 768u * static_cast<uint32_t>(coreChannels)) return "frame beyond 768 bytes per channel";
    std::string p = checkFrames(out.frames, c.headerType, c.heAacType ? c.rate / 2 : c.rate, coreChannels);
    if (!p.empty()) return p;
    return decodeProblems(out.frames, c.headerType, c.rate, c.channels, c.heAacType, coreChannels);
}

}  // namespace aacout::test
