// The raw data block of a frame: the ADTS header, each element in coding
// order followed by its SBR fill element when spectral band replication is
// on, the constant-bit-rate padding and the end of the block.
#include "api/frame_writer.h"

#include "sbr/sbr_payload.h"

namespace aacout {

namespace {

int32_t writeAdtsFrameHeader(const AacEncoder& enc, BitBuffer* buffer, int32_t write) {
    return writeAdtsHeader(adtsHeaderFields(enc), buffer, write);
}

}  // namespace

TransportSyntax transportSyntax(Transport transport) {
    // adts_fixed_header and adts_variable_header without CRC: 28 + 28 bits.
    if (transport == Transport::Adts) return TransportSyntax{Transport::Adts, 56, writeAdtsFrameHeader};
    return TransportSyntax{Transport::Raw, 0, nullptr};
}

int32_t writeSbrExtensionElement(AacEncoder& enc, BitBuffer* buffer, int32_t channel, int32_t write) {
    SbrChannelState* second = enc.layout.isPair(channel) ? &enc.sbr[channel + 1] : nullptr;
    PsEncoder* ps = enc.hasPs() ? enc.ps : nullptr;
    return writeSbrExtensionElement(enc.sbr[channel], second, ps, buffer, write);
}

int32_t writeRawDataBlock(AacEncoder& enc, BitBuffer* buffer, int32_t write) {
    int32_t bits = 0;
    if (enc.transport.writeHeader != nullptr) bits += enc.transport.writeHeader(enc, buffer, write);
    const CodedChannels channels = codedChannels(enc);
    for (int32_t i = 0; i < enc.layout.elementCount; ++i) {
        const ChannelElement& el = enc.layout.element[i];
        bits += writeElement(channels, el, buffer, write);
        if (el.kind != ID_LFE && enc.hasSbr()) bits += writeSbrExtensionElement(enc, buffer, el.firstChannel, write);
    }
    if (enc.fillBits > 0) bits += writeFillElements(enc.fillBits, buffer, write);
    return bits + writeEndOfBlock(buffer, write);
}

}  // namespace aacout
