// Frame encoding driver: the one place that knows the order of the stages.
#include "api/frame_driver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "analysis/filterbank.h"
#include "analysis/midside.h"
#include "analysis/psy.h"
#include "analysis/tns.h"
#include "analysis/window_decision.h"
#include "analysis/window_sequence.h"
#include "coding/bit_allocation.h"
#include "coding/perceptual_entropy.h"
#include "coding/quantizer.h"
#include "api/frame_writer.h"
#include "api/he_front_end.h"
#include "ps/ps_bitstream.h"

namespace aacout {
namespace {

// Input distribution with one frame of look-ahead: the transient detector
// needs the next block, so the core codes the block that arrived one call
// earlier. The look-ahead blocks become the current blocks (the two sets of
// buffers trade places, nothing is copied) and the freed buffers take the new
// input (in HE-AAC v2 the core block comes from the PS downmix instead, and
// the HE front end reads the stereo intake where it lies).
void distributeInput(AacEncoder& enc, const float* intake1024, const float* intake2048) {
    std::swap(enc.currentBlock, enc.lookaheadBlock);
    if (enc.psEnabled) return;
    if (enc.heAacType == 1) std::swap(enc.sbrCurrentBlock, enc.sbrLookaheadBlock);
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        std::memcpy(enc.lookaheadBlock[e], intake1024 + 1024 * enc.layout.inputChannel(e), sizeof enc.lookaheadBlock[e]);
        if (enc.heAacType == 1)
            std::memcpy(enc.sbrLookaheadBlock[e], intake2048 + 2048 * enc.layout.inputChannel(e),
                        sizeof enc.sbrLookaheadBlock[e]);
    }
}

// Band layout of each channel (short or long bands, LFE limit) and the
// common_window flag of each pair whose channels share ics_info.
void layOutBands(AacEncoder& enc) {
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        QuantChannel& q = enc.quant[e];
        std::memset(q.bandStart, 0, sizeof q.bandStart);
        if (q.windowSequence == EIGHT_SHORT_SEQUENCE) {
            q.maxSfb = enc.codedShortBands;
            std::memcpy(q.bandStart, enc.shortBandStart, sizeof(int32_t) * 16);
        } else {
            q.maxSfb = enc.layout.isLfe(e) ? enc.lfeLongBands : enc.codedLongBands;
            std::memcpy(q.bandStart, enc.longBandStart, sizeof(int32_t) * 52);
        }
        q.totalBands = q.groupCount * q.maxSfb;
    }
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        enc.commonWindow[e] = 0;
        if (!enc.layout.isPairSecond(e)) continue;
        const QuantChannel& a = enc.quant[e - 1];
        const QuantChannel& b = enc.quant[e];
        bool same = a.windowSequence == b.windowSequence && a.windowShape == b.windowShape &&
                    a.maxSfb == b.maxSfb;
        if (same && a.windowSequence == EIGHT_SHORT_SEQUENCE)
            same = a.groupCount == b.groupCount &&
                   std::equal(a.groupLength, a.groupLength + 8, b.groupLength);
        enc.commonWindow[e - 1] = enc.commonWindow[e] = same ? 1 : 0;
    }
}

// MDCT of every channel, then the lines between the bandwidth and the end of
// the last coded band are cleared so that nothing above the cut-off is coded.
void transform(AacEncoder& enc) {
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        QuantChannel& q = enc.quant[e];
        float* x = enc.spectrum[e];
        filterbankAnalyze(q.previousWindowShape, q.windowShape, q.windowSequence, WINDOW_TABLES,
                          enc.overlap[e], enc.currentBlock[e], x, enc.kernels.transform);
        if (q.windowSequence == EIGHT_SHORT_SEQUENCE) {
            const int32_t end = enc.shortBandStart[enc.codedShortBands];
            for (int32_t w = 0; w < 8; ++w)
                for (int32_t k = enc.cutoffLineShort; k < end; ++k) x[128 * w + k] = 0.0f;
        } else {
            const int32_t from = enc.layout.isLfe(e) ? enc.lfeLineLong : enc.cutoffLineLong;
            for (int32_t k = from; k < enc.longBandStart[enc.codedLongBands]; ++k) x[k] = 0.0f;
        }
    }
}

// Spectral analysis: masking thresholds, TNS on long windows, mid/side
// energies of each pair, short-window grouping and the mid/side decision.
void analyze(AacEncoder& enc) {
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        if (enc.layout.isLfe(e)) continue;
        const QuantChannel& q = enc.quant[e];
        const int32_t isShort = q.windowSequence == EIGHT_SHORT_SEQUENCE;
        psyAnalyzeChannel(enc.psy, enc.spectrum[e], !isShort, isShort, q.windowSequence, e, enc.kernels.psy);
    }
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        enc.tnsInfo[e].tnsDataPresent = 0;
        if (enc.layout.isLfe(e) || enc.quant[e].windowSequence == EIGHT_SHORT_SEQUENCE) continue;
        tnsEncodeLines(enc.tnsConfig, enc.spectrum[e], enc.quant[e].bandStart, enc.codedLongBands,
                       enc.longBandCount, enc.tnsConfig.startBand, enc.tnsInfo[e], enc.kernels.tns);
    }
    if (enc.msEnabled)
        for (int32_t e = 0; e < enc.coreChannels; ++e)
            if (enc.layout.isPairSecond(e)) {
                const bool isLong = enc.quant[e].windowSequence != EIGHT_SHORT_SEQUENCE;
                computeMsEnergies(enc.psy, enc.spectrum[e - 1], enc.spectrum[e], isLong, !isLong, e - 1,
                                  enc.kernels.psy);
            }
    for (int32_t e = 0; e < enc.coreChannels; ++e)
        if (!enc.layout.isLfe(e) && enc.quant[e].windowSequence == EIGHT_SHORT_SEQUENCE) {
            QuantChannel& q = enc.quant[e];
            groupShortWindows(enc.psy, q.bandStart, enc.shortBandStart, q.maxSfb, q.groupLength,
                              q.groupCount, enc.spectrum[e], e);
        }
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        std::memset(&enc.msInfo[e], 0, sizeof enc.msInfo[e]);
        if (enc.msEnabled && enc.layout.isPairSecond(e))
            msDecide(enc.psy, enc.spectrum[e - 1], enc.spectrum[e], enc.msInfo[e - 1],
                     enc.quant[e].totalBands, enc.quant[e].bandStart, e - 1, enc.kernels.psy);
    }
}

// Perceptual entropy, the bits of each element drawn from the reservoir, and
// the rate loop of every channel within its budget.
void allocateAndQuantize(AacEncoder& enc) {
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        if (enc.layout.isLfe(e)) {
            clearPerceptualEntropy(enc.quant[e]);
            enc.perceptualEntropy[e] = 0;
        } else {
            enc.perceptualEntropy[e] = computePerceptualEntropy(enc.kernels.quantizer, enc.psy.channel[e],
                                                                enc.spectrum[e], enc.quant[e]);
        }
    }
    const FrameBitSources sources{enc.bitrateType, enc.reservoirFill, enc.shortBlockReserve,
                                  enc.meanBits,    enc.vbrBits,       enc.bitrateShare,
                                  enc.perceptualEntropy, enc.sbrBits};
    int32_t budget[MAX_CHANNELS] = {};
    distributeFrameBits(enc.layout, enc.quant, sources, budget);
    for (int32_t e = 0; e < enc.coreChannels; ++e)
        quantizeChannel(enc.kernels.quantizer, channelPricing(enc, e), enc.layout.isLfe(e) ? 1 : 0,
                        enc.quant[e], enc.spectrum[e], budget[e], enc.quantized[e]);
}

// The bit reservoir, one decoder buffer in two pools: what a frame leaves of
// the mean bits first repays what earlier frames overspent, then fills the
// short-block reserve (up to its limit), then the reservoir, and the two
// together never hold more than the decoder's buffer leaves room for
// (reservoirSize). A frame that overspends is paid from the pool of its
// window kind, then from the other; what neither holds is owed (a negative
// reservoir, at most one frame of mean bits) and lowers the next frames'
// budgets, so that a constant rate stays constant. Returns the bits that
// cannot be saved: the frame sends them as fill. The bits that lift a channel
// to its minimum budget are already in frameBits and are charged only once.
int32_t updateReservoir(AacEncoder& enc, int32_t frameBits) {
    int32_t leftover = enc.totalMeanBits - frameBits;
    int32_t& reserve = enc.shortBlockReserve;
    if (enc.quant[0].windowSequence == EIGHT_SHORT_SEQUENCE) {
        reserve += leftover;
        leftover = 0;
        if (reserve > enc.shortBlockReserveLimit) {
            leftover = reserve - enc.shortBlockReserveLimit;
            reserve = enc.shortBlockReserveLimit;
        }
    } else if (leftover > 0) {
        const int32_t repaid = std::min(leftover, std::max(-enc.reservoirFill, 0));
        enc.reservoirFill += repaid;
        leftover -= repaid;
        const int32_t move = std::min(leftover, std::max(enc.shortBlockReserveLimit - reserve, 0));
        reserve += move;
        leftover -= move;
    }
    int32_t fill = enc.reservoirFill + leftover;
    if (fill < 0 && reserve > 0) {
        const int32_t taken = std::min(reserve, -fill);
        reserve -= taken;
        fill += taken;
    }
    if (reserve < 0) {
        fill += reserve;
        reserve = 0;
    }
    fill = std::max(fill, -enc.totalMeanBits);
    const int32_t room = enc.reservoirSize - reserve;
    enc.reservoirFill = std::min(fill, room);
    return fill > room ? fill - room : 0;
}

// Codes every band of every channel with codebook 0 (all lines zero): no
// scalefactors, no spectral data and no TNS filter are sent.
void silenceSpectra(AacEncoder& enc) {
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        QuantChannel& q = enc.quant[e];
        for (int32_t& c : q.codebook) c = 0;
        q.codewords.count = 0;
        enc.tnsInfo[e].tnsDataPresent = 0;
    }
}

}  // namespace

int32_t encodeFrame(AacEncoder& enc, const float* intake1024, const float* intake2048,
                    const float* intakeStereo, uint8_t* outputBuffer) {
    enc.bitBuffer.data = outputBuffer;
    enc.bitBuffer.bitPosition = 0;
    distributeInput(enc, intake1024, intake2048);
    if (enc.heAacType != 0) runHeFrontEnd(enc, intakeStereo);
    decideWindows(enc.layout, enc.attackThreshold,
                  WindowChannels{enc.transient, enc.quant, enc.currentBlock, enc.lookaheadBlock},
                  enc.kernels.transient);
    layOutBands(enc);
    if (enc.frameCounter == 0) {
        if (enc.psEnabled) psShiftRecords(*enc.ps);
        return 0;
    }
    transform(enc);
    analyze(enc);
    allocateAndQuantize(enc);
    enc.fillBits = 0;
    int32_t usedBits = writeRawDataBlock(enc, nullptr, 0);
    if (usedBits > 8 * enc.outputBufferSize) {
        // Safety net: the bit distribution keeps every frame inside its
        // buffer, but should a frame ever come out larger, the ring-addressed
        // writer would wrap it over its own start. Such a frame goes out with
        // its spectra silenced instead (side information and SBR data kept),
        // and is dropped should even that not fit.
        silenceSpectra(enc);
        usedBits = writeRawDataBlock(enc, nullptr, 0);
        if (usedBits > 8 * enc.outputBufferSize) return 0;
    }
    // The reservoir pays for what the frame costs on the wire, its byte
    // alignment included. What it cannot save is sent as padding in whole
    // bytes (inside the frame's buffer): fill elements of 7 + 8n or 15 + 8n
    // bits that, with the alignment, end the frame exactly there.
    const int32_t alignedBits = (usedBits + 7) & ~7;
    const int32_t unsaved = updateReservoir(enc, alignedBits);
    const int32_t padding = std::min(unsaved & ~7, 8 * enc.outputBufferSize - alignedBits);
    enc.fillBits = padding > 0 ? fillElementBits(alignedBits - usedBits + padding) : 0;
    enc.adtsBufferFullness = enc.bitrateType == 0
                                 ? (std::max(enc.reservoirFill + enc.shortBlockReserve, 0) / enc.coreChannels) / 32
                                 : 0x7FF;
    enc.aacFrameLength = (usedBits + enc.fillBits + 7) / 8;
    writeRawDataBlock(enc, &enc.bitBuffer, 1);
    const int32_t bytes = (enc.bitBuffer.bitPosition + 7) / 8;
    enc.bitBuffer.bitPosition = 0;
    return bytes;
}

}  // namespace aacout
