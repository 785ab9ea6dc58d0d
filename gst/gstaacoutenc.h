/* aacoutenc: a GstAudioEncoder that hosts the aacout library through its
 * seven exported functions (AAC-LC, HE-AAC, HE-AAC v2; ADTS or raw). */
#ifndef GST_AACOUT_ENC_H
#define GST_AACOUT_ENC_H

#include <gst/gst.h>
#include <gst/audio/gstaudioencoder.h>

#include "aacout.h"

G_BEGIN_DECLS

#define GST_TYPE_AACOUT_ENC (gst_aacout_enc_get_type ())
G_DECLARE_FINAL_TYPE (GstAacoutEnc, gst_aacout_enc, GST, AACOUT_ENC, GstAudioEncoder)

typedef enum {
  GST_AACOUT_PROFILE_LC = 0,
  GST_AACOUT_PROFILE_HE_AAC_V1 = 1,
  GST_AACOUT_PROFILE_HE_AAC_V2 = 2,
} GstAacoutProfile;

typedef enum {
  GST_AACOUT_HEADER_ADTS = 0,
  GST_AACOUT_HEADER_RAW = 1,
} GstAacoutHeader;

/* The bufstream handed to the library; the library passes &base back. */
typedef struct {
  bufstream base;
  GstAacoutEnc *enc;
} GstAacoutStream;

/* A coded frame between the library's confirm and the push downstream. */
typedef struct {
  GstBuffer *buffer;
  int64_t ticks;            /* the frame record's 27 MHz time stamp */
} GstAacoutFrame;

struct _GstAacoutEnc {
  GstAudioEncoder parent;

  /* Properties (read when a stream starts). */
  guint bitrate;            /* bits per second, 0 = automatic */
  GstAacoutProfile profile;
  guint vbr_quality;        /* 0 = constant bit rate, 1..9 */
  guint cutoff;             /* 0 = automatic, 1 = none, else Hz */
  gint mpeg_version;        /* 2 or 4 */
  GstAacoutHeader header;   /* preferred stream format */

  /* Stream configuration of the current caps. */
  AacSettings settings;
  gint rate;                /* input = output rate */
  gint channels;            /* input channels */
  gint frame_samples;       /* input samples per frame: 1024 or 2048 */
  gint core_rate;
  gboolean configured;

  /* The library instance of the current stream (NULL between streams). */
  AacEncoder *encoder;
  GstAacoutStream stream;
  GstBuffer *open_buffer;   /* requested, not yet confirmed */
  GstMapInfo open_map;
  GstBuffer *confirmed;     /* confirmed, waiting for its frame record */
  GArray *pending;          /* GstAacoutFrame, in stream order */

  /* Time stamps: frame k of the instance starts at ts_base + k frames. */
  GstClockTime ts_base;
  guint64 frames_out;       /* frames pushed by this instance */
  guint64 samples_in;       /* input sample frames fed to this instance */
  guint64 samples_done;     /* input samples accounted to finished frames */
  gint64 priming_left;      /* leading decoded samples still to mark as clipped */
  guint64 next_frame;       /* index of the frame being finished */
  guint64 next_samples;     /* input samples it accounts for */

  /* Library messages of the call in progress. */
  gchar error_text[256];
  guint32 stream_bitrate;   /* from the stream-information record */
};

G_END_DECLS

#endif
