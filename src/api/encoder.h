// AacEncoder: the one per-stream state record. It is allocated through the host
// allocator, cleared to zero and must stay trivially copyable: plain fields,
// fixed-size arrays and sub-records of each stage, no owning members.
#pragma once
#include <cstdint>
#include <type_traits>

#include "aacout.h"
#include "analysis/filterbank.h"
#include "analysis/ms_info.h"
#include "analysis/psy_model.h"
#include "analysis/tns.h"
#include "analysis/tns_info.h"
#include "analysis/transient.h"
#include "api/kernels.h"
#include "coding/bitbuffer.h"
#include "coding/quant_channel.h"
#include "ps/ps_encoder.h"
#include "sbr/downsampler.h"
#include "sbr/sbr_channel.h"

namespace aacout {

constexpr int MAX_CHANNELS = 6;
constexpr int SBR_DELAY_EXTRA = 385;

}  // namespace aacout

struct AacEncoder {
    // Host interface.
    AacMallocFunction hostMalloc;
    AacFreeFunction hostFree;
    MessageFunction errorMessage;
    MessageFunction warningMessage;
    MessageFunction infoMessage;
    bufstream* outputStream;

    // Kernel tables chosen at creation from the processor's features.
    aacout::Kernels kernels;

    // Stream configuration.
    int32_t coreChannels;
    int32_t inputChannels;
    int32_t mpegVersion, objectType, headerType, bitrateType, heAacType;
    int32_t bitrate;
    int32_t bandwidth;
    int32_t coreRate;
    int32_t inputRate;
    int32_t sampleRateIndex;
    int32_t psEnabled;
    int32_t msEnabled;
    float attackThreshold;

    // Channel layout in coding order (centre, left, right, surrounds, LFE).
    int32_t inputMap[aacout::MAX_CHANNELS];
    int32_t isSingle[aacout::MAX_CHANNELS];
    int32_t isPair[aacout::MAX_CHANNELS];
    int32_t isLfe[aacout::MAX_CHANNELS];
    int32_t partner[aacout::MAX_CHANNELS];
    int32_t elementTag[aacout::MAX_CHANNELS];

    // Bit budget.
    int32_t channelBitrate[aacout::MAX_CHANNELS];
    int32_t meanBits[aacout::MAX_CHANNELS];
    int32_t vbrBits[aacout::MAX_CHANNELS];
    float bitrateShare[aacout::MAX_CHANNELS];
    int32_t totalMeanBits;
    int32_t reservoirSize;
    int32_t shortBlockReserveLimit;
    int32_t reservoirFill;
    int32_t shortBlockReserve;
    int32_t fillBits;               // constant bit rate: bits of ID_FIL padding in this frame
    int32_t adtsBitsPerChannel;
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
    float framePeriod;
    float timestampAccumulator;
    int32_t frameCounter;
    int64_t outputFrames;           // frames that carried output (exact time stamps)

    // Intake.
    int32_t frameLength;
    int32_t pendingSamples;
    int32_t partialBytes;           // bytes of an incomplete sample frame kept for the next call
    uint8_t partialFrame[12];
    uint8_t pcmStash[2048 * 6 * 2];
    float intake1024[aacout::MAX_CHANNELS][1024];
    float intake2048[aacout::MAX_CHANNELS][2048];
    float intakeStereo[2][2048];
    float* heDelay[aacout::MAX_CHANNELS];
    int32_t heDelayLength;          // D = filter length + SBR_DELAY_EXTRA

    // Frame driver, per encoder channel.
    float currentBlock[aacout::MAX_CHANNELS][1024];
    float lookaheadBlock[aacout::MAX_CHANNELS][1024];
    float sbrCurrentBlock[aacout::MAX_CHANNELS][2048];
    float sbrLookaheadBlock[aacout::MAX_CHANNELS][2048];
    float psInput[2][2048];
    float spectrum[aacout::MAX_CHANNELS][1024];
    int32_t quantized[aacout::MAX_CHANNELS][1024];
    int32_t commonWindow[aacout::MAX_CHANNELS];
    int32_t perceptualEntropy[aacout::MAX_CHANNELS];
    int32_t sbrBits[aacout::MAX_CHANNELS];
    int32_t aacFrameLength;         // ADTS aac_frame_length (bytes)
    int32_t adtsBufferFullness;     // ADTS adts_buffer_fullness
    aacout::BitBuffer bitBuffer;

    // Spectral analysis.
    aacout::WindowTables windows;
    aacout::TransientState transient[aacout::MAX_CHANNELS];
    float overlap[aacout::MAX_CHANNELS][1024];
    aacout::PsyModel psy;
    aacout::TnsConfig tnsConfig;
    aacout::TnsInfo tnsInfo[aacout::MAX_CHANNELS];
    aacout::MsInfo msInfo[aacout::MAX_CHANNELS];

    // Quantization and coding.
    aacout::QuantChannel quant[aacout::MAX_CHANNELS];

    // Spectral band replication and parametric stereo.
    aacout::DownsamplerFilter downsampler;
    aacout::SbrChannelState sbr[aacout::MAX_CHANNELS];
    aacout::PsEncoder ps;
};

namespace aacout {
using ::AacEncoder;
using ::bufstream;
using ::MessageFunction;
}  // namespace aacout

static_assert(std::is_trivially_copyable_v<AacEncoder>, "AacEncoder must stay trivially copyable");
