// SbrChannelState: everything spectral band replication keeps per channel.
#pragma once
#include <cstdint>

#include "sbr/envelope.h"
#include "sbr/frame_grid.h"
#include "sbr/freq_tables.h"
#include "sbr/qmf.h"
#include "sbr/sbr_tuning.h"

namespace aacout {

struct SbrChannelState {
    SbrHeaderConfig header;
    int32_t headerFlag;    // 1 = the next payload of this channel carries an sbr_header
    int32_t coupling;      // bs_coupling of a channel pair, decided per frame
    SbrFreqTables freq;    // frequency band tables, noise bands, patches
    QmfStore qmf;          // QMF delay line and the frame's QMF matrices
    SbrGridState grid;     // transient detector and time/frequency grid
    SbrEnvelopeState env;  // envelope, tonality and noise-floor estimation
};

}  // namespace aacout
