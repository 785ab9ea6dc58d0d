// Decoding of little-endian PCM and float samples.
#include "aacout/sample_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace aacout::cli {
namespace {

// Turns raw sample bytes into floats of full scale 1.0 and maps sample formats to and from names,
// byte sizes and WAV header fields. The kFormats table drives the name and size lookups, so a
// format without a row there has size 0 and the name "none". Decoding first reverses big-endian
// samples into their little-endian twin, so the conversion loops deal with one byte order. No
// state is kept between calls, and the caller supplies both arrays.
struct FormatName {
    SampleFormat format;
    const char* name;
    int bytes;
};
constexpr FormatName kFormats[] = {
    {SampleFormat::U8, "u8", 1},       {SampleFormat::S16LE, "s16le", 2}, {SampleFormat::S24LE, "s24le", 3},
    {SampleFormat::S32LE, "s32le", 4}, {SampleFormat::F32LE, "f32le", 4}, {SampleFormat::F64LE, "f64le", 8},
    {SampleFormat::S16BE, "s16be", 2}, {SampleFormat::S24BE, "s24be", 3}, {SampleFormat::S32BE, "s32be", 4},
    {SampleFormat::F32BE, "f32be", 4}, {SampleFormat::F64BE, "f64be", 8}};

// The little-endian twin of a big-endian format (itself for the others).
SampleFormat littleEndianOf(SampleFormat format) {
    switch (format) {
        case SampleFormat::S16BE:
            return SampleFormat::S16LE;
        case SampleFormat::S24BE:
            return SampleFormat::S24LE;
        case SampleFormat::S32BE:
            return SampleFormat::S32LE;
        case SampleFormat::F32BE:
            return SampleFormat::F32LE;
        case SampleFormat::F64BE:
            return SampleFormat::F64LE;
        default:
            return format;
    }
}

// Byte i lands so that the last byte of the sample fills bits 24 to 31: the 2-byte sample FF 7F
// becomes 0x7FFF0000. The result is therefore scaled by the sample size, and one divisor of 2^31
// suits them all. `bytes` must be 1 to 4, or the shift count leaves its valid range.
int32_t readSigned(const uint8_t* p, int bytes) {
    // Left-align in 32 bits so that the arithmetic shift sign-extends.
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * (4 - bytes + i));
    return static_cast<int32_t>(v);
}

}  // namespace

int sampleBytes(SampleFormat format) {
    for (const auto& f : kFormats)
        if (f.format == format) return f.bytes;
    return 0;
}

const char* sampleFormatName(SampleFormat format) {
    for (const auto& f : kFormats)
        if (f.format == format) return f.name;
    return "none";
}

SampleFormat sampleFormatFromName(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (c == '_' || c == '-') continue;  // s16_le, s16-le
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (name == "u8le") name = "u8";
    // Aliases come before the suffix rules, which would leave "float" and "double" without a
    // match.
    if (name == "float" || name == "f32") name = "f32le";
    if (name == "double" || name == "f64") name = "f64le";
    // "s16", "s16l" and "s16b" (sox and other encoders spell them so).
    if (name.size() >= 2 && (name[0] == 's' || name[0] == 'f')) {
        // "s16b" becomes "s16be" and "s24" becomes "s24le"; a name that already ends in "le" or
        // "be" ends in 'e' and passes unchanged.
        if (name.back() == 'l' || name.back() == 'b')
            name += 'e';
        else if (name.back() >= '0' && name.back() <= '9')
            name += "le";
    }
    for (const auto& f : kFormats)
        if (name == f.name) return f.format;
    return SampleFormat::None;
}

// Expects the resolved tag: the extensible tag 0xFFFE gives None. PCM of 8 bits is unsigned in
// WAV, the wider sizes are signed.
SampleFormat sampleFormatOfWav(uint16_t formatTag, uint16_t bitsPerSample) {
    if (formatTag == 0x0001) {
        switch (bitsPerSample) {
            case 8:
                return SampleFormat::U8;
            case 16:
                return SampleFormat::S16LE;
            case 24:
                return SampleFormat::S24LE;
            case 32:
                return SampleFormat::S32LE;
            default:
                return SampleFormat::None;
        }
    }
    if (formatTag == 0x0003) {
        if (bitsPerSample == 32) return SampleFormat::F32LE;
        if (bitsPerSample == 64) return SampleFormat::F64LE;
    }
    return SampleFormat::None;
}

// An 8-bit step is 1/128, or 256/32768, so U8 values fall on the 16-bit grid too.
bool fitsSixteenBits(SampleFormat format) {
    return format == SampleFormat::U8 || format == SampleFormat::S16LE || format == SampleFormat::S16BE;
}

void decodeSamples(SampleFormat format, const uint8_t* in, size_t count, float* out) {
    const SampleFormat little = littleEndianOf(format);
    if (little != format) {
        // Big-endian raw input: the bytes of each sample reversed, then decoded as little-endian.
        const int bytes = sampleBytes(format);
        std::vector<uint8_t> swapped(in, in + count * static_cast<size_t>(bytes));
        for (size_t i = 0; i < swapped.size(); i += static_cast<size_t>(bytes))
            std::reverse(swapped.begin() + static_cast<std::ptrdiff_t>(i),
                         swapped.begin() + static_cast<std::ptrdiff_t>(i) + bytes);
        // The twin is its own little-endian form, so the nested call skips this branch and the
        // recursion ends after one level.
        decodeSamples(little, swapped.data(), count, out);
        return;
    }
    // One loop per format, so that the per-sample work is only the conversion.
    switch (format) {
        case SampleFormat::U8:
            // The subtraction is done in int, so bytes below 128 turn negative instead of
            // wrapping: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
            for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i] - 128) * (1.0f / 128.0f);
            break;
        case SampleFormat::S16LE:
        case SampleFormat::S24LE:
        case SampleFormat::S32LE: {
            // Exact for 16 and 24 bits; 32-bit values round to float's 24 bits,
            // far below the 16-bit step that dither adds.
            const int bytes = sampleBytes(format);
            // The 16-bit value 16384 arrives left-aligned as 0x40000000 and gives 0.5.
            for (size_t i = 0; i < count; ++i, in += bytes)
                out[i] = static_cast<float>(static_cast<double>(readSigned(in, bytes)) * (1.0 / 2147483648.0));
            break;
        }
        case SampleFormat::F32LE:
            for (size_t i = 0; i < count; ++i, in += 4) {
                // Only the bit pattern is moved, so values beyond 1.0 are not clipped.
                const uint32_t v = static_cast<uint32_t>(readSigned(in, 4));
                std::memcpy(&out[i], &v, 4);
            }
            break;
        case SampleFormat::F64LE:
            for (size_t i = 0; i < count; ++i, in += 8) {
                // The casts to uint32_t come before the widening: a negative low word would
                // otherwise sign-extend and set the upper 32 bits.
                const uint64_t v = static_cast<uint32_t>(readSigned(in, 4)) |
                                   (static_cast<uint64_t>(static_cast<uint32_t>(readSigned(in + 4, 4))) << 32);
                double d;
                std::memcpy(&d, &v, 8);
                out[i] = static_cast<float>(d);
            }
            break;
        default:
            // None ends up here; `in` is not read, and the output is silence rather than
            // uninitialised memory.
            for (size_t i = 0; i < count; ++i) out[i] = 0.0f;
            break;
    }
}

}  // namespace aacout::cli
