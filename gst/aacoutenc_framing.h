/* Framing of an aacout stream as the element needs it, from the library's
 * public constants (include/aacout.h): the delay of each mode, the frame
 * length and the frame count that aacOutAudioDone completes. */
#ifndef AACOUTENC_FRAMING_H
#define AACOUTENC_FRAMING_H

#include <stdint.h>

#include "aacout.h"

/* Decoded samples per AAC frame: 1024 for AAC-LC, 2048 for HE-AAC (v1 and v2). */
static inline int32_t aacoutenc_frame_samples (int32_t he_aac_type)
{
  return he_aac_type == 0 ? AACOUT_FRAME_LENGTH_LC : AACOUT_FRAME_LENGTH_HE;
}

/* Leading decoded samples (at the input rate) before the first input sample. */
static inline int32_t aacoutenc_encoder_delay (int32_t he_aac_type)
{
  switch (he_aac_type) {
    case 1: return AACOUT_DELAY_HE;
    case 2: return AACOUT_DELAY_HEV2;
    default: return AACOUT_DELAY_LC;
  }
}

/* Frames of a finished stream of `samples` input sample frames:
 * ceil((samples + delay) / frame length). */
static inline int64_t aacoutenc_frame_count (int64_t samples, int32_t he_aac_type)
{
  const int64_t f = aacoutenc_frame_samples (he_aac_type);
  return (samples + aacoutenc_encoder_delay (he_aac_type) + f - 1) / f;
}

#endif
