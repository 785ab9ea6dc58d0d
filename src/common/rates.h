// The sample rates and constant bit rates of the encoder, shared by the
// library and the command line (which includes this header from the source
// tree; it is not installed).
//
// A sample rate has two indices: the encoder's own SampleRateIndex, ascending
// (8000 Hz -> 0 .. 96000 Hz -> 11), which addresses the per-rate tables of
// the stages, and the sampling_frequency_index of ISO/IEC 14496-3, descending
// (96000 Hz -> 0 .. 8000 Hz -> 11), which the ADTS header and the
// AudioSpecificConfig carry.
#pragma once
#include <cstdint>

namespace aacout {

constexpr int32_t SAMPLE_RATE_COUNT = 12;

struct SampleRate {
    int32_t hz;
    int32_t sampleRateIndex;         // ascending, the encoder's tables
    int32_t samplingFrequencyIndex;  // descending, the bitstream's
};

// The accepted input sample rates, by SampleRateIndex.
inline constexpr SampleRate SAMPLE_RATES[SAMPLE_RATE_COUNT] = {
    {8000, 0, 11}, {11025, 1, 10}, {12000, 2, 9}, {16000, 3, 8}, {22050, 4, 7},  {24000, 5, 6},
    {32000, 6, 5}, {44100, 7, 4},  {48000, 8, 3}, {64000, 9, 2}, {88200, 10, 1}, {96000, 11, 0},
};

constexpr bool sampleRateTableIsConsistent() {
    for (int32_t i = 0; i < SAMPLE_RATE_COUNT; ++i) {
        const SampleRate& r = SAMPLE_RATES[i];
        if (r.sampleRateIndex != i || r.samplingFrequencyIndex != SAMPLE_RATE_COUNT - 1 - i) return false;
        if (i > 0 && !(SAMPLE_RATES[i - 1].hz < r.hz)) return false;
    }
    return true;
}
static_assert(sampleRateTableIsConsistent(), "rows by ascending rate, both indices in order");

// SampleRateIndex of `hz`, or -1 for a rate that is not in the table.
constexpr int32_t sampleRateIndexOf(int32_t hz) {
    for (const SampleRate& r : SAMPLE_RATES)
        if (r.hz == hz) return r.sampleRateIndex;
    return -1;
}

// sampling_frequency_index of `hz`, or -1 for a rate that is not in the table.
constexpr int32_t samplingFrequencyIndexOf(int32_t hz) {
    for (const SampleRate& r : SAMPLE_RATES)
        if (r.hz == hz) return r.samplingFrequencyIndex;
    return -1;
}

// The sampling_frequency_index of a valid SampleRateIndex (0..11).
constexpr int32_t samplingFrequencyIndexFor(int32_t sampleRateIndex) {
    return SAMPLE_RATES[sampleRateIndex].samplingFrequencyIndex;
}

// The rate of a sampling_frequency_index, or 0 outside 0..11.
constexpr int32_t sampleRateOfSamplingFrequencyIndex(int32_t samplingFrequencyIndex) {
    for (const SampleRate& r : SAMPLE_RATES)
        if (r.samplingFrequencyIndex == samplingFrequencyIndex) return r.hz;
    return 0;
}

constexpr int32_t BITRATE_COUNT = 31;

// The constant bit rates in bits per second, 0-based: BitrateTable[i] is the
// rate of bitrateIndex i + 1 (use bitrateFromIndex for the 1-based form).
inline constexpr int32_t BitrateTable[BITRATE_COUNT] = {6000,   7000,   8000,   10000,  12000,  14000,  16000,  20000,
                                                        24000,  28000,  32000,  40000,  48000,  56000,  64000,  80000,
                                                        96000,  112000, 128000, 160000, 192000, 224000, 256000, 320000,
                                                        384000, 448000, 512000, 640000, 768000, 896000, 1024000};

// True when bitrateIndex, read as unsigned, lies in 1..31.
constexpr bool isValidBitrateIndex(int32_t bitrateIndex) {
    return static_cast<uint32_t>(bitrateIndex) - 1u < static_cast<uint32_t>(BITRATE_COUNT);
}

// The bit rate of a 1-based bitrateIndex (1..31); 0 for any other index.
constexpr int32_t bitrateFromIndex(int32_t bitrateIndex) {
    return isValidBitrateIndex(bitrateIndex) ? BitrateTable[bitrateIndex - 1] : 0;
}

}  // namespace aacout
