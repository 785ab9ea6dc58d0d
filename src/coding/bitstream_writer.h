// Raw data block writer: ADTS header, single/pair/LFE elements and their
// individual_channel_stream syntax (ISO/IEC 14496-3). Every function returns
// the bits of the syntax it covers; write 0 only counts (buffer may be null),
// write 1 also writes them through writeBits.
#pragma once
#include <cstdint>

#include "common/ms_info.h"
#include "common/tns_info.h"
#include "coding/bitbuffer.h"
#include "common/channel_layout.h"
#include "common/quant_channel.h"

namespace aacout {

// The coded channels of a frame as the element writers read them, indexed by
// encoder channel: the quantizer records (writeScaleFactorData may limit
// their scalefactors), tns_data, ms_info (in the slot of a pair's first
// channel) and common_window (set on both channels of a pair).
struct CodedChannels {
    QuantChannel* quant;
    const TnsInfo* tns;
    const MsInfo* ms;
    const int32_t* commonWindow;
};

// The fields of the ADTS header that change with the stream or the frame.
struct AdtsHeaderFields {
    int32_t mpegVersion;  // 7: MPEG-4 (ID 0), else MPEG-2
    int32_t objectType;
    int32_t sampleRateIndex;  // the encoder's ascending SampleRateIndex
    int32_t channelConfiguration;
    int32_t aacFrameLength;  // bytes, header included
    int32_t adtsBufferFullness;
};

// One syntactic element: single_channel_element, lfe_channel_element or
// channel_pair_element.
int32_t writeElement(const CodedChannels& channels, const ChannelElement& element, BitBuffer* buffer, int32_t write);

// ID_END and, in write mode only, the byte alignment of the raw data block.
int32_t writeEndOfBlock(BitBuffer* buffer, int32_t write);

// Padding for a constant bit rate: the largest number of bits, at most
// `available`, that a run of fill elements takes (0 below 7 bits).
int32_t fillElementBits(int32_t available);

// fill_element run of exactly `bits` bits (a value of fillElementBits): ID_FIL,
// count (with esc_count from 15 bytes on), extension_payload of type EXT_FILL.
int32_t writeFillElements(int32_t bits, BitBuffer* buffer, int32_t write);

// 56-bit ADTS header without CRC.
int32_t writeAdtsHeader(const AdtsHeaderFields& header, BitBuffer* buffer, int32_t write);

// channel_pair_element of channels channel and channel + 1.
int32_t writeChannelPairElement(const CodedChannels& channels, BitBuffer* buffer, int32_t channel, int32_t tag,
                                int32_t write);

// individual_channel_stream of one channel (ics_info only without common window).
int32_t writeIndividualChannelStream(const CodedChannels& channels, BitBuffer* buffer, int32_t channel, int32_t write);

// ics_info: 11 bits for long window sequences, 15 for EIGHT_SHORT_SEQUENCE.
int32_t writeIcsInfo(const QuantChannel& quant, BitBuffer* buffer, int32_t write);

// section_data over codebooks[g * maxSfb + b].
int32_t writeSectionData(int32_t windowSequence, int32_t groupCount, int32_t maxSfb, const int32_t* codebooks,
                         BitBuffer* buffer, int32_t write);

// scale_factor_data; limits each difference to +-60 by changing the stored
// scalefactor (in both modes).
int32_t writeScaleFactorData(QuantChannel& quant, BitBuffer* buffer, int32_t write);

// tns_data_present and tns_data (one filter per window at most).
int32_t writeTnsData(const TnsInfo& tns, int32_t windowSequence, BitBuffer* buffer, int32_t channel, int32_t write);

}  // namespace aacout
