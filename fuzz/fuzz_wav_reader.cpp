// Fuzz target: the command-line encoder's WAV/RF64/BW64 header parser and the
// sample decoding behind it, on arbitrary bytes.
//
// Properties checked:
//  - the parser never reads outside the buffer (the sanitizers watch);
//  - Ok puts the data start inside the bytes given, with a non-zero channel
//    count and sample rate; Error comes with a message;
//  - fed as from a pipe in growing prefixes, it answers NeedMore until it
//    reaches the same answer as on the whole input;
//  - with the stream size known, a complete header gives the same result as
//    without, or an error (a chunk running past the end);
//  - the samples after the header decode into finite values of at most full scale.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aacout/sample_format.h"
#include "aacout/wav_header.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace aacout::cli;

bool sameHeader(const WavHeader& a, const WavHeader& b) {
    return a.rf64 == b.rf64 && a.formatTag == b.formatTag && a.extensible == b.extensible && a.channels == b.channels &&
           a.sampleRate == b.sampleRate && a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample &&
           a.validBits == b.validBits && a.channelMask == b.channelMask && a.dataOffset == b.dataOffset &&
           a.dataBytes == b.dataBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly `size` bytes in their own block, so that any over-read is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();

    WavHeader whole;
    std::string error;
    const WavParse result = parseWavHeader(p, size, 0, whole, error);
    if (result == WavParse::Ok) {
        FUZZ_CHECK(whole.dataOffset <= size);
        FUZZ_CHECK(whole.dataOffset >= 20);
        FUZZ_CHECK(whole.channels > 0 && whole.sampleRate > 0);
        FUZZ_CHECK(whole.validBits <= whole.bitsPerSample ||
                   (whole.formatTag != WAV_FORMAT_PCM && whole.formatTag != WAV_FORMAT_IEEE_FLOAT));
    } else if (result == WavParse::Error) {
        FUZZ_CHECK(!error.empty());
    }
    if (size >= 12) FUZZ_CHECK(looksLikeWav(p, size) || result == WavParse::Error);

    // As from a pipe: growing prefixes (each in a block of its own size).
    for (size_t n = 0; n <= size; n = n < 16 ? n + 1 : n + n / 2 + 1) {
        const size_t len = n > size ? size : n;
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
        WavHeader h;
        std::string e;
        const WavParse r = parseWavHeader(prefix.empty() ? nullptr : prefix.data(), len, 0, h, e);
        if (r == WavParse::NeedMore) continue;
        FUZZ_CHECK(r == result);
        if (r == WavParse::Ok) FUZZ_CHECK(sameHeader(h, whole));
        break;
    }

    // The stream size known (a regular file of exactly these bytes).
    WavHeader known;
    std::string knownError;
    const WavParse k = parseWavHeader(p, size, size, known, knownError);
    FUZZ_CHECK(k != WavParse::NeedMore || size == 0);
    if (k == WavParse::Ok) {
        FUZZ_CHECK(result == WavParse::Ok);
        FUZZ_CHECK(known.dataOffset == whole.dataOffset && known.channels == whole.channels);
    }
    if (result == WavParse::Error) FUZZ_CHECK(k == WavParse::Error);

    // Decode the samples that follow the header.
    if (result == WavParse::Ok) {
        const SampleFormat format = sampleFormatOfWav(whole.formatTag, whole.bitsPerSample);
        const int width = sampleBytes(format);
        if (format != SampleFormat::None) {
            FUZZ_CHECK(width > 0);
            const size_t count = (size - whole.dataOffset) / static_cast<size_t>(width);
            std::vector<float> samples(count + 1);
            decodeSamples(format, p + whole.dataOffset, count, samples.data());
            for (size_t i = 0; i < count; ++i) {
                const bool isFloat = format == SampleFormat::F32LE || format == SampleFormat::F64LE;
                if (isFloat) continue;  // float input may hold any value, infinities included
                FUZZ_CHECK(std::isfinite(samples[i]) && samples[i] >= -1.0f && samples[i] <= 1.0f);
            }
        }
    }
    return 0;
}
