// A small AAC bitstream reader for the tests: parses an ADTS header and one
// raw_data_block (SCE, CPE, LFE, DSE, FIL, END with ics_info, section_data,
// scale_factor_data, pulse/tns data, ms info and Huffman-decoded spectral data)
// into plain structs. Every read is bounds-checked: garbage input yields an
// error text, never a crash or a read outside the given bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace aacout::test {

// Bounds-checked MSB-first bit reader. A read past the end returns 0 and sets
// `failed`; positions are in bits from data[0].
struct BitReader {
    const uint8_t* data = nullptr;
    size_t sizeBits = 0;
    size_t position = 0;
    bool failed = false;

    BitReader() = default;
    BitReader(const uint8_t* bytes, size_t sizeBytes, size_t startBit = 0)
        : data(bytes), sizeBits(sizeBytes * 8), position(startBit) {}
    uint32_t read(int count);  // count 0..32
    size_t remaining() const { return position < sizeBits ? sizeBits - position : 0; }
};

enum ElementId : int { ID_SCE = 0, ID_CPE = 1, ID_CCE = 2, ID_LFE = 3, ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };

struct AdtsHeader {
    int syncword = 0, id = 0, layer = 0, protectionAbsent = 0, profile = 0;
    int samplingFrequencyIndex = 0, privateBit = 0, channelConfiguration = 0;
    int originalCopy = 0, home = 0, copyrightIdBit = 0, copyrightIdStart = 0;
    int frameLength = 0;     // aac_frame_length in bytes, header included
    int bufferFullness = 0;  // adts_buffer_fullness
    int rawDataBlocks = 0;   // number_of_raw_data_blocks_in_frame
    int crc = -1;            // crc_check when protection_absent is 0
};

struct ParsedIcsInfo {
    int reservedBit = 0, windowSequence = 0, windowShape = 0, maxSfb = 0;
    int scaleFactorGrouping = 0;   // 7 bits, EIGHT_SHORT_SEQUENCE only
    int predictorDataPresent = 0;  // long sequences only (must be 0)
    int groupCount = 1;            // derived from the grouping
    int groupLength[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    int bits = 0;  // bits of ics_info
};

struct ParsedSection {
    int group = 0, codebook = 0, start = 0, length = 0;  // bands start .. start + length - 1
};

struct ParsedPulse {
    int present = 0, numberPulse = 0, startSfb = 0;  // numberPulse = number_pulse + 1
    int offset[4] = {}, amp[4] = {};                 // recorded only, not added to the spectrum
};

struct ParsedTnsFilter {
    int length = 0, order = 0, direction = 0, coefCompress = 0;
    std::vector<int> coef;  // sign-extended coefficient indices
};

struct ParsedTnsWindow {
    int nFilt = 0, coefRes = 0;
    std::vector<ParsedTnsFilter> filters;
};

struct ParsedTns {
    int present = 0;
    std::vector<ParsedTnsWindow> windows;  // 1 (long) or 8 (short) when present
    int bits = 0;                          // tns_data_present and tns_data
};

// One individual_channel_stream. Bands are flattened group-major
// (group g, band b at g * maxSfb + b).
struct ParsedChannelStream {
    int globalGain = 0;
    ParsedIcsInfo ics;  // own ics_info, or the pair's common one
    bool ownIcsInfo = false;
    std::vector<ParsedSection> sections;
    std::vector<int> codebook;     // per band
    std::vector<int> scalefactor;  // per band; 0 for codebook 0 bands (not transmitted)
    ParsedPulse pulse;
    ParsedTns tns;
    int gainControlPresent = 0;
    // Band b covers spectrum[bandStart[b] .. bandStart[b + 1] - 1] in stream
    // order: group by group, band by band, window by window within the group.
    std::vector<int> bandStart;
    std::vector<int> spectrum;  // 1024 values in stream order, 0 beyond the coded bands
    int sectionBits = 0, scalefactorBits = 0, spectralBits = 0;
    int bits = 0;  // bits of the whole individual_channel_stream
};

struct ParsedElement {
    int id = ID_END;
    int tag = 0;
    int startBit = 0, bits = 0;  // position and size in the frame
    // CPE
    int commonWindow = 0;
    ParsedIcsInfo ics;  // common ics_info when commonWindow is 1
    int msMaskPresent = 0;
    std::vector<int> msUsed;  // per band, group-major (msMaskPresent 1)
    // SCE, LFE: one stream; CPE: two
    std::vector<ParsedChannelStream> channels;
    // FIL (count bytes of fill payload) and DSE (data bytes)
    std::vector<uint8_t> payload;
    int extensionType = -1;  // FIL: top 4 bits of the first payload byte
    int dataByteAlign = 0;   // DSE
};

struct ParsedFrame {
    bool ok = false;
    std::string error;  // first error, with the bit position
    bool hasAdts = false;
    AdtsHeader adts;
    std::vector<ParsedElement> elements;  // in stream order, END not included
    int blockStartBit = 0;                // first bit of the raw_data_block
    int endBit = 0;                       // bit position just after the END id
    int paddingBits = 0;                  // zero bits from endBit to the byte boundary
    bool paddingZero = true;              // the alignment bits (if present) are zero

    int count(int id) const;
};

// Parses one raw_data_block starting at startBit; isoSampleRateIndex is the
// sampling_frequency_index (0 = 96000 Hz .. 11 = 8000 Hz), which fixes the
// scalefactor bands.
ParsedFrame parseRawDataBlock(const uint8_t* data, size_t size, int isoSampleRateIndex, size_t startBit = 0);
ParsedFrame parseRawDataBlock(const std::vector<uint8_t>& bytes, int isoSampleRateIndex);

// Parses an ADTS header (56 bits, or 72 with CRC) and its single raw_data_block.
// Checks the syncword and that the block fits in aac_frame_length bytes.
ParsedFrame parseAdtsFrame(const uint8_t* data, size_t size);
ParsedFrame parseAdtsFrame(const std::vector<uint8_t>& bytes);

// Parses a whole ADTS stream frame by frame (advancing by aac_frame_length).
// Stops after the first frame that fails; that frame is the last entry.
std::vector<ParsedFrame> parseAdtsStream(const std::vector<uint8_t>& stream);

// Reads the ADTS header fields only; false (with error text) on a bad header.
bool parseAdtsHeader(BitReader& reader, AdtsHeader& header, std::string* error);

// Lower level pieces, usable on a single channel stream or ics_info.
bool parseIcsInfo(BitReader& reader, int isoSampleRateIndex, ParsedIcsInfo& ics, std::string* error);
bool parseChannelStream(BitReader& reader, const ParsedIcsInfo* commonIcs, int isoSampleRateIndex,
                        ParsedChannelStream& stream, std::string* error);

// The stream-order spectrum rearranged to window order: window w line k at
// w * 128 + k for EIGHT_SHORT_SEQUENCE, the identity for long sequences.
std::vector<int> windowOrderSpectrum(const ParsedChannelStream& stream, int isoSampleRateIndex);

}  // namespace aacout::test
