// HE-AAC front end of a frame.
#include "api/he_front_end.h"

#include "ps/ps_analysis.h"
#include "ps/ps_bitstream.h"
#include "sbr/sbr_element.h"
#include "sbr/qmf.h"
#include "sbr/sbr_payload.h"

namespace aacout {

namespace {

// The one place that decides which headers this frame carries:
// - the SBR header of every SBR element in the first output frame and then
//   every sbrHeaderPeriod frames (at most 0.3 s apart), so that a decoder
//   that joins the stream later (a cut stream, a seek, a live segment)
//   learns the band layout within that time; the payload sizing below
//   charges its bits to the core's budget like any other SBR bits;
// - in HE-AAC v2 the PS header (enable_iid, iid_mode, enable_icc, icc_mode)
//   in every frame: once a decoder has the SBR header it has the stereo
//   modes too, in the same frame.
// The call that yields no output (frameCounter 0) sizes a payload that is
// never sent.
void markHeaderFrame(AacEncoder& enc) {
    const int32_t frame = enc.frameCounter - 1;  // index of this frame's output
    const int32_t due = frame <= 0 || frame % sbrHeaderPeriod(2 * enc.coreRate) == 0 ? 1 : 0;
    for (int32_t e = 0; e < enc.coreChannels; ++e)
        if (!enc.layout.isLfe(e)) enc.sbr[e].headerFlag = due;
    if (enc.hasPs()) psSetHeader(*enc.ps, 1);
}

}  // namespace

void psEncodeFrame(const PsKernels& kernels, SbrChannelState* sbrState, PsEncoder& ps, float* coreInput) {
    QmfStore& left = sbrState[0].qmf;
    const QmfStore& right = sbrState[1].qmf;
    psEncodeQmf(kernels, ps, left.ReHist + QMF_HISTORY_NEW, left.ImHist + QMF_HISTORY_NEW,
                right.ReHist + QMF_HISTORY_NEW, right.ImHist + QMF_HISTORY_NEW, coreInput);
}

void runHeFrontEnd(AacEncoder& enc, const float* stereoInput) {
    markHeaderFrame(enc);
    if (enc.hasPs()) {
        // Both input channels into their 48-slot histories; the downmix becomes
        // channel 0's QMF frame and the core's newest input block.
        qmfAnalyzeStereoHistory(enc.kernels.qmf, enc.sbr[0].qmf, enc.sbr[1].qmf, stereoInput, stereoInput + 2048);
        psEncodeFrame(enc.kernels.ps, enc.sbr, *enc.ps, enc.lookaheadBlock[0]);
        psExtensionSize(*enc.ps);
    } else {
        for (int32_t e = 0; e < enc.coreChannels; ++e)
            if (!enc.layout.isLfe(e)) qmfAnalyzeChannel(enc.kernels.qmf, enc.sbr[e].qmf, enc.sbrCurrentBlock[e]);
    }
    // The SBR payload of each element, which the core's bit budget gives up.
    const PsEncoder* ps = enc.hasPs() ? enc.ps : nullptr;
    for (int32_t e = 0; e < enc.coreChannels; ++e) enc.sbrBits[e] = 0;
    for (int32_t i = 0; i < enc.layout.elementCount; ++i) {
        const ChannelElement& el = enc.layout.element[i];
        const int32_t e = el.firstChannel;
        if (el.kind == ID_SCE) {
            encodeSbrFrame(enc.kernels.envelope, enc.sbr, e, 1);
            enc.sbrBits[e] = sizeSbrPayload(enc.sbr[e], nullptr, ps);
        } else if (el.kind == ID_CPE) {
            encodeSbrFrame(enc.kernels.envelope, enc.sbr, e, 2);
            const int32_t bits = sizeSbrPayload(enc.sbr[e], &enc.sbr[e + 1], ps);
            enc.sbrBits[e] = enc.sbrBits[e + 1] = bits / 2;
        }
    }
}

}  // namespace aacout
