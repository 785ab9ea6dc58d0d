// Whole-stream encoding helper for the tests.
#include "support/encode.h"

#include <algorithm>

#include "support/signals.h"

namespace aacout::test {

int bitrateOfIndex(int index) {
    static constexpr int kBitrates[32] = {0,      6000,   7000,   8000,   10000,  12000,  14000,  16000,
                                          20000,  24000,  28000,  32000,  40000,  48000,  56000,  64000,
                                          80000,  96000,  112000, 128000, 160000, 192000, 224000, 256000,
                                          320000, 384000, 448000, 512000, 640000, 768000, 896000, 1024000};
    return index >= 0 && index < 32 ? kBitrates[index] : 0;
}

AacSettings lcSettings(int channels, int bitrateIndex, int headerType, int vbr) {
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.channels = channels;
    s.bitrateIndex = bitrateIndex;
    s.headerType = headerType;
    s.bitrateType = vbr;
    s.heAacType = 0;
    return s;
}

Encoded encodePcm(const AacSettings& settings, int sampleRate, const std::vector<int16_t>& pcm,
                  uint32_t pieceBytes, ResourceLookup lookup) {
    Encoded out;
    out.stream = std::make_unique<TestStream>();
    AacEncoder* enc = aacOutAudioNew(lookup, &settings, 0, 0, sampleRate);
    if (enc == nullptr) return out;
    out.created = true;
    aacOutAudioInit(enc, out.stream->stream());
    const std::vector<uint8_t> bytes = toBytes(pcm);
    size_t pos = 0;
    const size_t piece = pieceBytes == 0 ? std::max<size_t>(bytes.size(), 1) : pieceBytes;
    while (pos < bytes.size() && out.putStatus == 0) {
        const size_t n = std::min(piece, bytes.size() - pos);
        out.putStatus = aacOutAudioPutBytes(enc, bytes.data() + pos, static_cast<uint32_t>(n));
        pos += n;
    }
    out.doneStatus = aacOutAudioDone(enc, 0);
    aacOutAudioFree(enc);
    return out;
}

}  // namespace aacout::test
