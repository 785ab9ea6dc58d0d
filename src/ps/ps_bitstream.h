// Parametric stereo payload: the per-frame ps_data record, its writer (count or
// write), the SBR extension sizing and the two-frame delay of the records.
#pragma once
#include <cstdint>

#include "coding/bitbuffer.h"

namespace aacout {

struct PsEncoder;

constexpr int32_t PS_PARAMETER_BANDS = 20;  // IID and ICC bands (20-band configuration)
constexpr int32_t PS_MAX_ENVELOPES = 4;
constexpr int32_t PS_EXTENSION_ID = 2;  // bs_extension_id of parametric stereo

// ps_data of one frame; every field is a 32-bit integer, named as in
// ISO/IEC 14496-3 except the two difference arrays.
struct PsBitstreamRecord {
    int32_t bs_extended_data;   // 1 = the SBR element carries the PS extension
    int32_t bs_extension_size;  // 0..15 (15 = escape follows)
    int32_t bs_esc_count;       // 0..255
    int32_t enable_ps_header;
    int32_t enable_iid;
    int32_t enable_icc;
    int32_t iid_mode;
    int32_t icc_mode;
    int32_t frame_class;
    int32_t num_env_idx;
    int32_t border_position[PS_MAX_ENVELOPES];
    int32_t iid_dt[PS_MAX_ENVELOPES];
    int32_t icc_dt[PS_MAX_ENVELOPES];
    int32_t iidDiff[PS_PARAMETER_BANDS];  // iidIndex[b] - iidIndex[b-1], -14..14
    int32_t iccDiff[PS_PARAMETER_BANDS];  // iccIndex[b] - iccIndex[b-1] + 7, 0..14
};

// Number of envelopes signalled by frame_class and num_env_idx.
int32_t psEnvelopeCount(int32_t frameClass, int32_t numEnvIdx);

// Writes ps_data of `record` through writeBits when write != 0; with write == 0
// only counts (the buffer is not touched and may be null). Returns the bits.
int32_t writePsData(const PsBitstreamRecord& record, BitBuffer* buffer, int32_t write);

// Counts ps_data of the live record and sets its bs_extension_size and
// bs_esc_count so that the extension holds ps_data plus at least 4 fill bits.
void psExtensionSize(PsEncoder& ps);

// Sets enable_ps_header of the record this frame writes (the oldest) and
// sizes its extension afresh (the frame driver's HE front end decides which
// frames carry the PS header).
void psSetHeader(PsEncoder& ps, int32_t enablePsHeader);

// Two-frame delay: the oldest record takes the middle one, the middle one the
// live record. Runs after a frame's SBR payload has been written, and in place
// of it in the first call of a stream (which writes no frame).
void psShiftRecords(PsEncoder& ps);

}  // namespace aacout
