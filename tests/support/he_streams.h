// HE-AAC and HE-AAC v2 streams for the decoder tests: settings, decoding with
// both decoders (ADTS, or raw frames with an explicit-signalling
// AudioSpecificConfig), the decoders' output delays and the SBR band tables
// the encoder chose.
#pragma once
#include <cstdint>
#include <vector>

#include "aacout.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/test_stream.h"

namespace aacout::test {

// libavcodec profile values (FF_PROFILE_AAC_*).
constexpr int kAvProfileLc = 1;
constexpr int kAvProfileHe = 4;
constexpr int kAvProfileHeV2 = 28;

// Output sample at which input sample 0 appears, by heAacType (0 LC, 1 HE,
// 2 HE v2). libavcodec plays the encoder's first frame; faad2 drops the first
// decoded frame (1024 samples for LC, 2048 at the output rate with SBR).
constexpr int kAvcodecDelay[3] = {AACOUT_DELAY_LC, AACOUT_DELAY_HE, AACOUT_DELAY_HEV2};
constexpr int kFaadDelay[3] = {AACOUT_DELAY_LC - AACOUT_FRAME_LENGTH_LC, AACOUT_DELAY_HE - AACOUT_FRAME_LENGTH_HE,
                               AACOUT_DELAY_HEV2 - AACOUT_FRAME_LENGTH_HE};

// Settings for HE-AAC (heAacType 1) or HE-AAC v2 (2) at a bit-rate table index.
AacSettings heSettings(int channels, int bitrateIndex, int heAacType, int headerType);

// Every bit-rate index the settings check accepts unchanged for these settings
// at `rate`, ascending.
std::vector<int> acceptedBitrateIndices(AacSettings settings, int rate);

struct DecodedPair {
    DecodedAudio avcodec;
    DecodedAudio faad;  // channels in the order of the input (reordered from faad2's)
};

// Decodes the stream with both decoders: ADTS when the settings ask for it,
// otherwise the raw frames with an AudioSpecificConfig for the settings.
DecodedPair decodeWithBoth(const TestStream& stream, const AacSettings& settings, int rate);

// SBR bands of input channel `channel` as the encoder sets them up for these
// settings: QMF subband borders of the low- and high-resolution envelope
// tables (subband k covers k * rate / 128 .. (k + 1) * rate / 128 Hz). Empty
// when the channel carries no SBR or the encoder cannot be created.
struct SbrBands {
    std::vector<int> low;
    std::vector<int> high;
};
SbrBands sbrBandsOf(const AacSettings& settings, int rate, int channel);

// Fill elements with SBR data of an ADTS or raw frame list: the bs_coupling
// flag of each channel-pair payload (-1 for a single channel payload).
std::vector<int> sbrCouplingFlags(const TestStream& stream, const AacSettings& settings, int rate);

}  // namespace aacout::test
