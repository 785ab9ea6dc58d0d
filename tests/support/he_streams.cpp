// Helpers for the HE-AAC and HE-AAC v2 decoder tests.
#include "support/he_streams.h"

#include <cstdlib>

#include "api/encoder.h"
#include "support/aac_reader.h"
#include "support/encode.h"

namespace aacout::test {

namespace {

// bs_coupling of an SBR fill element payload (extension_type first), or -1.
int couplingOfPayload(const std::vector<uint8_t>& payload, bool pair) {
    // The fields must be read in bitstream order, since the flag's position depends on the
    // optional header. With a header and both extras, 4 + 1 + 14 + 2 + 5 + 6 = 32 bits precede
    // bs_data_extra, so the coupling flag is bit 33 counted from zero.
    BitReader r(payload.data(), payload.size());
    if (r.read(4) != 13) return -1;  // EXT_SBR_DATA
    if (r.read(1) != 0) {            // bs_header_flag: sbr_header()
        r.read(14);                  // amp_res, start, stop, xover_band, reserved
        const uint32_t extra1 = r.read(1), extra2 = r.read(1);
        if (extra1) r.read(5);
        if (extra2) r.read(6);
    }
    if (!pair) return -1;
    r.read(1);  // bs_data_extra
    const int coupling = static_cast<int>(r.read(1));
    // A payload that ends too early also gives -1.
    return r.failed ? -1 : coupling;
}

}  // namespace

AacSettings heSettings(int channels, int bitrateIndex, int heAacType, int headerType) {
    AacSettings s = lcSettings(channels, bitrateIndex, headerType, 0);
    s.heAacType = heAacType;
    return s;
}

std::vector<int> acceptedBitrateIndices(AacSettings settings, int rate) {
    std::vector<int> out;
    for (int i = 1; i < 32; ++i) {
        // The check receives a pointer, so a fresh copy per index keeps any change it makes from
        // reaching the next one.
        AacSettings s = settings;
        s.bitrateIndex = i;
        if (aacOutAudioChkSettings(nullptr, &s, 0, rate, 0) == 0) out.push_back(i);
    }
    return out;
}

DecodedPair decodeWithBoth(const TestStream& stream, const AacSettings& s, int rate) {
    DecodedPair d;
    if (s.headerType == 1) {
        d.avcodec = decodeAdtsWithAvcodec(stream.bytes());
        d.faad = decodeAdtsWithFaad(stream.bytes());
    } else {
        const bool he = s.heAacType != 0;
        // SBR doubles the rate, so the core runs at half of it: 48000 Hz output means a 24000 Hz
        // core. HE-AAC v2 also has a single core channel, from which parametric stereo makes two.
        const int coreRate = he ? rate / 2 : rate;
        const int coreChannels = s.heAacType == 2 ? 1 : s.channels;
        const auto asc = audioSpecificConfig(isoSampleRateIndex(coreRate), coreChannels, s.heAacType,
                                             he ? isoSampleRateIndex(rate) : 0);
        d.avcodec = decodeRawWithAvcodec(stream.frames, asc);
        d.faad = decodeRawWithFaad(stream.frames, asc);
    }
    reorderFaadToInputOrder(d.faad);
    return d;
}

SbrBands sbrBandsOf(const AacSettings& settings, int rate, int channel) {
    SbrBands bands;
    AacEncoder* enc = aacOutAudioNew(nullptr, &settings, 0, 0, rate);
    if (enc == nullptr) return bands;
    // Coding-order channel e codes the input channel of the layout.
    for (int e = 0; e < enc->coreChannels && settings.heAacType != 0; ++e) {
        if (enc->layout.inputChannel(e) != channel || enc->layout.isLfe(e)) continue;
        const SbrFreqTables& f = enc->sbr[e].freq;
        // A table of numLow bands has numLow + 1 borders, hence the extra element. The values are
        // copied because the encoder is freed below.
        bands.low.assign(f.low, f.low + f.numLow + 1);
        bands.high.assign(f.high, f.high + f.numHigh + 1);
    }
    aacOutAudioFree(enc);
    return bands;
}

std::vector<int> sbrCouplingFlags(const TestStream& stream, const AacSettings& s, int rate) {
    std::vector<int> flags;
    // A raw frame carries no sample rate, so its parser has to be given the index of the core
    // rate.
    const int coreIndex = isoSampleRateIndex(s.heAacType != 0 ? rate / 2 : rate);
    for (const auto& frame : stream.frames) {
        const ParsedFrame p = s.headerType == 1 ? parseAdtsFrame(frame) : parseRawDataBlock(frame, coreIndex);
        if (!p.ok) {
            // -2 marks a frame that did not parse, apart from the -1 of a payload without a
            // coupling flag.
            flags.push_back(-2);
            continue;
        }
        // A fill element extends the channel element before it, so the loop remembers whether that
        // was a pair. In CPE, FIL, SCE, FIL the first fill is read as a pair and the second as a
        // single channel.
        bool pair = false;
        for (const auto& el : p.elements) {
            if (el.id == ID_CPE) pair = true;
            if (el.id == ID_SCE) pair = false;
            if (el.id == ID_FIL && el.extensionType == 13) flags.push_back(couplingOfPayload(el.payload, pair));
        }
    }
    return flags;
}

}  // namespace aacout::test
