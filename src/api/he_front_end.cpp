// HE-AAC front end of a frame.
#include "api/he_front_end.h"

#include "ps/ps_analysis.h"
#include "ps/ps_bitstream.h"
#include "sbr/envelope.h"
#include "sbr/qmf.h"
#include "sbr/sbr_payload.h"

namespace aacout {

void runHeFrontEnd(AacEncoder& enc) {
    if (enc.psEnabled) {
        // Both input channels into their 48-slot histories; the downmix becomes
        // channel 0's QMF frame and the core's newest input block.
        qmfAnalyzeStereoHistory(enc.kernels.qmf, enc.sbr[0].qmf, enc.sbr[1].qmf, enc.psInput[0],
                                enc.psInput[1]);
        psEncodeFrame(enc.kernels.ps, enc.sbr, enc.ps, enc.lookaheadBlock[0]);
        psExtensionSize(enc.ps);
    } else {
        for (int32_t e = 0; e < enc.coreChannels; ++e)
            if (!enc.isLfe[e])
                qmfAnalyzeChannel(enc.kernels.qmf, enc.sbr[e].qmf, enc.sbrCurrentBlock[e]);
    }
    // The SBR payload of each element, which the core's bit budget gives up.
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        enc.sbrBits[e] = 0;
        if (enc.isSingle[e]) {
            encodeSbrFrame(enc.kernels.envelope, enc.sbr, e, 1);
            enc.sbrBits[e] = sizeSbrPayload(enc, enc.sbr[e], nullptr);
        } else if (enc.isPair[e] && enc.partner[e] == e - 1) {
            encodeSbrFrame(enc.kernels.envelope, enc.sbr, e - 1, 2);
            const int32_t bits = sizeSbrPayload(enc, enc.sbr[e - 1], &enc.sbr[e]);
            enc.sbrBits[e - 1] = enc.sbrBits[e] = bits / 2;
        }
    }
}

}  // namespace aacout
