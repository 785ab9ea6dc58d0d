/*
 * Measures the bits per second that a run of encoded frames delivers, and prepares a recording to
 * encode for such measurements. The rate comes twice, once from the frame sizes alone and once
 * with the change in decoder buffer fullness added. The recording is read from a bundled file or
 * synthesised, then spread over the channels asked for.
 */
#include "support/delivery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/corpus.h"
#include "support/signals.h"

namespace aacout::test {

Delivery deliveredRate(const Encoded& e, size_t first, size_t last, int frameLength, int rate, int coreChannels) {
    const auto& frames = e.stream->frames;
    double bits = 0;
    for (size_t k = first; k < last; ++k) bits += 8.0 * static_cast<double>(frames[k].size());
    // Fullness counts 32-bit units per channel, so a rise from 100 to 110 with two channels adds
    // 32 * 2 * 10 = 640 bits. With first at 0 no earlier frame gives a starting level.
    const double saved =
        first == 0 || last == 0
            ? 0.0
            : 32.0 * coreChannels * (adtsBufferFullness(frames[last - 1]) - adtsBufferFullness(frames[first - 1]));
    const double duration = static_cast<double>(last - first) * frameLength / rate;
    return {bits / duration, (bits + saved) / duration};
}

std::vector<int16_t> bundledRecording(int channels, size_t frames) {
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels), 0);
#ifdef AACOUT_HAVE_SNDFILE
    const CorpusExcerpt x = readBundledExcerpt(2.0, 10.0);
    EXPECT_TRUE(x.ok) << "samples/demo.flac could not be read";
    if (!x.ok) return pcm;
#else
    CorpusExcerpt x;
    x.pcm = noisePcm(2, 10 * 44100, 60.0, 17);
    for (size_t i = 0; i < x.pcm.size() / 2; ++i) {
        const double t = static_cast<double>(i) / 44100,
                     note = 220.0 * std::pow(2.0, static_cast<int>(t * 3) % 7 / 12.0);
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * t * 1.5);
        for (int c = 0; c < 2; ++c) {
            double v = 0;
            for (int h = 1; h <= 6; ++h) v += 3000.0 / h * std::sin(2 * M_PI * note * h * (c ? 1.002 : 1.0) * t);
            x.pcm[2 * i + c] = static_cast<int16_t>(std::lround(x.pcm[2 * i + c] + env * v));
        }
    }
#endif
    const size_t have = x.pcm.size() / 2;
    // Channels 2 and 3 read 997 frames ahead of 0 and 1, wrapping at the end.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * channels + c] = x.pcm[((i + 997 * static_cast<size_t>(c / 2)) % have) * 2 + c % 2];
    return pcm;
}

}  // namespace aacout::test
