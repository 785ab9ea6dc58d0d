// Real AAC decoders as test oracles: libavcodec and faad2, fed with ADTS
// streams or raw frames plus an AudioSpecificConfig.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace aacout::test {

struct DecodedAudio {
    bool ok = false;    // every frame decoded without error
    std::string error;  // first error or warning text
    int warnings = 0;   // decoder log lines at warning level or worse (libavcodec)
    int sampleRate = 0;
    int channels = 0;
    int framesDecoded = 0;              // AAC frames that produced output
    int profile = -1;                   // libavcodec profile (FF_PROFILE_AAC_LOW, _HE, _HE_V2)
    bool sbr = false;                   // faad2: SBR present
    bool ps = false;                    // faad2: parametric stereo present
    std::vector<int> channelPositions;  // faad2 channel_position[] (see neaacdec.h)
    std::vector<float> samples;         // interleaved, full scale = 32768
};

// Splits an ADTS stream into frames (header included); empty on a sync error.
std::vector<std::vector<uint8_t>> splitAdts(const std::vector<uint8_t>& stream);

// sampling_frequency_index of a rate (0 = 96000 .. 11 = 8000), or -1.
int isoSampleRateIndex(int rate);

// Puts faad2's output channels (3 or more, by their channel positions) into
// the order of the encoder's input (L R C LFE Ls Rs); mono and stereo, and
// streams with an unknown position, stay as they are.
void reorderFaadToInputOrder(DecodedAudio& d);

// AudioSpecificConfig: AAC-LC, or explicit hierarchical SBR (and PS) signalling.
std::vector<uint8_t> audioSpecificConfig(int isoSampleRateIndex, int channelConfiguration, int heAacType = 0,
                                         int inputSampleRateIndex = 0);

bool haveAvcodec();
bool haveFaad();

DecodedAudio decodeAdtsWithAvcodec(const std::vector<uint8_t>& stream);
DecodedAudio decodeRawWithAvcodec(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& asc);
DecodedAudio decodeAdtsWithFaad(const std::vector<uint8_t>& stream);
DecodedAudio decodeRawWithFaad(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& asc);

}  // namespace aacout::test
