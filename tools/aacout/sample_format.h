// PCM sample encodings of raw and WAV input (little-endian; big-endian for raw
// input), and their decoding into float samples of full scale 1.0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace aacout::cli {

enum class SampleFormat { None, U8, S16LE, S24LE, S32LE, F32LE, F64LE, S16BE, S24BE, S32BE, F32BE, F64BE };

// Bytes per sample of a format (0 for None).
int sampleBytes(SampleFormat format);

// The name used on the command line ("s16le", ...) and back; None for unknown
// names. Names are taken in any case and in the spellings other tools use:
// "s16l", "s16" (little-endian), "s16b", "s16_be", "float", ...
const char* sampleFormatName(SampleFormat format);
SampleFormat sampleFormatFromName(const std::string& name);

// The format of WAV samples from the fmt chunk's format tag and container size;
// None when the encoding is not linear PCM or IEEE float of a supported size.
SampleFormat sampleFormatOfWav(uint16_t formatTag, uint16_t bitsPerSample);

// True when every value of the format is exactly a 16-bit sample (no dither needed).
bool fitsSixteenBits(SampleFormat format);

// Decodes `count` samples from `in` into `out` (1.0 = full scale, 16-bit v -> v / 32768).
void decodeSamples(SampleFormat format, const uint8_t* in, size_t count, float* out);

}  // namespace aacout::cli
