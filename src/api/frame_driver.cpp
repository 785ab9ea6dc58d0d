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
#include "common/window_sequence.h"
#include "coding/bit_allocation.h"
#include "coding/perceptual_entropy.h"
#include "coding/quantizer.h"
#include "coding/rate_loop.h"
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
    if (enc.hasPs()) return;
    if (enc.hasSbr()) std::swap(enc.sbrCurrentBlock, enc.sbrLookaheadBlock);
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        std::memcpy(enc.lookaheadBlock[e], intake1024 + 1024 * enc.layout.inputChannel(e),
                    sizeof enc.lookaheadBlock[e]);
        if (enc.hasSbr())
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
            std::memcpy(q.bandStart, enc.shortBandStart, sizeof(int32_t) * (MAX_SHORT_BANDS + 1));
        } else {
            q.maxSfb = enc.layout.isLfe(e) ? enc.lfeLongBands : enc.codedLongBands;
            std::memcpy(q.bandStart, enc.longBandStart, sizeof(int32_t) * (MAX_LONG_BANDS + 1));
        }
        q.totalBands = q.groupCount * q.maxSfb;
    }
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        enc.commonWindow[e] = 0;
        if (!enc.layout.isPairSecond(e)) continue;
        const QuantChannel& a = enc.quant[e - 1];
        const QuantChannel& b = enc.quant[e];
        bool same = a.windowSequence == b.windowSequence && a.windowShape == b.windowShape && a.maxSfb == b.maxSfb;
        if (same && a.windowSequence == EIGHT_SHORT_SEQUENCE)
            same = a.groupCount == b.groupCount && std::equal(a.groupLength, a.groupLength + 8, b.groupLength);
        enc.commonWindow[e - 1] = enc.commonWindow[e] = same ? 1 : 0;
    }
}

// MDCT of every channel, then the lines between the bandwidth and the end of
// the last coded band are cleared so that nothing above the cut-off is coded.
void transform(AacEncoder& enc) {
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        QuantChannel& q = enc.quant[e];
        float* x = enc.spectrum[e];
        filterbankAnalyze(q.previousWindowShape, q.windowShape, q.windowSequence, WINDOW_TABLES, enc.overlap[e],
                          enc.currentBlock[e], x, enc.kernels.transform);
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
        tnsEncodeLines(enc.tnsConfig, enc.spectrum[e], enc.quant[e].bandStart, enc.codedLongBands, enc.longBandCount,
                       enc.tnsConfig.startBand, enc.tnsInfo[e], enc.kernels.tns);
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
            groupShortWindows(enc.psy, q.bandStart, enc.shortBandStart, q.maxSfb, q.groupLength, q.groupCount,
                              enc.spectrum[e], e);
        }
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        std::memset(&enc.msInfo[e], 0, sizeof enc.msInfo[e]);
        if (enc.msEnabled && enc.layout.isPairSecond(e))
            msDecide(enc.psy, enc.spectrum[e - 1], enc.spectrum[e], enc.msInfo[e - 1], enc.quant[e].totalBands,
                     enc.quant[e].bandStart, e - 1, enc.kernels.psy);
    }
}

// The gain search's history (last gain, bits and zero lines per window kind).
struct GainHistory {
    int32_t lastGainLong, lastGainShort, lastBitsLong, lastBitsShort, lastZerosLong, lastZerosShort;
};

GainHistory historyOf(const QuantChannel& q) {
    return {q.lastGainLong, q.lastGainShort, q.lastBitsLong, q.lastBitsShort, q.lastZerosLong, q.lastZerosShort};
}

void restoreHistory(QuantChannel& q, const GainHistory& h) {
    q.lastGainLong = h.lastGainLong;
    q.lastGainShort = h.lastGainShort;
    q.lastBitsLong = h.lastBitsLong;
    q.lastBitsShort = h.lastBitsShort;
    q.lastZerosLong = h.lastZerosLong;
    q.lastZerosShort = h.lastZerosShort;
}

// What the rate loop changes in a channel record besides its results: the
// band gain offsets (smoothed in place) and the history of the gain search.
// Put back, a further pass of the same channel with the same budget gives
// the same result.
struct RateLoopStart {
    int32_t bandGainOffset[120];
    GainHistory history;
};

void saveRateLoopStart(const QuantChannel& q, RateLoopStart& s) {
    std::memcpy(s.bandGainOffset, q.bandGainOffset, sizeof s.bandGainOffset);
    s.history = historyOf(q);
}

void restoreRateLoopStart(QuantChannel& q, const RateLoopStart& s) {
    std::memcpy(q.bandGainOffset, s.bandGainOffset, sizeof s.bandGainOffset);
    restoreHistory(q, s.history);
}

// The rate loop of every channel of the frame, with its budget, its start
// state (for a further pass) and the bits its last pass priced.
struct FrameQuantization {
    int32_t budget[MAX_CHANNELS] = {};
    int32_t bits[MAX_CHANNELS] = {};
    float accept[MAX_CHANNELS] = {};  // the rate loop's acceptance of the pass
    RateLoopStart start[MAX_CHANNELS];
    GainHistory firstHistory[MAX_CHANNELS];  // after the first pass
};

void quantizeOne(AacEncoder& enc, FrameQuantization& fq, int32_t e, float acceptShare = 0.8f) {
    fq.accept[e] = acceptShare;
    fq.bits[e] = quantizeChannel(enc.kernels.quantizer, channelPricing(enc, e), enc.layout.isLfe(e) ? 1 : 0,
                                 enc.quant[e], enc.spectrum[e], fq.budget[e], enc.quantized[e], acceptShare);
}

// A further pass of channel e from its start state with a new budget (and
// the rate loop's acceptance); with the first pass's budget and acceptance
// it gives the first pass's result again.
void requantizeFor(AacEncoder& enc, FrameQuantization& fq, int32_t e, int32_t budget, float acceptShare) {
    restoreRateLoopStart(enc.quant[e], fq.start[e]);
    fq.budget[e] = budget;
    quantizeOne(enc, fq, e, acceptShare);
}

// A further pass with a larger budget: its gain search starts from where the
// first pass ended (the history that pass left), a few gain steps from the
// result.
void furtherPass(AacEncoder& enc, FrameQuantization& fq, int32_t e, int32_t budget, float acceptShare) {
    restoreRateLoopStart(enc.quant[e], fq.start[e]);
    restoreHistory(enc.quant[e], fq.firstHistory[e]);
    fq.budget[e] = budget;
    quantizeOne(enc, fq, e, acceptShare);
}

void requantize(AacEncoder& enc, FrameQuantization& fq, int32_t e, int32_t budget) {
    requantizeFor(enc, fq, e, budget, 0.8f);
}

// Perceptual entropy, the bits of each element drawn from the reservoir, and
// the rate loop of every channel within its budget.
void allocateAndQuantize(AacEncoder& enc, FrameQuantization& fq) {
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        if (enc.layout.isLfe(e)) {
            clearPerceptualEntropy(enc.quant[e]);
            enc.perceptualEntropy[e] = 0;
        } else {
            enc.perceptualEntropy[e] =
                computePerceptualEntropy(enc.kernels.quantizer, enc.psy.channel[e], enc.spectrum[e], enc.quant[e]);
        }
    }
    const FrameBitSources sources{enc.bitrateType, enc.reservoirFill, enc.shortBlockReserve, enc.meanBits,
                                  enc.vbrBits,     enc.bitrateShare,  enc.perceptualEntropy, enc.sbrBits};
    distributeFrameBits(enc.layout, enc.quant, sources, fq.budget);
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        saveRateLoopStart(enc.quant[e], fq.start[e]);
        quantizeOne(enc, fq, e);
        fq.firstHistory[e] = historyOf(enc.quant[e]);
    }
}

// The bit reservoir, one decoder buffer in two pools: what a frame leaves of
// its mean bits first repays what earlier frames overspent, then fills the
// short-block reserve (up to its limit), then the reservoir, and the two
// together never hold more than the decoder's buffer leaves room for
// (reservoirSize). A frame that overspends is paid from the pool of its
// window kind, then from the other; what neither holds is owed (a negative
// reservoir) and lowers the next frames' budgets until it is repaid. Returns
// the bits that cannot be saved: the frame sends them as padding, rounded up
// to whole bytes, and the bits below the byte stay in the reservoir (it then
// holds a few bits less than its room).
int32_t updateReservoir(AacEncoder& enc, int32_t frameBits, int32_t frameMean) {
    int32_t leftover = frameMean - frameBits;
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
    const int32_t room = enc.reservoirSize - reserve;
    const int32_t unsaved = fill > room ? fill - room : 0;
    enc.reservoirFill = fill - unsaved;
    return unsaved;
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

// The bits this frame is paid at constant bit rate: bitrate x 1024 / coreRate
// with the fraction carried to the next frame, so that any run of frames is
// paid the nominal rate to within one bit.
int32_t takeFrameMeanBits(AacEncoder& enc) {
    const int64_t due = enc.meanBitsPerFrameScaled + enc.meanBitsCarry;
    enc.meanBitsCarry = due % enc.coreRate;
    return static_cast<int32_t>(due / enc.coreRate);
}

int32_t countFrameBits(AacEncoder& enc) {
    return writeRawDataBlock(enc, nullptr, 0);
}

int32_t alignedBits(int32_t bits) {
    return (bits + 7) & ~7;
}

// A frame may spend what arrives for it and what the decoder buffer holds
// (the saved reservoir): more would empty the buffer before the frame is
// complete. A frame above that is coded again with budgets cut, each
// channel by its part of the excess, up to three times; then its spectra
// are silenced. Only a frame whose side information alone exceeds the limit
// goes over it, and the debt is repaid by the frames after it.
int32_t holdToBuffer(AacEncoder& enc, FrameQuantization& fq, int32_t usedBits, int32_t limit) {
    for (int32_t attempt = 0; attempt < 3 && alignedBits(usedBits) > limit; ++attempt) {
        const int32_t excess = alignedBits(usedBits) - limit;
        int32_t spent = 0;
        for (int32_t e = 0; e < enc.coreChannels; ++e) spent += std::max(fq.bits[e], 0);
        if (spent <= 0) break;
        for (int32_t e = 0; e < enc.coreChannels; ++e) {
            const int32_t bits = std::min(fq.bits[e], fq.budget[e]);
            const int32_t cut = static_cast<int32_t>((int64_t{excess} * fq.bits[e] + spent - 1) / spent) + 8 * attempt;
            requantize(enc, fq, e, std::max(bits - cut, 0));
        }
        usedBits = countFrameBits(enc);
    }
    if (alignedBits(usedBits) > limit) {
        silenceSpectra(enc);
        usedBits = countFrameBits(enc);
    }
    return usedBits;
}

// A frame that would pad (the reservoir cannot save all it leaves) first
// offers what it leaves to the channels that could still use it, in a
// further pass of their rate loops: a channel that spent at least four fifths
// of its budget (one below that reached its finest quantization), or one
// held at the largest budget, gets what it spent plus its part of the spare
// (in proportion to what it spent, up to the largest budget; what that limit
// leaves goes to the others), and its rate loop accepts only a pass close to
// that. A channel whose further pass spends less than before takes its first
// result back, and so do, one by one, the channels that overshot their part
// most while the frame takes more than it leaves: the reservoir then ends as
// full as without the further passes (frames are whole bytes, so even the
// bits below a byte are the same), and with the gain search's history of the
// first passes the frames after it are coded as they would have been. Only
// what no channel can use is sent as padding.
int32_t spendSpare(AacEncoder& enc, FrameQuantization& fq, int32_t usedBits, int32_t saved, int32_t frameMean) {
    constexpr float FURTHER_PASS_ACCEPT = 0.95f;
    const int32_t noPadding = saved + frameMean - enc.reservoirSize;
    const int32_t spare = noPadding - alignedBits(usedBits);
    int32_t target[MAX_CHANNELS] = {};
    bool open[MAX_CHANNELS] = {};
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        const bool spentBudget = 5 * int64_t{fq.bits[e]} >= 4 * int64_t{fq.budget[e]};
        const bool heldAtLargest = fq.budget[e] >= MAX_CHANNEL_BUDGET;
        open[e] = fq.bits[e] > 0 && fq.bits[e] < MAX_CHANNEL_BUDGET && (spentBudget || heldAtLargest);
        target[e] = fq.bits[e];
    }
    for (int32_t left = spare; left > 0;) {
        int64_t weight = 0;
        for (int32_t e = 0; e < enc.coreChannels; ++e)
            if (open[e]) weight += fq.bits[e];
        if (weight <= 0) break;
        int32_t given = 0;
        for (int32_t e = 0; e < enc.coreChannels; ++e) {
            if (!open[e]) continue;
            const int32_t part = std::max<int32_t>(static_cast<int32_t>(int64_t{left} * fq.bits[e] / weight), 1);
            const int32_t add = std::min({part, MAX_CHANNEL_BUDGET - target[e], left - given});
            target[e] += add;
            given += add;
            if (target[e] >= MAX_CHANNEL_BUDGET) open[e] = false;
        }
        if (given == 0) break;
        left -= given;
    }
    const FrameQuantization first = fq;  // budgets, bits and acceptances of the first passes
    bool changed = false;
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        if (target[e] <= fq.bits[e]) continue;
        furtherPass(enc, fq, e, target[e], FURTHER_PASS_ACCEPT);
        if (fq.bits[e] < first.bits[e])
            requantizeFor(enc, fq, e, first.budget[e], first.accept[e]);
        else
            changed = true;
    }
    int32_t grown = changed ? countFrameBits(enc) : usedBits;
    while (alignedBits(grown) > noPadding) {
        int32_t worst = -1;
        for (int32_t e = 0; e < enc.coreChannels; ++e) {
            if (fq.budget[e] == first.budget[e] && fq.accept[e] == first.accept[e]) continue;
            if (worst < 0 || fq.bits[e] - target[e] > fq.bits[worst] - target[worst]) worst = e;
        }
        if (worst < 0) break;
        requantizeFor(enc, fq, worst, first.budget[worst], first.accept[worst]);
        grown = countFrameBits(enc);
    }
    for (int32_t e = 0; e < enc.coreChannels; ++e) restoreHistory(enc.quant[e], fq.firstHistory[e]);
    return grown;
}

}  // namespace

int32_t encodeFrame(AacEncoder& enc, const float* intake1024, const float* intake2048, const float* intakeStereo,
                    uint8_t* outputBuffer) {
    enc.bitBuffer.data = outputBuffer;
    enc.bitBuffer.bitPosition = 0;
    distributeInput(enc, intake1024, intake2048);
    if (enc.hasSbr()) runHeFrontEnd(enc, intakeStereo);
    decideWindows(enc.layout, enc.attackThreshold,
                  WindowChannels{enc.transient, enc.quant, enc.currentBlock, enc.lookaheadBlock},
                  enc.kernels.transient);
    layOutBands(enc);
    if (enc.frameCounter == 0) {
        if (enc.hasPs()) psShiftRecords(*enc.ps);
        return 0;
    }
    transform(enc);
    analyze(enc);
    FrameQuantization fq;
    allocateAndQuantize(enc, fq);
    enc.fillBits = 0;
    int32_t usedBits = countFrameBits(enc);
    int32_t frameMean = 0;
    if (enc.bitrateType == 0) {
        frameMean = takeFrameMeanBits(enc);
        const int32_t saved = enc.reservoirFill + enc.shortBlockReserve;
        if (alignedBits(usedBits) > frameMean + saved)
            usedBits = holdToBuffer(enc, fq, usedBits, frameMean + saved);
        else if (saved + frameMean - alignedBits(usedBits) > enc.reservoirSize)
            usedBits = spendSpare(enc, fq, usedBits, saved, frameMean);
    }
    if (usedBits > 8 * enc.outputBufferSize) {
        // Safety net: the bit distribution keeps every frame inside its
        // buffer, but should a frame ever come out larger, the ring-addressed
        // writer would wrap it over its own start. Such a frame goes out with
        // its spectra silenced instead (side information and SBR data kept),
        // and is dropped should even that not fit.
        silenceSpectra(enc);
        usedBits = countFrameBits(enc);
        if (usedBits > 8 * enc.outputBufferSize) return 0;
    }
    // The reservoir pays for what the frame costs on the wire, its byte
    // alignment included. What it cannot save is sent as padding in whole
    // bytes (inside the frame's buffer): fill elements of 7 + 8n or 15 + 8n
    // bits that, with the alignment, end the frame exactly there.
    const int32_t aligned = alignedBits(usedBits);
    const int32_t unsaved = enc.bitrateType == 0 ? updateReservoir(enc, aligned, frameMean) : 0;
    const int32_t padding = std::min((unsaved + 7) & ~7, 8 * enc.outputBufferSize - aligned);
    enc.reservoirFill -= padding - unsaved;
    enc.fillBits = padding > 0 ? fillElementBits(aligned - usedBits + padding) : 0;
    enc.adtsBufferFullness =
        enc.bitrateType == 0 ? (std::max(enc.reservoirFill + enc.shortBlockReserve, 0) / enc.coreChannels) / 32 : 0x7FF;
    enc.aacFrameLength = (usedBits + enc.fillBits + 7) / 8;
    writeRawDataBlock(enc, &enc.bitBuffer, 1);
    const int32_t bytes = (enc.bitBuffer.bitPosition + 7) / 8;
    enc.bitBuffer.bitPosition = 0;
    return bytes;
}

}  // namespace aacout
