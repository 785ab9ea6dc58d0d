// Noiseless coding: codebook selection, spectral codewords and bit counting.
//
// Spectral codebooks (ISO/IEC 14496-3), q0..q3 signed values of a tuple in
// spectral order, a0..a3 their magnitudes:
//   1, 2   quads, signed    index 27*q0 + 9*q1 + 3*q2 + q3 + 40   |q| <= 1
//   3, 4   quads, unsigned  index 27*a0 + 9*a1 + 3*a2 + a3        a <= 2
//   5, 6   pairs, signed    index 9*q0 + q1 + 40                  |q| <= 4
//   7, 8   pairs, unsigned  index 8*a0 + a1                       a <= 7
//   9, 10  pairs, unsigned  index 13*a0 + a1                      a <= 12
//   11     pairs, unsigned  index 17*min(a0,16) + min(a1,16)      16 = escape
// Unsigned codewords are followed by one sign bit per nonzero value (1 =
// negative) and, in codebook 11, by the escape sequences of values >= 16.
#pragma once
#include <cstdint>

#include "common/ms_info.h"
#include "common/tns_info.h"
#include "coding/codebook_trellis.h"
#include "common/quant_channel.h"

namespace aacout {

// What a channel's price includes besides its quantizer record: its tns_data,
// the ms_info of its element (that of a pair's first channel, cleared for the
// others) and the bits charged to it on top of its own syntax (its share of
// the SBR payload and of the ADTS header), and the trellis kernel that
// chooses its codebooks.
struct ChannelPricing {
    const TnsInfo* tns;
    const MsInfo* ms;
    int32_t channel;
    int32_t extraBits;
    const NoiselessKernels* kernels;
};

// Prices one channel after a trial quantization and leaves codebooks,
// scalefactors, global gain and the codeword list in quant. Returns the bits.
int32_t countChannelBits(const ChannelPricing& pricing, QuantChannel& quant, const int32_t* quantized);

// countChannelBits without the codeword list, for the rate loop's trial
// passes: bandMax[b] is the largest magnitude of coded band b (null: measured
// here). Returns the same bits; encodeChannelSpectrum fills the list later.
int32_t priceChannelBits(const ChannelPricing& pricing, QuantChannel& quant, const int32_t* quantized,
                         const int32_t* bandMax);

// Rebuilds quant.codewords from quant.codebook and quantized; returns the
// spectral bits.
int32_t encodeChannelSpectrum(QuantChannel& quant, const int32_t* quantized);

// Chooses one codebook per coded band (trellis over the flattened band order,
// minimising band bits plus an estimated section switch penalty).
void selectCodebooks(const NoiselessKernels& kernels, QuantChannel& quant, const int32_t* quantized);

// Bits of ms_mask_present and the ms_used flags: 2, plus groupCount * maxSfb
// when ms_mask_present is 1.
int32_t countMsInfo(const MsInfo& msInfo, int32_t groupCount, int32_t maxSfb);

}  // namespace aacout
