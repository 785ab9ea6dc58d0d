// TnsInfo: one channel's ISO/IEC 14496-3 tns_data, written by the TNS stage
// and coded by the raw data block writer.
#pragma once
#include <cstdint>

namespace aacout {

struct TnsWindow {
    int32_t nFilt;         // n_filt: 0 or 1
    int32_t coefRes;       // coef_res: 1 (4-bit coefficients)
    int32_t length;        // length in bands
    int32_t order;         // 0..12
    int32_t direction;     // 0 upward
    int32_t coefCompress;  // 0
    int32_t coef[21];      // coefficient indices -8..7, first `order` used
};

struct TnsInfo {
    int32_t tnsDataPresent;
    TnsWindow window[8];  // window 0 for long sequences, 0..7 for short
};

}  // namespace aacout
