/* aacoutenc: hosts the aacout library in a GstAudioEncoder.
 *
 * One library instance encodes one stream: it is created when caps are set
 * (or on the first buffer after a drain or flush), fed frame-sized chunks of
 * interleaved S16LE through aacOutAudioPutBytes, finished by aacOutAudioDone
 * at EOS, at a caps change and on drain, and freed. Every coded frame reaches
 * the element through the bufstream's request/confirm/auxinfo calls: request
 * hands out the mapped memory of a new GstBuffer, confirm sizes it, and the
 * frame record that follows queues it for the push after the library call
 * returns.
 *
 * Time stamps: frame k of an instance starts k frame periods (1024 core
 * samples) after the first input buffer's PTS, computed exactly in
 * nanoseconds, and moves with the input when its time stamps jump. The frame
 * records count the same frames in exact 27 MHz ticks; they are only
 * compared with the element's times.
 * The first frames carry the encoder delay and the last ones the padding as
 * GstAudioClippingMeta, in decoded samples at the output rate. */

#include <stdarg.h>
#include <string.h>

#include <gst/audio/audio.h>
#include <gst/pbutils/codec-utils.h>

#include "gstaacoutenc.h"

GST_DEBUG_CATEGORY_STATIC (aacoutenc_debug);
#define GST_CAT_DEFAULT aacoutenc_debug

enum {
  PROP_0,
  PROP_BITRATE,
  PROP_PROFILE,
  PROP_VBR_QUALITY,
  PROP_CUTOFF,
  PROP_MPEG_VERSION,
  PROP_HEADER,
};

#define DEFAULT_BITRATE 0
#define DEFAULT_PROFILE GST_AACOUT_PROFILE_LC
#define DEFAULT_VBR_QUALITY 0
#define DEFAULT_CUTOFF 0
#define DEFAULT_MPEG_VERSION 4
#define DEFAULT_HEADER GST_AACOUT_HEADER_ADTS

#define AACOUT_RATES "8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000"
/* HE-AAC: the library refuses 8000 and 64000..96000 Hz, and has no SBR
 * tuning for any bit rate at 11025 and 12000 Hz. */
#define AACOUT_HE_RATES "16000, 22050, 24000, 32000, 44100, 48000"
/* The library reads little-endian samples on every host. */
#define AACOUT_RAW "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "

/* Input layouts in the library's channel order L R C LFE Ls Rs: mono, L R,
 * L R C, L R C S, L R C Ls Rs, L R C LFE Ls Rs (surrounds as rear or side
 * positions). GStreamer's interleaved order is the order of the mask bits,
 * which for these masks is exactly the library's order. */
#define AACOUT_SINK_CAPS(rates) \
  AACOUT_RAW "rate=(int){ " rates " }, channels=(int)[ 1, 2 ]; " \
  AACOUT_RAW "rate=(int){ " rates " }, channels=(int)3, channel-mask=(bitmask)0x7; " \
  AACOUT_RAW "rate=(int){ " rates " }, channels=(int)4, channel-mask=(bitmask)0x107; " \
  AACOUT_RAW "rate=(int){ " rates " }, channels=(int)5, channel-mask=(bitmask)0x37; " \
  AACOUT_RAW "rate=(int){ " rates " }, channels=(int)5, channel-mask=(bitmask)0xc07; " \
  AACOUT_RAW "rate=(int){ " rates " }, channels=(int)6, channel-mask=(bitmask)0x3f; " \
  AACOUT_RAW "rate=(int){ " rates " }, channels=(int)6, channel-mask=(bitmask)0xc0f"

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS (AACOUT_SINK_CAPS (AACOUT_RATES)));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/mpeg, mpegversion=(int){ 4, 2 }, "
        "stream-format=(string){ adts, raw }, framed=(boolean)true, "
        "base-profile=(string)lc, profile=(string){ lc, he-aac-v1, he-aac-v2 }, "
        "rate=(int){ " AACOUT_RATES " }, channels=(int)[ 1, 6 ]"));

#define GST_TYPE_AACOUT_PROFILE (gst_aacout_profile_get_type ())
static GType
gst_aacout_profile_get_type (void)
{
  static GType type = 0;
  static const GEnumValue values[] = {
    {GST_AACOUT_PROFILE_LC, "AAC Low Complexity", "lc"},
    {GST_AACOUT_PROFILE_HE_AAC_V1, "HE-AAC: AAC-LC at half the rate plus SBR", "he-aac-v1"},
    {GST_AACOUT_PROFILE_HE_AAC_V2, "HE-AAC v2: HE-AAC plus parametric stereo (stereo input)",
        "he-aac-v2"},
    /* The command line's names of the same profiles (gst-launch and
     * g_object_set take any nick; the property reads back the first). */
    {GST_AACOUT_PROFILE_HE_AAC_V1, "HE-AAC (the command line's name)", "he"},
    {GST_AACOUT_PROFILE_HE_AAC_V2, "HE-AAC v2 (the command line's name)", "hev2"},
    {0, NULL, NULL}
  };
  if (g_once_init_enter (&type))
    g_once_init_leave (&type, g_enum_register_static ("GstAacoutProfile", values));
  return type;
}

#define GST_TYPE_AACOUT_HEADER (gst_aacout_header_get_type ())
static GType
gst_aacout_header_get_type (void)
{
  static GType type = 0;
  static const GEnumValue values[] = {
    {GST_AACOUT_HEADER_ADTS, "ADTS header on every frame", "adts"},
    {GST_AACOUT_HEADER_RAW, "Raw data blocks, AudioSpecificConfig in codec_data", "raw"},
    {0, NULL, NULL}
  };
  if (g_once_init_enter (&type))
    g_once_init_leave (&type, g_enum_register_static ("GstAacoutHeader", values));
  return type;
}

G_DEFINE_TYPE (GstAacoutEnc, gst_aacout_enc, GST_TYPE_AUDIO_ENCODER);

/* ------------------------------------------------------------------------
 * Host services. The library's callbacks carry no context, but it calls
 * them only inside an exported call in the caller's thread, so the element
 * names itself in a thread-local pointer around every call.
 * ------------------------------------------------------------------------ */
static _Thread_local GstAacoutEnc *message_target;

static void
record_message (GstDebugLevel level, const char *format, va_list args)
{
  gchar text[256];
  GstAacoutEnc *self = message_target;
  g_vsnprintf (text, sizeof text, format, args);
  if (self != NULL && level == GST_LEVEL_ERROR && self->error_text[0] == '\0')
    g_strlcpy (self->error_text, text, sizeof self->error_text);
  if (self != NULL && level == GST_LEVEL_WARNING)
    GST_ELEMENT_WARNING (self, LIBRARY, SETTINGS, ("%s", text), (NULL));
  GST_CAT_LEVEL_LOG (aacoutenc_debug, level, self, "library: %s", text);
}

static int AACOUT_CALL
library_error (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  record_message (GST_LEVEL_ERROR, format, args);
  va_end (args);
  return 0;
}

static int AACOUT_CALL
library_warning (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  record_message (GST_LEVEL_WARNING, format, args);
  va_end (args);
  return 0;
}

static int AACOUT_CALL
library_info (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  record_message (GST_LEVEL_INFO, format, args);
  va_end (args);
  return 0;
}

static void *AACOUT_CALL
library_malloc (uint32_t size)
{
  return g_try_malloc (size);
}

static void AACOUT_CALL
library_free (void *block)
{
  g_free (block);
}

static AacGenericFunction AACOUT_CALL
library_lookup (const char *name)
{
  if (strcmp (name, "err_printf") == 0)
    return (AacGenericFunction) library_error;
  if (strcmp (name, "wrn_printf") == 0)
    return (AacGenericFunction) library_warning;
  if (strcmp (name, "inf_printf") == 0)
    return (AacGenericFunction) library_info;
  if (strcmp (name, "malloc") == 0)
    return (AacGenericFunction) library_malloc;
  if (strcmp (name, "free") == 0)
    return (AacGenericFunction) library_free;
  return NULL;
}

static void
begin_library_call (GstAacoutEnc * self)
{
  self->error_text[0] = '\0';
  message_target = self;
}

static void
end_library_call (void)
{
  message_target = NULL;
}

/* ------------------------------------------------------------------------
 * The bufstream: one GstBuffer per frame, written in place by the library.
 * ------------------------------------------------------------------------ */
static uint8_t *AACOUT_CALL
stream_request (bufstream * stream, uint32_t size)
{
  GstAacoutEnc *self = ((GstAacoutStream *) stream)->enc;
  if (self->open_buffer != NULL) {
    gst_buffer_unmap (self->open_buffer, &self->open_map);
    gst_buffer_unref (self->open_buffer);
    self->open_buffer = NULL;
  }
  GstBuffer *buffer = gst_audio_encoder_allocate_output_buffer (GST_AUDIO_ENCODER (self), size);
  if (buffer == NULL)
    return NULL;
  if (!gst_buffer_map (buffer, &self->open_map, GST_MAP_WRITE)) {
    gst_buffer_unref (buffer);
    return NULL;
  }
  self->open_buffer = buffer;
  return self->open_map.data;
}

static uint32_t AACOUT_CALL
stream_confirm (bufstream * stream, uint32_t bytes)
{
  GstAacoutEnc *self = ((GstAacoutStream *) stream)->enc;
  GstBuffer *buffer = self->open_buffer;
  if (buffer == NULL)
    return bytes == 0 ? 0 : ~bytes;   /* nothing requested: refuse */
  self->open_buffer = NULL;
  gst_buffer_unmap (buffer, &self->open_map);
  if (bytes == 0 || bytes > gst_buffer_get_size (buffer)) {
    gst_buffer_unref (buffer);
    return bytes == 0 ? 0 : ~bytes;
  }
  gst_buffer_set_size (buffer, bytes);
  if (self->confirmed != NULL)
    gst_buffer_unref (self->confirmed);
  self->confirmed = buffer;
  return bytes;
}

static uint32_t
read_le32 (const uint8_t * p)
{
  return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

static int32_t AACOUT_CALL
stream_auxinfo (bufstream * stream, uint32_t reserved, uint32_t id, void *record, uint32_t size)
{
  GstAacoutEnc *self = ((GstAacoutStream *) stream)->enc;
  const uint8_t *words = record;
  (void) reserved;
  if (id == STREAM_INFO_ID && size >= 16) {
    self->stream_bitrate = read_le32 (words + 12);
    return 0;
  }
  if (id != FRAME_INFO_ID || size < 16 || self->confirmed == NULL)
    return 0;
  GstAacoutFrame frame;
  frame.buffer = self->confirmed;
  frame.ticks = (int64_t) (((uint64_t) read_le32 (words + 12) << 32) | read_le32 (words + 8));
  self->confirmed = NULL;
  if (read_le32 (words) != gst_buffer_get_size (frame.buffer))
    GST_WARNING_OBJECT (self, "frame record of %u bytes for a frame of %" G_GSIZE_FORMAT,
        read_le32 (words), gst_buffer_get_size (frame.buffer));
  g_array_append_val (self->pending, frame);
  return 0;
}

static void
drop_pending (GstAacoutEnc * self)
{
  for (guint i = 0; i < self->pending->len; i++)
    gst_buffer_unref (g_array_index (self->pending, GstAacoutFrame, i).buffer);
  g_array_set_size (self->pending, 0);
  if (self->confirmed != NULL) {
    gst_buffer_unref (self->confirmed);
    self->confirmed = NULL;
  }
  if (self->open_buffer != NULL) {
    gst_buffer_unmap (self->open_buffer, &self->open_map);
    gst_buffer_unref (self->open_buffer);
    self->open_buffer = NULL;
  }
}

/* ------------------------------------------------------------------------
 * Settings.
 * ------------------------------------------------------------------------ */
/* bitrateIndex (1..31) of the table rate nearest to `bps` (the lower on a tie). */
static int32_t
nearest_bitrate_index (guint bps)
{
  int32_t best = 1;
  for (int32_t i = 1; i < 31; i++) {
    const gint64 d_best = ABS ((gint64) aacOutBitrateOfIndex (best) - (gint64) bps);
    const gint64 d_this = ABS ((gint64) aacOutBitrateOfIndex (i + 1) - (gint64) bps);
    if (d_this < d_best)
      best = i + 1;
  }
  return best;
}

/* The automatic bit rate: 64 kbit/s per channel for AAC-LC (the LFE counted
 * as a channel), 32 kbit/s per channel for HE-AAC, 32 kbit/s for HE-AAC v2. */
static guint
automatic_bitrate (GstAacoutProfile profile, gint channels)
{
  switch (profile) {
    case GST_AACOUT_PROFILE_HE_AAC_V1: return 32000u * (guint) channels;
    case GST_AACOUT_PROFILE_HE_AAC_V2: return 32000u;
    default: return 64000u * (guint) channels;
  }
}

/* Text for a settings code that the check reports without a message. */
static void
describe_settings_code (GstAacoutEnc * self, uint32_t code, gchar * text, gsize size)
{
  const int32_t bps = self->settings.bitrateType == 0 && self->settings.bitrateIndex >= 1
      && self->settings.bitrateIndex <= 31 ? aacOutBitrateOfIndex (self->settings.bitrateIndex) : 0;
  switch (code) {
    case AAC_ERR_BITRATE:
      g_snprintf (text, size, "Bit rate %d bps cannot be coded for %d channels at %d Hz in this "
          "profile (at most six bits per core sample).", bps, self->channels, self->rate);
      break;
    case AAC_ERR_HE_TUNING:
      g_snprintf (text, size, "HE-AAC has no SBR tuning for %d bps with %d channels at %d Hz; "
          "choose another bit rate or profile=lc.", bps, self->channels, self->rate);
      break;
    default:
      g_snprintf (text, size, "Settings refused by the encoder (code 0x%x).", code);
      break;
  }
}

/* ------------------------------------------------------------------------
 * Refusals in the command line's words: the bit rates a profile takes for
 * this input ("HE-AAC stereo at 44.1 kHz takes 32–96 kbit/s") and what works
 * instead, named as properties.
 * ------------------------------------------------------------------------ */
static const char *
profile_label (gint he)
{
  return he == 2 ? "HE-AAC v2" : he == 1 ? "HE-AAC" : "AAC-LC";
}

static const char *
profile_nick (gint he)
{
  return he == 2 ? "hev2" : he == 1 ? "he" : "lc";
}

static void
mode_text (gint he, gint channels, gint rate, gchar * text, gsize size)
{
  gchar layout[24], hz[24];
  if (channels == 1 || channels == 2 || channels == 6)
    g_strlcpy (layout, channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1", sizeof layout);
  else
    g_snprintf (layout, sizeof layout, "%d channels", channels);
  if (rate % 1000 == 0)
    g_snprintf (hz, sizeof hz, "%d kHz", rate / 1000);
  else
    g_snprintf (hz, sizeof hz, "%g kHz", rate / 1000.0);
  g_snprintf (text, size, "%s %s at %s", profile_label (he), layout, hz);
}

/* True when the library takes constant bit rate `index` in profile `he`. */
static gboolean
rate_accepted (gint he, gint channels, gint rate, int32_t index)
{
  AacSettings s;
  aacOutAudioDefaults (&s, AAC_PRESET_DEFAULT);
  s.channels = channels;
  s.heAacType = he;
  s.bitrateType = 0;
  s.bitrateIndex = index;
  return aacOutAudioChkSettings (NULL, &s, 0, rate, AAC_CHECK_SKIP_VIDEO) == 0;
}

/* "32–96" (kbit/s) of the accepted table rates; FALSE when there are none.
 * `nearest` gets the accepted index nearest to `want` (0: none). */
static gboolean
accepted_rates_text (gint he, gint channels, gint rate, int32_t want, gchar * text, gsize size,
    int32_t * nearest)
{
  text[0] = '\0';
  *nearest = 0;
  int32_t first = 0;
  for (int32_t i = 1; i <= 32; i++) {
    const gboolean ok = i <= 31 && rate_accepted (he, channels, rate, i);
    if (ok && (*nearest == 0 || ABS (i - want) < ABS (*nearest - want)))
      *nearest = i;
    if (ok && first == 0)
      first = i;
    if (!ok && first != 0) {
      gchar range[32];
      if (first == i - 1)
        g_snprintf (range, sizeof range, "%s%d", text[0] ? ", " : "", aacOutBitrateOfIndex (first) / 1000);
      else
        g_snprintf (range, sizeof range, "%s%d\u2013%d", text[0] ? ", " : "",
            aacOutBitrateOfIndex (first) / 1000, aacOutBitrateOfIndex (i - 1) / 1000);
      g_strlcat (text, range, size);
      first = 0;
    }
  }
  return text[0] != '\0';
}

/* The refusal of settings code `code` as the command line words it, with the
 * element's properties as the ways out; FALSE for codes it has no words for
 * (the library's own message is then used). */
static gboolean
refusal_text (GstAacoutEnc * self, uint32_t code, gchar * text, gsize size)
{
  const gint he = (gint) self->profile, channels = self->channels, rate = self->rate;
  gchar mode[64], rates[160];
  mode_text (he, channels, rate, mode, sizeof mode);
  if (code == AAC_ERR_HE_VBR) {
    g_snprintf (text, size, "%s codes constant bit rate only: use bitrate with profile=%s, or "
        "vbr-quality with profile=lc.", profile_label (he), profile_nick (he));
    return TRUE;
  }
  if (code != AAC_ERR_BITRATE && code != AAC_ERR_HE_TUNING && code != AAC_ERR_HE_SAMPLE_RATE
      && code != AAC_ERR_HE_V2_CHANNELS)
    return FALSE;
  const gboolean automatic = self->bitrate == 0;
  const int32_t asked = self->settings.bitrateIndex;
  int32_t nearest = 0;
  const gboolean some = accepted_rates_text (he, channels, rate, asked, rates, sizeof rates, &nearest);
  gchar ways[200] = "";
  /* Another profile that takes this rate (or, automatic, any rate) here. */
  for (gint other = 2; other >= 0; other--) {
    if (other == he || (other == 2 && channels != 2))
      continue;
    int32_t n = 0;
    gchar unused[160];
    if (automatic ? accepted_rates_text (other, channels, rate, asked, unused, sizeof unused, &n)
        : rate_accepted (other, channels, rate, asked)) {
      g_snprintf (ways, sizeof ways, "profile=%s", profile_nick (other));
      break;
    }
  }
  /* The nearest sample rate at which this profile takes any rate. */
  static const gint rates_hz[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000,
    64000, 88200, 96000 };
  gint best = 0;
  for (guint k = 0; k < G_N_ELEMENTS (rates_hz) && !some; k++) {
    int32_t n = 0;
    gchar unused[160];
    if (rates_hz[k] != rate && accepted_rates_text (he, channels, rates_hz[k], asked, unused,
            sizeof unused, &n) && (best == 0 || ABS (rates_hz[k] - rate) < ABS (best - rate)))
      best = rates_hz[k];
  }
  if (best != 0) {
    gchar more[64];
    g_snprintf (more, sizeof more, "%saudioresample to %d Hz", ways[0] ? " or " : "", best);
    g_strlcat (ways, more, sizeof ways);
  }
  if (some && nearest != 0 && !automatic) {
    gchar more[64];
    g_snprintf (more, sizeof more, "%sbitrate=%d", ways[0] ? " or " : "", aacOutBitrateOfIndex (nearest));
    g_strlcat (ways, more, sizeof ways);
  }
  const char *stereo_only = he == 2 && channels != 2 ? " (HE-AAC v2 codes stereo input only)" : "";
  if (some && !automatic)
    g_snprintf (text, size, "%s takes %s kbit/s%s; for bitrate=%d use %s.", mode, rates, stereo_only,
        aacOutBitrateOfIndex (asked), ways[0] ? ways : "another profile");
  else if (some)
    g_snprintf (text, size, "%s takes %s kbit/s%s.", mode, rates, stereo_only);
  else
    g_snprintf (text, size, "%s is not available%s; use %s.", mode, stereo_only,
        ways[0] ? ways : "another profile");
  return TRUE;
}

/* Fills self->settings from the properties and the input format; on a
 * refusal posts an element error in the command line's words and fails. */
static gboolean
build_settings (GstAacoutEnc * self, gboolean adts)
{
  AacSettings *s = &self->settings;
  aacOutAudioDefaults (s, AAC_PRESET_DEFAULT);
  s->channels = self->channels;
  s->mpegVersion = self->mpeg_version == 4 ? 7 : self->mpeg_version == 2 ? 6 : self->mpeg_version;
  s->objectType = 2;
  s->headerType = adts ? 1 : 0;
  s->cutOffFrequency = (int32_t) self->cutoff;
  s->bitrateType = (int32_t) self->vbr_quality;
  s->heAacType = (int32_t) self->profile;
  uint32_t code;
  begin_library_call (self);
  if (self->bitrate == 0 && self->vbr_quality == 0) {
    /* Automatic: the first table rate from the target that the check
     * accepts, searching downwards first, then upwards (a rate above six
     * bits per sample, below the lowest the layout keeps, or without an SBR
     * tuning is refused). */
    const int32_t target = nearest_bitrate_index (automatic_bitrate (self->profile, self->channels));
    code = 1;
    for (int32_t n = 0; n < 31 && code != 0; n++) {
      /* target, target - 1, ..., 1, then target + 1, ..., 31 */
      s->bitrateIndex = n < target ? target - n : n + 1;
      self->error_text[0] = '\0';
      code = aacOutAudioChkSettings (library_lookup, s, 0, self->rate, AAC_CHECK_SKIP_VIDEO);
      if (code != 0 && code != AAC_ERR_BITRATE && code != AAC_ERR_HE_TUNING)
        break;
    }
    if (code == AAC_ERR_BITRATE || code == AAC_ERR_HE_TUNING) {
      /* No rate of the table: the last refusal would name a rate that was
       * only one of the many tried. */
      end_library_call ();
      gchar text[320];
      refusal_text (self, code, text, sizeof text);
      GST_WARNING_OBJECT (self, "every table rate refused, the last with 0x%x", code);
      GST_ELEMENT_ERROR (self, LIBRARY, SETTINGS, ("%s", text), (NULL));
      return FALSE;
    }
  } else {
    s->bitrateIndex = nearest_bitrate_index (self->bitrate == 0 ? 128000 : self->bitrate);
    code = aacOutAudioChkSettings (library_lookup, s, 0, self->rate, AAC_CHECK_SKIP_VIDEO);
  }
  end_library_call ();
  if (code == 0)
    return TRUE;
  gchar text[320];
  if (refusal_text (self, code, text, sizeof text))
    ;
  else if (self->error_text[0] != '\0')
    g_strlcpy (text, self->error_text, sizeof text);
  else
    describe_settings_code (self, code, text, sizeof text);
  /* The details for developers go to the debug log, not into the error that
   * users read (which would show them a source path and a hex code). */
  GST_WARNING_OBJECT (self, "aacOutAudioChkSettings returned 0x%x for %d channels at %d Hz, "
      "profile %d, bitrate %u, vbr-quality %u, cutoff %u, mpeg-version %d (library: %s)", code,
      self->channels, self->rate, (int) self->profile, self->bitrate, self->vbr_quality,
      self->cutoff, self->mpeg_version, self->error_text);
  GST_ELEMENT_ERROR (self, LIBRARY, SETTINGS, ("%s", text), (NULL));
  return FALSE;
}

/* Whether the input's positions are one of the library's layouts (in its
 * channel order); FALSE with a description of the layout otherwise. */
static gboolean
layout_supported (const GstAudioInfo * info, gchar * why, gsize size)
{
  static const GstAudioChannelPosition orders[][6] = {
    {GST_AUDIO_CHANNEL_POSITION_MONO},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_REAR_CENTER},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
        GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_LFE1,
        GST_AUDIO_CHANNEL_POSITION_REAR_LEFT, GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT},
  };
  const gint n = GST_AUDIO_INFO_CHANNELS (info);
  if (n < 1 || n > 6) {
    g_snprintf (why, size, "%d channels: AAC codes 1 to 6", n);
    return FALSE;
  }
  if (GST_AUDIO_INFO_IS_UNPOSITIONED (info)) {
    if (n <= 2)
      return TRUE;    /* mono, or L R */
    g_snprintf (why, size, "%d unpositioned channels (no channel-mask)", n);
    return FALSE;
  }
  for (gint c = 0; c < n; c++) {
    GstAudioChannelPosition p = info->position[c], want = orders[n - 1][c];
    if (p == GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT && want == GST_AUDIO_CHANNEL_POSITION_REAR_LEFT)
      p = want;   /* side surrounds code as the surround pair as well */
    if (p == GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT && want == GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT)
      p = want;
    if (n == 1 && p == GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER)
      p = want;
    if (p != want) {
      guint64 mask = 0;
      gst_audio_channel_positions_to_mask (info->position, n, FALSE, &mask);
      g_snprintf (why, size, "%d channels with channel-mask 0x%" G_GINT64_MODIFIER "x", n, mask);
      return FALSE;
    }
  }
  return TRUE;
}

#define AACOUT_LAYOUTS "AAC codes mono, L R (0x3), L R C (0x7), L R C S (0x107), " \
  "L R C Ls Rs (0x37 or 0xc07) and L R C LFE Ls Rs (0x3f or 0xc0f); put audioconvert " \
  "before aacoutenc to remix"

/* ------------------------------------------------------------------------
 * The library instance.
 * ------------------------------------------------------------------------ */
static void
reset_stream_counters (GstAacoutEnc * self)
{
  self->ts_base = GST_CLOCK_TIME_NONE;
  self->frames_out = 0;
  self->samples_in = 0;
  self->samples_done = 0;
  self->priming_left = aacOutDelaySamples (self->settings.heAacType);
}

static gboolean
open_instance (GstAacoutEnc * self)
{
  begin_library_call (self);
  self->encoder = aacOutAudioNew (library_lookup, &self->settings, 0, 0, self->rate);
  if (self->encoder != NULL && aacOutAudioInit (self->encoder, &self->stream.base) != 0) {
    aacOutAudioFree (self->encoder);
    self->encoder = NULL;
  }
  end_library_call ();
  if (self->encoder == NULL) {
    GST_ELEMENT_ERROR (self, LIBRARY, INIT, ("%s", self->error_text[0] ? self->error_text
            : "aacOutAudioNew failed"), ("%d channels at %d Hz", self->channels, self->rate));
    return FALSE;
  }
  reset_stream_counters (self);
  return TRUE;
}

/* Ends the instance without output (flush, stop). */
static void
discard_instance (GstAacoutEnc * self)
{
  if (self->encoder != NULL) {
    begin_library_call (self);
    aacOutAudioDone (self->encoder, 1);
    aacOutAudioFree (self->encoder);
    end_library_call ();
    self->encoder = NULL;
  }
  drop_pending (self);
}

/* Frame k of the instance starts at ts_base + k * 1024 / core_rate s. */
static GstClockTime
frame_time (GstAacoutEnc * self, guint64 k)
{
  return self->ts_base + gst_util_uint64_scale_round (k * 1024u, GST_SECOND, (guint64) self->core_rate);
}

static GstFlowReturn
push_pending (GstAacoutEnc * self, gboolean draining)
{
  GstAudioEncoder *base = GST_AUDIO_ENCODER (self);
  GstFlowReturn ret = GST_FLOW_OK;
  const gint f = self->frame_samples;
  guint i;
  if (self->stream_bitrate != 0 && self->settings.bitrateType != 0) {
    /* Variable bit rate: the stream-information record names the rate. */
    GstTagList *tags = gst_tag_list_new (GST_TAG_NOMINAL_BITRATE, (guint) self->stream_bitrate, NULL);
    gst_audio_encoder_merge_tags (base, tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref (tags);
  }
  self->stream_bitrate = 0;
  for (i = 0; i < self->pending->len; i++) {
    GstAacoutFrame *frame = &g_array_index (self->pending, GstAacoutFrame, i);
    GstBuffer *buffer = frame->buffer;
    frame->buffer = NULL;
    /* The record's stamp is frame k's round(k * 27648000000 / coreRate)
     * ticks; the element counts the frames itself and reports a
     * disagreement beyond a millisecond. */
    const gint64 exact = (gint64) gst_util_uint64_scale_round (self->frames_out, 27648000000ull,
        (guint64) self->core_rate);
    if (ABS (frame->ticks - exact) > 27000)
      GST_DEBUG_OBJECT (self, "frame %" G_GUINT64_FORMAT ": record stamp %" G_GINT64_FORMAT
          " ticks, exact %" G_GINT64_FORMAT, self->frames_out, frame->ticks, exact);
    self->next_frame = self->frames_out;
    buffer = gst_buffer_make_writable (buffer);
    /* Clipping: the encoder delay at the start, the padding after the last
     * input sample at the end (decoded samples at the output rate). */
    guint64 clip_start = 0, clip_end = 0;
    if (self->priming_left > 0) {
      clip_start = MIN ((guint64) self->priming_left, (guint64) f);
      self->priming_left -= (gint64) clip_start;
    }
    const guint64 decoded_end = (self->frames_out + 1) * (guint64) f;
    const guint64 content_end = self->samples_in + (guint64) aacOutDelaySamples (self->settings.heAacType);
    if (draining && decoded_end > content_end)
      clip_end = MIN ((guint64) f - clip_start, decoded_end - content_end);
    if (clip_start > 0 || clip_end > 0)
      gst_buffer_add_audio_clipping_meta (buffer, GST_FORMAT_DEFAULT, clip_start, clip_end);
    /* Input samples this frame accounts for in the base class. */
    guint64 samples = MIN ((guint64) f, self->samples_in - self->samples_done);
    if (!draining && self->samples_in - self->samples_done < (guint64) f)
      samples = 0;
    self->samples_done += samples;
    self->next_samples = samples;
    self->frames_out++;
    if (ret == GST_FLOW_OK) {
      ret = gst_audio_encoder_finish_frame (base, buffer, (gint) samples);
    } else {
      gst_buffer_unref (buffer);
    }
  }
  g_array_set_size (self->pending, 0);
  return ret;
}

/* Drain: the rest of the input and the closing frames that bring the
 * decoded stream past the last input sample; then the instance is released. */
static GstFlowReturn
finish_instance (GstAacoutEnc * self)
{
  if (self->encoder == NULL)
    return GST_FLOW_OK;
  if (self->samples_in == 0) {
    discard_instance (self);    /* nothing in, nothing out */
    return GST_FLOW_OK;
  }
  begin_library_call (self);
  const int32_t status = aacOutAudioDone (self->encoder, 0);
  aacOutAudioFree (self->encoder);
  end_library_call ();
  self->encoder = NULL;
  if (status != 0) {
    drop_pending (self);
    GST_ELEMENT_ERROR (self, LIBRARY, ENCODE, ("%s", self->error_text[0] ? self->error_text
            : "aacOutAudioDone failed"), (NULL));
    return GST_FLOW_ERROR;
  }
  const GstFlowReturn ret = push_pending (self, TRUE);
  GST_DEBUG_OBJECT (self, "stream finished: %" G_GUINT64_FORMAT " samples in, %" G_GUINT64_FORMAT
      " frames out", self->samples_in, self->frames_out);
  return ret;
}

/* ------------------------------------------------------------------------
 * GstAudioEncoder.
 * ------------------------------------------------------------------------ */
static gboolean
downstream_prefers_adts (GstAacoutEnc * self)
{
  GstPad *src = GST_AUDIO_ENCODER_SRC_PAD (self);
  GstCaps *allowed = gst_pad_get_allowed_caps (src);
  gboolean adts = self->header == GST_AACOUT_HEADER_ADTS;
  GST_DEBUG_OBJECT (self, "downstream allows %" GST_PTR_FORMAT, allowed);
  if (allowed != NULL && !gst_caps_is_empty (allowed) && !gst_caps_is_any (allowed)) {
    gboolean can_adts = FALSE, can_raw = FALSE;
    for (guint i = 0; i < gst_caps_get_size (allowed); i++) {
      const GstStructure *s = gst_caps_get_structure (allowed, i);
      const GValue *v = gst_structure_get_value (s, "stream-format");
      if (v == NULL) {
        can_adts = can_raw = TRUE;
      } else {
        GValue adts_value = G_VALUE_INIT, raw_value = G_VALUE_INIT;
        g_value_init (&adts_value, G_TYPE_STRING);
        g_value_set_static_string (&adts_value, "adts");
        g_value_init (&raw_value, G_TYPE_STRING);
        g_value_set_static_string (&raw_value, "raw");
        can_adts |= gst_value_intersect (NULL, v, &adts_value);
        can_raw |= gst_value_intersect (NULL, v, &raw_value);
        g_value_unset (&adts_value);
        g_value_unset (&raw_value);
      }
    }
    if (adts && !can_adts && can_raw)
      adts = FALSE;
    else if (!adts && !can_raw && can_adts)
      adts = TRUE;
  }
  if (allowed != NULL)
    gst_caps_unref (allowed);
  return adts;
}

static gboolean
gst_aacout_enc_set_format (GstAudioEncoder * base, GstAudioInfo * info)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  gchar why[128];

  /* The base class has drained the previous stream; whatever is left of it
   * (no drain on this path) ends here with its output. */
  if (self->encoder != NULL)
    finish_instance (self);
  self->configured = FALSE;

  if (!layout_supported (info, why, sizeof why)) {
    GST_ELEMENT_ERROR (self, STREAM, FORMAT, ("Channel layout not supported: %s. %s.", why,
            AACOUT_LAYOUTS), (NULL));
    return FALSE;
  }
  self->rate = GST_AUDIO_INFO_RATE (info);
  self->channels = GST_AUDIO_INFO_CHANNELS (info);
  const gboolean adts = downstream_prefers_adts (self);
  if (!build_settings (self, adts))
    return FALSE;
  self->core_rate = self->settings.heAacType != 0 ? self->rate / 2 : self->rate;
  self->frame_samples = aacOutFrameSamples (self->settings.heAacType);
  if (!open_instance (self))
    return FALSE;

  guint8 asc[AACOUT_ASC_MAX_BYTES];
  const guint asc_size = aacOutAudioSpecificConfig (&self->settings, self->rate, AACOUT_ASC_HIERARCHICAL, asc);
  static const char *profiles[] = { "lc", "he-aac-v1", "he-aac-v2" };
  GstCaps *caps = gst_caps_new_simple ("audio/mpeg",
      "mpegversion", G_TYPE_INT, self->mpeg_version,
      "stream-format", G_TYPE_STRING, adts ? "adts" : "raw",
      "framed", G_TYPE_BOOLEAN, TRUE,
      "rate", G_TYPE_INT, self->rate, "channels", G_TYPE_INT, self->channels, NULL);
  gst_codec_utils_aac_caps_set_level_and_profile (caps, asc, asc_size);
  gst_caps_set_simple (caps, "base-profile", G_TYPE_STRING, "lc",
      "profile", G_TYPE_STRING, profiles[self->settings.heAacType], NULL);
  if (!adts) {
    GstBuffer *codec_data = gst_buffer_new_memdup (asc, asc_size);
    gst_caps_set_simple (caps, "codec_data", GST_TYPE_BUFFER, codec_data, NULL);
    gst_buffer_unref (codec_data);
  }
  GST_INFO_OBJECT (self, "output caps %" GST_PTR_FORMAT, caps);
  const gboolean ok = gst_audio_encoder_set_output_format (base, caps);
  gst_caps_unref (caps);
  if (!ok) {
    discard_instance (self);
    return FALSE;
  }

  /* Frames of exactly one library frame; the last partial one is padded by
   * the library at drain. */
  gst_audio_encoder_set_frame_samples_min (base, self->frame_samples);
  gst_audio_encoder_set_frame_samples_max (base, self->frame_samples);
  gst_audio_encoder_set_frame_max (base, 1);
  gst_audio_encoder_set_hard_min (base, FALSE);
  /* A frame leaves when the next one is complete (the library's one frame
   * of look-ahead): two frames from a sample's arrival to its frame's push,
   * plus the decoder delay before that sample is heard. */
  const GstClockTime latency = gst_util_uint64_scale_round (2u * (guint64) self->frame_samples
      + (guint64) aacOutDelaySamples (self->settings.heAacType), GST_SECOND, (guint64) self->rate);
  gst_audio_encoder_set_latency (base, latency, latency);

  GstTagList *tags = gst_tag_list_new_empty ();
  gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, "MPEG-4 AAC",
      GST_TAG_ENCODER, "aacout", NULL);
  if (self->settings.bitrateType == 0)
    gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_NOMINAL_BITRATE,
        (guint) aacOutBitrateOfIndex (self->settings.bitrateIndex), NULL);
  gst_audio_encoder_merge_tags (base, tags, GST_TAG_MERGE_REPLACE);
  gst_tag_list_unref (tags);

  self->configured = TRUE;
  return TRUE;
}

static GstFlowReturn
gst_aacout_enc_handle_frame (GstAudioEncoder * base, GstBuffer * buffer)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  if (buffer == NULL)
    return finish_instance (self);
  if (!self->configured)
    return GST_FLOW_NOT_NEGOTIATED;
  if (self->encoder == NULL && !open_instance (self))
    return GST_FLOW_ERROR;
  GstMapInfo map;
  if (!gst_buffer_map (buffer, &map, GST_MAP_READ))
    return GST_FLOW_ERROR;
  const gsize bpf = (gsize) self->channels * 2;
  const gsize bytes = map.size - map.size % bpf;
  int32_t status = 0;
  if (bytes > 0) {
    begin_library_call (self);
    status = aacOutAudioPutBytes (self->encoder, map.data, (uint32_t) bytes);
    end_library_call ();
  }
  gst_buffer_unmap (buffer, &map);
  self->samples_in += bytes / bpf;
  if (status != 0) {
    drop_pending (self);
    GST_ELEMENT_ERROR (self, LIBRARY, ENCODE, ("%s", self->error_text[0] ? self->error_text
            : "aacOutAudioPutBytes failed"), (NULL));
    return GST_FLOW_ERROR;
  }
  return push_pending (self, FALSE);
}

static void
gst_aacout_enc_flush (GstAudioEncoder * base)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  /* A flush starts a new stream: the next buffer opens a new instance. */
  discard_instance (self);
}

static gboolean
gst_aacout_enc_start (GstAudioEncoder * base)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  self->configured = FALSE;
  self->stream_bitrate = 0;
  return TRUE;
}

static gboolean
gst_aacout_enc_stop (GstAudioEncoder * base)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  discard_instance (self);
  self->configured = FALSE;
  return TRUE;
}

/* Sink caps narrowed by the profile: HE-AAC takes 16000..48000 Hz, HE-AAC v2
 * stereo only. */
static GstCaps *
gst_aacout_enc_getcaps (GstAudioEncoder * base, GstCaps * filter)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  GstCaps *caps;
  GST_OBJECT_LOCK (self);
  const GstAacoutProfile profile = self->profile;
  GST_OBJECT_UNLOCK (self);
  if (profile == GST_AACOUT_PROFILE_LC)
    caps = gst_static_pad_template_get_caps (&sink_template);
  else if (profile == GST_AACOUT_PROFILE_HE_AAC_V1)
    caps = gst_caps_from_string (AACOUT_SINK_CAPS (AACOUT_HE_RATES));
  else
    caps = gst_caps_from_string (AACOUT_RAW "rate=(int){ " AACOUT_HE_RATES " }, channels=(int)2");
  GstCaps *result = gst_audio_encoder_proxy_getcaps (base, caps, filter);
  gst_caps_unref (caps);
  return result;
}

/* A refused input format gets a message that says why, before upstream
 * reports the failed negotiation. */
static gboolean
gst_aacout_enc_sink_query (GstAudioEncoder * base, GstQuery * query)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  const gboolean ok = GST_AUDIO_ENCODER_CLASS (gst_aacout_enc_parent_class)->sink_query (base, query);
  if (GST_QUERY_TYPE (query) != GST_QUERY_ACCEPT_CAPS)
    return ok;
  gboolean accepted = FALSE;
  GstCaps *caps = NULL;
  gst_query_parse_accept_caps (query, &caps);
  gst_query_parse_accept_caps_result (query, &accepted);
  GstAudioInfo info;
  if (ok && !accepted && caps != NULL && gst_caps_is_fixed (caps) && gst_audio_info_from_caps (&info, caps)) {
    gchar why[128];
    if (!layout_supported (&info, why, sizeof why)) {
      GST_ELEMENT_WARNING (self, STREAM, FORMAT, ("Channel layout not supported: %s. %s.", why,
              AACOUT_LAYOUTS), ("refused caps %" GST_PTR_FORMAT, caps));
    } else {
      GST_ELEMENT_WARNING (self, STREAM, FORMAT, ("Input format not supported: %s %d Hz, %d "
              "channels. aacoutenc takes S16LE at 8000..96000 Hz (HE-AAC: 16000..48000 Hz; "
              "HE-AAC v2: stereo only).", GST_AUDIO_INFO_NAME (&info), GST_AUDIO_INFO_RATE (&info),
              GST_AUDIO_INFO_CHANNELS (&info)), ("refused caps %" GST_PTR_FORMAT, caps));
    }
  }
  return ok;
}

/* The base class stamps every buffer from its count of input samples; the
 * element's exact frame times replace them (the closing frames account for
 * no input samples and would otherwise repeat a time stamp). */
static GstFlowReturn
gst_aacout_enc_pre_push (GstAudioEncoder * base, GstBuffer ** buffer)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (base);
  *buffer = gst_buffer_make_writable (*buffer);
  /* The instance's first frame covers its first input samples: the base
   * class has stamped it with their time. */
  const GstClockTime input_time = GST_BUFFER_PTS (*buffer);
  if (!GST_CLOCK_TIME_IS_VALID (self->ts_base))
    self->ts_base = GST_CLOCK_TIME_IS_VALID (input_time) ? input_time : 0;
  GstClockTime pts = frame_time (self, self->next_frame);
  /* A jump in the input time stamps beyond the base class's tolerance
   * (a gap or a discontinuity upstream) moves the frames from here on;
   * smaller jitter leaves the exact frame times alone. */
  if (self->next_samples > 0 && GST_CLOCK_TIME_IS_VALID (input_time)) {
    GstClockTime tolerance = gst_audio_encoder_get_tolerance (base);
    if (tolerance == 0)
      tolerance = 40 * GST_MSECOND;
    const GstClockTimeDiff jump = GST_CLOCK_DIFF (pts, input_time);
    if (ABS (jump) > (GstClockTimeDiff) tolerance && (GstClockTimeDiff) self->ts_base + jump >= 0) {
      GST_INFO_OBJECT (self, "input time jumps by %" GST_STIME_FORMAT " at frame %" G_GUINT64_FORMAT,
          GST_STIME_ARGS (jump), self->next_frame);
      self->ts_base = (GstClockTime) ((GstClockTimeDiff) self->ts_base + jump);
      pts = frame_time (self, self->next_frame);
    }
  }
  GST_BUFFER_PTS (*buffer) = pts;
  GST_BUFFER_DTS (*buffer) = pts;
  GST_BUFFER_DURATION (*buffer) = frame_time (self, self->next_frame + 1) - pts;
  return GST_FLOW_OK;
}

/* ------------------------------------------------------------------------
 * GObject.
 * ------------------------------------------------------------------------ */
static void
gst_aacout_enc_set_property (GObject * object, guint id, const GValue * value, GParamSpec * pspec)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (object);
  GST_OBJECT_LOCK (self);
  const GstState state = GST_STATE (self);
  GST_OBJECT_UNLOCK (self);
  if (state > GST_STATE_READY) {
    /* The stream's settings are fixed while it runs; the new value is kept
     * for the next caps change, which builds the settings anew (a flush
     * starts a new instance with the settings of the running stream). */
    GST_ELEMENT_WARNING (self, CORE, STATE_CHANGE, ("Property %s changed in state %s: it "
            "applies from the next caps change, not to the running stream (set it "
            "in NULL or READY).", g_param_spec_get_name (pspec), gst_element_state_get_name (state)),
        (NULL));
  }
  GST_OBJECT_LOCK (self);
  switch (id) {
    case PROP_BITRATE: self->bitrate = g_value_get_uint (value); break;
    case PROP_PROFILE: self->profile = (GstAacoutProfile) g_value_get_enum (value); break;
    case PROP_VBR_QUALITY: self->vbr_quality = g_value_get_uint (value); break;
    case PROP_CUTOFF: self->cutoff = g_value_get_uint (value); break;
    case PROP_MPEG_VERSION: self->mpeg_version = g_value_get_int (value); break;
    case PROP_HEADER: self->header = (GstAacoutHeader) g_value_get_enum (value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK (self);
}

static void
gst_aacout_enc_get_property (GObject * object, guint id, GValue * value, GParamSpec * pspec)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (object);
  GST_OBJECT_LOCK (self);
  switch (id) {
    case PROP_BITRATE: g_value_set_uint (value, self->bitrate); break;
    case PROP_PROFILE: g_value_set_enum (value, self->profile); break;
    case PROP_VBR_QUALITY: g_value_set_uint (value, self->vbr_quality); break;
    case PROP_CUTOFF: g_value_set_uint (value, self->cutoff); break;
    case PROP_MPEG_VERSION: g_value_set_int (value, self->mpeg_version); break;
    case PROP_HEADER: g_value_set_enum (value, self->header); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK (self);
}

static void
gst_aacout_enc_finalize (GObject * object)
{
  GstAacoutEnc *self = GST_AACOUT_ENC (object);
  /* stop() has ended any stream; release what a failed state change left. */
  if (self->encoder != NULL)
    aacOutAudioFree (self->encoder);
  self->encoder = NULL;
  drop_pending (self);
  g_array_free (self->pending, TRUE);
  G_OBJECT_CLASS (gst_aacout_enc_parent_class)->finalize (object);
}

static void
gst_aacout_enc_init (GstAacoutEnc * self)
{
  self->bitrate = DEFAULT_BITRATE;
  self->profile = DEFAULT_PROFILE;
  self->vbr_quality = DEFAULT_VBR_QUALITY;
  self->cutoff = DEFAULT_CUTOFF;
  self->mpeg_version = DEFAULT_MPEG_VERSION;
  self->header = DEFAULT_HEADER;
  self->stream.enc = self;
  self->stream.base.request = stream_request;
  self->stream.base.confirm = stream_confirm;
  self->stream.base.auxinfo = stream_auxinfo;
  self->pending = g_array_sized_new (FALSE, FALSE, sizeof (GstAacoutFrame), 8);
  reset_stream_counters (self);
  GST_PAD_SET_ACCEPT_TEMPLATE (GST_AUDIO_ENCODER_SINK_PAD (self));
}

static void
gst_aacout_enc_class_init (GstAacoutEncClass * klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstAudioEncoderClass *encoder_class = GST_AUDIO_ENCODER_CLASS (klass);

  GST_DEBUG_CATEGORY_INIT (aacoutenc_debug, "aacoutenc", 0, "aacout AAC encoder");

  object_class->set_property = gst_aacout_enc_set_property;
  object_class->get_property = gst_aacout_enc_get_property;
  object_class->finalize = gst_aacout_enc_finalize;

  const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY;
  g_object_class_install_property (object_class, PROP_BITRATE,
      g_param_spec_uint ("bitrate", "Bit rate",
          "Constant bit rate in bit/s, coded at the nearest of the 31 table rates "
          "6000..1024000 (0 = automatic: 64000 per channel for lc, 32000 per channel for "
          "he-aac-v1, 32000 for he-aac-v2, or the nearest rate the layout and sample rate allow)",
          0, 1024000, DEFAULT_BITRATE, flags));
  g_object_class_install_property (object_class, PROP_PROFILE,
      g_param_spec_enum ("profile", "Profile", "AAC profile (he-aac-v1 or he: 16000..48000 Hz; "
          "he-aac-v2 or hev2: stereo input at 16000..48000 Hz; both constant bit rate only)",
          GST_TYPE_AACOUT_PROFILE, DEFAULT_PROFILE, flags));
  g_object_class_install_property (object_class, PROP_VBR_QUALITY,
      g_param_spec_uint ("vbr-quality", "VBR quality",
          "0 = constant bit rate (bitrate), 1..9 = variable bit rate at this quality "
          "(1 lowest, 9 highest; lc only)", 0, 9, DEFAULT_VBR_QUALITY, flags));
  g_object_class_install_property (object_class, PROP_CUTOFF,
      g_param_spec_uint ("cutoff", "Cut-off frequency",
          "Upper limit of the coded spectrum in Hz: 0 = automatic from the bit rate, "
          "1 = none (Nyquist), else 1000..48000 (lc only)", 0, 48000, DEFAULT_CUTOFF, flags));
  g_object_class_install_property (object_class, PROP_MPEG_VERSION,
      g_param_spec_int ("mpeg-version", "MPEG version",
          "MPEG version of the stream, 2 or 4 (the ADTS ID bit and the caps' mpegversion)",
          2, 4, DEFAULT_MPEG_VERSION, flags));
  g_object_class_install_property (object_class, PROP_HEADER,
      g_param_spec_enum ("header", "Header",
          "Stream format: ADTS headers or raw frames with codec_data (when downstream "
          "takes only the other one, that one is used)",
          GST_TYPE_AACOUT_HEADER, DEFAULT_HEADER, flags));

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "aacout AAC encoder",
      "Codec/Encoder/Audio", "MPEG-4 AAC encoder: AAC-LC, HE-AAC and HE-AAC v2 (aacout)",
      "aacout developers");

  encoder_class->start = GST_DEBUG_FUNCPTR (gst_aacout_enc_start);
  encoder_class->stop = GST_DEBUG_FUNCPTR (gst_aacout_enc_stop);
  encoder_class->set_format = GST_DEBUG_FUNCPTR (gst_aacout_enc_set_format);
  encoder_class->handle_frame = GST_DEBUG_FUNCPTR (gst_aacout_enc_handle_frame);
  encoder_class->flush = GST_DEBUG_FUNCPTR (gst_aacout_enc_flush);
  encoder_class->getcaps = GST_DEBUG_FUNCPTR (gst_aacout_enc_getcaps);
  encoder_class->sink_query = GST_DEBUG_FUNCPTR (gst_aacout_enc_sink_query);
  encoder_class->pre_push = GST_DEBUG_FUNCPTR (gst_aacout_enc_pre_push);

  gst_type_mark_as_plugin_api (GST_TYPE_AACOUT_PROFILE, 0);
  gst_type_mark_as_plugin_api (GST_TYPE_AACOUT_HEADER, 0);
}

static gboolean
plugin_init (GstPlugin * plugin)
{
  return gst_element_register (plugin, "aacoutenc", GST_RANK_SECONDARY, GST_TYPE_AACOUT_ENC);
}

#ifndef PACKAGE
#define PACKAGE "aacout"
#endif
#ifndef AACOUT_VERSION_STRING
#define AACOUT_VERSION_STRING "0.1.0"
#endif
#ifndef AACOUT_ORIGIN
#define AACOUT_ORIGIN "aacout source release"
#endif

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, aacout,
    "aacout MPEG-4 AAC encoder", plugin_init, AACOUT_VERSION_STRING, "MIT/X11",
    "aacout", AACOUT_ORIGIN)
