// Whole-stream encoding helper for the tests.
#include "support/encode.h"

#include <algorithm>

#include "common/rates.h"
#include "support/signals.h"

namespace aacout::test {

int bitrateOfIndex(int index) {
    return bitrateFromIndex(index);
}

AacSettings lcSettings(int channels, int bitrateIndex, int headerType, int vbr) {
    AacSettings s;
    // The defaults go in first; applied later, they could overwrite the choices below.
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.channels = channels;
    s.bitrateIndex = bitrateIndex;
    s.headerType = headerType;
    s.bitrateType = vbr;
    s.heAacType = 0;
    return s;
}

Encoded encodePcm(const AacSettings& settings, int sampleRate, const std::vector<int16_t>& pcm, uint32_t pieceBytes,
                  ResourceLookup lookup, const std::function<void(AacEncoder*)>& afterCreate) {
    Encoded out;
    out.stream = std::make_unique<TestStream>();
    AacEncoder* enc = aacOutAudioNew(lookup, &settings, 0, 0, sampleRate);
    // On failure created stays false, but the stream pointer is already set, so callers can still
    // look at its frames.
    if (enc == nullptr) return out;
    out.created = true;
    if (afterCreate) afterCreate(enc);
    aacOutAudioInit(enc, out.stream->stream());
    const std::vector<uint8_t> bytes = toBytes(pcm);
    size_t pos = 0;
    const size_t piece = pieceBytes == 0 ? std::max<size_t>(bytes.size(), 1) : pieceBytes;
    // Feeding stops at the first nonzero status, which stays in putStatus. The last piece may be
    // short: 10 bytes in pieces of 4 go as 4, 4 and 2.
    while (pos < bytes.size() && out.putStatus == 0) {
        const size_t n = std::min(piece, bytes.size() - pos);
        out.putStatus = aacOutAudioPutBytes(enc, bytes.data() + pos, static_cast<uint32_t>(n));
        pos += n;
    }
    // This runs even after a failed put, so both statuses are recorded before the instance is
    // freed.
    out.doneStatus = aacOutAudioDone(enc, 0);
    aacOutAudioFree(enc);
    return out;
}

}  // namespace aacout::test
