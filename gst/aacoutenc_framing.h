/* Framing of an aacout stream as the element needs it: the decoder delay of
 * each mode and the silence to feed before aacOutAudioDone so that a decoder
 * reaches the last input sample.
 *
 * The library holds one frame of look-ahead, zero-pads the last partial frame
 * and closes with two frames: for M input sample frames it writes
 * ceil(M / F) + 1 frames (one for M = 0), F = 1024 input samples for AAC-LC
 * and 2048 for HE-AAC. A decoder outputs the first input sample after a
 * fixed delay in output samples, the same at every rate and channel count:
 * 1024 (AAC-LC: one core frame), 3117 (HE-AAC: core frame, down-sampler and
 * SBR alignment) and 3970 (HE-AAC v2: core frame, SBR and the parametric
 * stereo QMF path). With the HE delays the frames of the input alone can end
 * before the last input sample is decoded; the silence computed here closes
 * that gap. These two functions are the only place that knows the framing. */
#ifndef AACOUTENC_FRAMING_H
#define AACOUTENC_FRAMING_H

#include <stdint.h>

/* Decoded samples per AAC frame: 1024 for AAC-LC, 2048 for HE-AAC (v1 and v2). */
static inline int32_t aacoutenc_frame_samples (int32_t he_aac_type)
{
  return he_aac_type == 0 ? 1024 : 2048;
}

/* Leading decoded samples (at the input rate) before the first input sample. */
static inline int32_t aacoutenc_encoder_delay (int32_t he_aac_type)
{
  switch (he_aac_type) {
    case 1: return 3117;
    case 2: return 3970;
    default: return 1024;
  }
}

/* Frames the library writes for `samples` input sample frames, closing
 * frames included. */
static inline int64_t aacoutenc_frame_count (int64_t samples, int32_t he_aac_type)
{
  const int64_t f = aacoutenc_frame_samples (he_aac_type);
  if (samples <= 0)
    return 1;
  return (samples + f - 1) / f + 1;
}

/* Silent sample frames to feed after `samples` input sample frames so that
 * the frames written reach the decoded position delay + samples. */
static inline int64_t aacoutenc_flush_silence (int64_t samples, int32_t he_aac_type)
{
  const int64_t f = aacoutenc_frame_samples (he_aac_type);
  const int64_t needed = (aacoutenc_encoder_delay (he_aac_type) + samples + f - 1) / f;
  if (samples <= 0 || aacoutenc_frame_count (samples, he_aac_type) >= needed)
    return 0;
  /* ceil(M / f) + 1 >= needed from M = (needed - 2) * f + 1 on. */
  return (needed - 2) * f + 1 - samples;
}

#endif
