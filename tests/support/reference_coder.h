// A second, plain Huffman coder of spectral bands, independent of the
// encoder's signed-codeword tables and packed word lists: the tests' reference
// for band prices (the trellis costs) and for the codeword lists the writer
// sends.
#pragma once
#include <cstdint>

#include "common/quant_channel.h"

namespace aacout {

// Bits of lines start .. start + width - 1 under codebook (codewords, sign bits,
// escapes); 0 for codebook 0. The values must fit the codebook.
int32_t countBandBits(int32_t codebook, const int32_t* quantized, int32_t start, int32_t width);

// Appends the band's codeword, sign and escape entries to list (one length-0
// placeholder for codebook 0) and returns the same count as countBandBits.
int32_t encodeBandCodewords(CodewordList& list, int32_t codebook, const int32_t* quantized, int32_t start,
                            int32_t width);

}  // namespace aacout
