// The raw data block of a frame from the encoder's records: the adapters
// between the instance and the element, SBR and fill writers, and the view of
// a channel that pricing in the rate loop reads.
#pragma once
#include <cstdint>

#include "api/encoder.h"
#include "coding/bitstream_writer.h"
#include "coding/noiseless.h"

namespace aacout {

// What channel e's price includes besides its own syntax: its TNS data, the
// ms_info of its slot, its shares of the SBR payload and the transport header, and
// the instance's trellis kernel.
inline ChannelPricing channelPricing(const AacEncoder& encoder, int32_t e) {
    return ChannelPricing{&encoder.tnsInfo[e], &encoder.msInfo[e], e, encoder.sbrBits[e] + encoder.headerBitsPerChannel,
                          &encoder.kernels.noiseless};
}

// The coded channels of the frame as the element writers read them.
inline CodedChannels codedChannels(AacEncoder& encoder) {
    return CodedChannels{encoder.quant, encoder.tnsInfo, encoder.msInfo, encoder.commonWindow};
}

inline AdtsHeaderFields adtsHeaderFields(const AacEncoder& encoder) {
    return AdtsHeaderFields{encoder.mpegVersion,  encoder.objectType,     encoder.sampleRateIndex,
                            encoder.coreChannels, encoder.aacFrameLength, encoder.adtsBufferFullness};
}

// The fill element with the SBR payload of the element whose first channel is
// `channel` (with the PS data of HE-AAC v2); returns its bits.
int32_t writeSbrExtensionElement(AacEncoder& encoder, BitBuffer* buffer, int32_t channel, int32_t write);

// The transport's record (header bits and writer).
TransportSyntax transportSyntax(Transport transport);

// The transport's header (ADTS), every element of the frame with its SBR
// fill element, the frame's padding (fillBits), END and, in write mode only,
// the byte alignment. write 0 only counts (buffer may be null).
int32_t writeRawDataBlock(AacEncoder& encoder, BitBuffer* buffer, int32_t write);

}  // namespace aacout
