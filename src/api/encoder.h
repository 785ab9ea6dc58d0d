// AacEncoder: the one per-stream state record. It is allocated through the host
// allocator, cleared to zero and must stay trivially copyable: plain fields,
// fixed-size arrays and sub-records of each stage, no owning members. The
// arrays whose size depends on the channels and the mode (marked "sized")
// follow the record in the same host allocation (allocateEncoder); their
// pointers are null where the mode has no use for them, and a copy of the
// record shares them with the original.
#pragma once
#include <cstdint>
#include <type_traits>

#include "aacout.h"
#include "analysis/filterbank.h"
#include "common/ms_info.h"
#include "analysis/psy_model.h"
#include "analysis/tns.h"
#include "common/tns_info.h"
#include "analysis/transient.h"
#include "api/kernels.h"
#include "api/stream_format.h"
#include "coding/bitbuffer.h"
#include "common/channel_layout.h"
#include "common/quant_channel.h"
#include "ps/ps_encoder.h"
#include "sbr/downsampler.h"
#include "sbr/sbr_channel.h"

struct AacEncoder {
    // Host interface.
    AacMallocFunction hostMalloc;
    AacFreeFunction hostFree;
    MessageFunction errorMessage;
    MessageFunction warningMessage;
    MessageFunction infoMessage;
    bufstream* outputStream;

    // Kernel tables chosen at creation from the processor's level.
    aacout::Kernels kernels;

    // Stream configuration.
    int32_t coreChannels;
    int32_t inputChannels;
    int32_t mpegVersion, objectType, bitrateType;
    aacout::CodingMode mode;
    aacout::TransportSyntax transport;
    int32_t bitrate;
    int32_t bandwidth;
    int32_t coreRate;
    int32_t sampleRateIndex;
    int32_t msEnabled;
    float attackThreshold;

    // Elements in coding order (centre, left, right, surrounds, LFE).
    aacout::ChannelLayout layout;

    // Bit budget.
    int32_t channelBitrate[aacout::MAX_CHANNELS];
    int32_t meanBits[aacout::MAX_CHANNELS];
    int32_t vbrBits[aacout::MAX_CHANNELS];
    float bitrateShare[aacout::MAX_CHANNELS];
    int32_t totalMeanBits;           // the largest frameMeanBits (0 with VBR)
    int64_t meanBitsPerFrameScaled;  // constant bit rate: bitrate x 1024, bits per frame x coreRate
    int64_t meanBitsCarry;           // the fraction of the frame bits carried on, x coreRate
    int32_t reservoirSize;
    int32_t shortBlockReserveLimit;
    int32_t reservoirFill;
    int32_t shortBlockReserve;
    int32_t fillBits;              // constant bit rate: bits of ID_FIL padding in this frame
    int32_t headerBitsPerChannel;  // each core channel's share of the transport header
    int32_t outputBufferSize;

    // Scalefactor band limits.
    int32_t longBandStart[53];
    int32_t shortBandStart[17];
    int32_t longBandCount, shortBandCount;
    int32_t codedLongBands, codedShortBands;
    int32_t lfeLongBands;
    int32_t cutoffLineLong, cutoffLineShort;
    int32_t lfeLineLong;

    // Timing.
    int32_t frameCounter;
    int64_t outputFrames;    // frames that carried output (exact time stamps)
    int32_t streamInfoSent;  // the stream-information record went out
    int32_t finished;        // aacOutAudioDone was called: no more frames

    // Intake.
    int32_t frameLength;
    int32_t pendingSamples;
    int32_t partialBytes;  // bytes of an incomplete sample frame kept for the next call
    uint8_t partialFrame[12];
    uint8_t* pcmStash;            // sized: frameLength x inputChannels samples
    float (*intake1024)[1024];    // sized: inputChannels (none in HE-AAC v2)
    float (*intake2048)[2048];    // sized: inputChannels, HE-AAC only
    float (*intakeStereo)[2048];  // sized: 2, HE-AAC v2 only
    float* heDelay[aacout::MAX_CHANNELS];
    int32_t heDelayLength;  // D = filter length + SBR_DELAY_EXTRA

    // Frame driver, per encoder channel. Each current/look-ahead pair trades
    // its two buffers every frame.
    float (*currentBlock)[1024];       // sized: coreChannels
    float (*lookaheadBlock)[1024];     // sized: coreChannels
    float (*sbrCurrentBlock)[2048];    // sized: coreChannels, HE-AAC only
    float (*sbrLookaheadBlock)[2048];  // sized: coreChannels, HE-AAC only
    float (*spectrum)[1024];           // sized: coreChannels
    int32_t (*quantized)[1024];        // sized: coreChannels
    int32_t commonWindow[aacout::MAX_CHANNELS];
    int32_t perceptualEntropy[aacout::MAX_CHANNELS];
    int32_t sbrBits[aacout::MAX_CHANNELS];
    int32_t aacFrameLength;      // ADTS aac_frame_length (bytes)
    int32_t adtsBufferFullness;  // ADTS adts_buffer_fullness
    aacout::BitBuffer bitBuffer;

    // Spectral analysis.
    aacout::TransientState transient[aacout::MAX_CHANNELS];
    float (*overlap)[1024];  // sized: coreChannels
    aacout::PsyModel psy;
    aacout::TnsConfig tnsConfig;
    aacout::TnsInfo tnsInfo[aacout::MAX_CHANNELS];
    aacout::MsInfo msInfo[aacout::MAX_CHANNELS];

    // Quantization and coding.
    aacout::QuantChannel* quant;  // sized: coreChannels

    // Spectral band replication and parametric stereo.
    aacout::DownsamplerFilter downsampler;
    aacout::SbrChannelState* sbr;  // sized: coreChannels (2 in HE-AAC v2), HE only
    aacout::PsEncoder* ps;         // sized: 1, HE-AAC v2 only

    bool hasSbr() const { return mode != aacout::CodingMode::AacLc; }
    bool hasPs() const { return mode == aacout::CodingMode::HeAacV2; }
};

namespace aacout {
using ::AacEncoder;
using ::bufstream;
using ::MessageFunction;
}  // namespace aacout

static_assert(std::is_trivially_copyable_v<AacEncoder>, "AacEncoder must stay trivially copyable");
