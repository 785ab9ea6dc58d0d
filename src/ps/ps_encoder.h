// PsEncoder: the parametric stereo state of an encoder instance (hybrid filter
// histories, QMF delay lines, parameter accumulators, downmix synthesis state
// and the three ps_data records).
#pragma once
#include <cstdint>

#include "ps/ps_bitstream.h"

namespace aacout {

constexpr int32_t PS_SLOTS = 32;             // QMF slots per frame
constexpr int32_t PS_QMF_BANDS = 64;         // QMF sub-bands of the analysis
constexpr int32_t PS_QMF_DELAY = 6;          // QMF slots of delay of the hybrid path
constexpr int32_t PS_HYBRID_QMF_BANDS = 3;   // QMF bands split by the hybrid filters
constexpr int32_t PS_HYBRID_HISTORY = 12;    // history samples of a hybrid filter
constexpr int32_t PS_HYBRID_BANDS = 10;      // hybrid sub-bands of the 20-band layout
constexpr int32_t PS_SYNTHESIS_STATE = 640;  // 32-band QMF synthesis state

// Hybrid filter state of one input channel.
struct PsHybridState {
    int32_t splitCount[PS_HYBRID_QMF_BANDS];  // 8, 2, 2
    float historyReal[PS_HYBRID_QMF_BANDS][PS_HYBRID_HISTORY];
    float historyImag[PS_HYBRID_QMF_BANDS][PS_HYBRID_HISTORY];
};

// Per input channel (0 = left, 1 = right).
struct PsChannel {
    float delayReal[PS_QMF_DELAY][PS_QMF_BANDS];  // last 6 QMF slots of the previous frame
    float delayImag[PS_QMF_DELAY][PS_QMF_BANDS];
    PsHybridState hybrid;
    float hybridReal[PS_HYBRID_BANDS][PS_SLOTS];  // hybrid sub-band samples of the frame
    float hybridImag[PS_HYBRID_BANDS][PS_SLOTS];  // [sub-band][slot]
    float energy[PS_PARAMETER_BANDS];
};

struct PsEncoder {
    int32_t enabled;                      // 1 in HE-AAC v2 mode
    float synthesis[PS_SYNTHESIS_STATE];  // 32-band QMF synthesis state v
    PsChannel channel[2];
    float corrReal[PS_PARAMETER_BANDS];
    float corrImag[PS_PARAMETER_BANDS];
    float iid[PS_PARAMETER_BANDS];
    float icc[PS_PARAMETER_BANDS];
    int32_t iidIndex[PS_PARAMETER_BANDS];  // -7..7
    int32_t iccIndex[PS_PARAMETER_BANDS];  // 0..7
    PsBitstreamRecord live;                // written by the analysis of this call
    PsBitstreamRecord middle;              // one frame old
    PsBitstreamRecord oldest;              // two frames old: the one written out
};

// Set-up at creation, on a zero-filled record (an instance has one only in
// HE-AAC v2). `enabled`: 1 in HE-AAC v2.
void psInit(PsEncoder& ps, int32_t enabled);

}  // namespace aacout
