// Noiseless coding: codebook selection, spectral codewords and bit counting.
#pragma once
#include <cstdint>

#include "api/encoder.h"

namespace aacout {

// Prices one channel after a trial quantization and leaves codebooks,
// scalefactors, global gain and the codeword list in quant. Returns the bits.
int32_t countChannelBits(AacEncoder& encoder, QuantChannel& quant, const int32_t* quantized,
                         int32_t channel);

}  // namespace aacout
