// Raw data block writer: ADTS header, single/pair/LFE elements and their
// individual_channel_stream syntax (ISO/IEC 14496-3). Every function returns
// the bits of the syntax it covers; write 0 only counts (buffer may be null),
// write 1 also writes them through writeBits.
#pragma once
#include <cstdint>

#include "analysis/tns_info.h"
#include "api/encoder.h"
#include "coding/bitbuffer.h"
#include "coding/quant_channel.h"

namespace aacout {

// ADTS header (if headerType is 1), every element of the frame with its SBR
// fill element, the frame's padding (fillBits), END and, in write mode only,
// the byte alignment.
int32_t writeRawDataBlock(AacEncoder& encoder, BitBuffer* buffer, int32_t write);

// Padding for a constant bit rate: the largest number of bits, at most
// `available`, that a run of fill elements takes (0 below 7 bits).
int32_t fillElementBits(int32_t available);

// fill_element run of exactly `bits` bits (a value of fillElementBits): ID_FIL,
// count (with esc_count from 15 bytes on), extension_payload of type EXT_FILL.
int32_t writeFillElements(int32_t bits, BitBuffer* buffer, int32_t write);

// 56-bit ADTS header without CRC.
int32_t writeAdtsHeader(AacEncoder& encoder, BitBuffer* buffer, int32_t write);

// channel_pair_element of channels channel and channel + 1.
int32_t writeChannelPairElement(AacEncoder& encoder, BitBuffer* buffer, int32_t channel,
                                int32_t write);

// individual_channel_stream of one channel (ics_info only without common window).
int32_t writeIndividualChannelStream(AacEncoder& encoder, BitBuffer* buffer, int32_t channel,
                                     int32_t write);

// ics_info: 11 bits for long window sequences, 15 for EIGHT_SHORT_SEQUENCE.
int32_t writeIcsInfo(AacEncoder& encoder, BitBuffer* buffer, int32_t channel, int32_t write);

// section_data over codebooks[g * maxSfb + b].
int32_t writeSectionData(int32_t windowSequence, int32_t groupCount, int32_t maxSfb,
                         const int32_t* codebooks, BitBuffer* buffer, int32_t write);

// scale_factor_data; limits each difference to +-60 by changing the stored
// scalefactor (in both modes).
int32_t writeScaleFactorData(QuantChannel& quant, BitBuffer* buffer, int32_t write);

// tns_data_present and tns_data (one filter per window at most).
int32_t writeTnsData(const TnsInfo& tns, int32_t windowSequence, BitBuffer* buffer,
                     int32_t channel, int32_t write);

}  // namespace aacout
