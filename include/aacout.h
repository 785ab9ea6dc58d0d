/*
 * aacout: MPEG-4 AAC encoder library (AAC-LC, HE-AAC, HE-AAC v2).
 *
 * Lifecycle (every call from one thread at a time per instance):
 *
 *   AacSettings s;
 *   aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);          // fill from a preset
 *   if (aacOutAudioChkSettings(lookup, &s, 0, 44100, AAC_CHECK_FIX) != 0) ...;
 *   AacEncoder *enc = aacOutAudioNew(lookup, &s, 0, 0, 44100);   // NULL on failure
 *   aacOutAudioInit(enc, &myStream);                       // attach output, before PutBytes
 *   while (more) aacOutAudioPutBytes(enc, pcm, bytes);     // interleaved s16le
 *   aacOutAudioDone(enc, 0);                               // flush: last frame + closing frames
 *   aacOutAudioFree(enc);                                  // release through the host's free
 *
 * The host owns the settings record, the bufstream and every input buffer; the
 * library keeps no pointer to input beyond a call. All memory comes from the
 * host's "malloc"/"free" pair (or the C library's pair when the host lacks one).
 * This header is valid C99 and C++.
 */
#ifndef AACOUT_H
#define AACOUT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(AACOUT_BUILDING_DLL)
#    define AACOUT_API __declspec(dllexport)
#  elif defined(AACOUT_STATIC)
#    define AACOUT_API
#  else
#    define AACOUT_API __declspec(dllimport)
#  endif
#  define AACOUT_CALL __cdecl
#else
#  if defined(AACOUT_BUILDING_DLL) && defined(__GNUC__)
#    define AACOUT_API __attribute__((visibility("default")))
#  else
#    define AACOUT_API
#  endif
#  define AACOUT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Settings record: eight 32-bit fields in this order. */
typedef struct AacSettings {
    int32_t channels;        /* 1..6 interleaved input channels */
    int32_t mpegVersion;     /* 7 = MPEG-4, 6 = MPEG-2 (ADTS ID bit only) */
    int32_t objectType;      /* 2 = AAC Low Complexity (the only accepted value) */
    int32_t bitrateIndex;    /* 1..31 into the bit-rate table; constant bit rate only */
    int32_t headerType;      /* 1 = ADTS header on every frame, 0 = raw data blocks */
    int32_t cutOffFrequency; /* 0 = automatic, 1 = none (Nyquist), else 1000..48000 Hz */
    int32_t bitrateType;     /* 0 = constant bit rate, 1..9 = VBR quality (1 lowest) */
    int32_t heAacType;       /* 0 = AAC-LC, 1 = HE-AAC (SBR), 2 = HE-AAC v2 (SBR + PS) */
} AacSettings;

/* Presets for aacOutAudioDefaults. */
#define AAC_PRESET_DEFAULT 0x0000
#define AAC_PRESET_PSP     0x4000
#define AAC_PRESET_IPOD    0x5000
#define AAC_PRESET_3GPP    0x6000
#define AAC_PRESET_3GPP2   0x6100
#define AAC_PRESET_ISMA    0x6200

/* Options of aacOutAudioChkSettings. */
#define AAC_CHECK_SKIP_VIDEO 0x1    /* skip the video-type checks */
#define AAC_CHECK_ALL        0x2    /* report every violation, return the first code */
#define AAC_CHECK_FIX        0x1000 /* correct what can be corrected, return 0 */

/* Settings codes returned by aacOutAudioChkSettings. */
#define AAC_ERR_CHANNELS        0x200000
#define AAC_ERR_OBJECT_TYPE     0x200001
#define AAC_ERR_BITRATE         0x200002
#define AAC_ERR_MPEG_VERSION    0x200003
#define AAC_ERR_SAMPLE_RATE     0x200004
#define AAC_ERR_HEADER_TYPE     0x200005
#define AAC_ERR_CUTOFF          0x200006
#define AAC_ERR_BITRATE_TYPE    0x200007
#define AAC_ERR_HE_TYPE         0x200008
#define AAC_ERR_HE_SAMPLE_RATE  0x200009
#define AAC_ERR_HE_VBR          0x20000a
#define AAC_ERR_HE_V2_CHANNELS  0x20000b
#define AAC_ERR_HE_TUNING       0x20000c
/* Audio type not allowed for the video type. */
#define AAC_ERR_VIDEO_VCD       0x204
#define AAC_ERR_VIDEO_SVCD      0x1005
#define AAC_ERR_VIDEO_DVD       0x800a
#define AAC_ERR_VIDEO_DVB       0x12103
#define AAC_ERR_VIDEO_MMV       0x13105
#define AAC_ERR_VIDEO_DVHS      0x1410a
#define AAC_ERR_VIDEO_ATSC      0x15100
#define AAC_ERR_VIDEO_HDV       0x16106

/* Host services. */
typedef void (*AacGenericFunction)(void);
/* Maps "err_printf", "wrn_printf", "inf_printf", "malloc", "free" to a function, or NULL. */
typedef AacGenericFunction (AACOUT_CALL *ResourceLookup)(const char *name);
/* printf-style; one int32_t argument per %d. */
typedef int (AACOUT_CALL *MessageFunction)(const char *format, ...);
typedef void *(AACOUT_CALL *AacMallocFunction)(uint32_t size);
typedef void (AACOUT_CALL *AacFreeFunction)(void *block);

/* The host's output stream: a record of function pointers, each taking the
 * stream itself first. The library calls request (2nd), confirm (3rd) and
 * auxinfo (6th); the other members are the host's own. */
typedef struct bufstream bufstream;
struct bufstream {
    void *member1;
    uint8_t *(AACOUT_CALL *request)(bufstream *self, uint32_t size);
    uint32_t (AACOUT_CALL *confirm)(bufstream *self, uint32_t bytes);
    void *member4;
    void *member5;
    int32_t (AACOUT_CALL *auxinfo)(bufstream *self, uint32_t reserved, uint32_t id,
                                   void *record, uint32_t recordSize);
};

/* Auxiliary records sent through auxinfo (little-endian 32-bit words). */
#define STREAM_INFO_ID 0xFFF00000u
#define FRAME_INFO_ID  0x000F0002u

typedef struct AacStreamInfo {   /* 48 bytes, sent once before the first frame record */
    uint32_t word0;              /* 0 */
    uint32_t mpegVersion;
    uint32_t word2;              /* 0 */
    uint32_t bitrate;            /* bits per second */
    uint32_t reserved[8];        /* 0 */
} AacStreamInfo;

typedef struct AacFrameInfo {    /* 16 bytes, sent after every confirmed frame */
    uint32_t frameBytes;
    uint32_t reserved;           /* 0 */
    uint32_t timestampLow;       /* signed 64-bit presentation time in 27 MHz ticks, */
    int32_t  timestampHigh;      /* low word first */
} AacFrameInfo;

/* Delay of the encoded stream, in samples at the input (= output) rate: a
 * decoder that outputs every frame, from the first on, puts input sample 0 at
 * output sample AACOUT_DELAY_*. This is the priming a container declares
 * (edit list media time, iTunSMPB encoder delay).
 *   AAC-LC:     1024 = the core's one-frame look-ahead.
 *   HE-AAC:     3117 = 2048 (look-ahead, one core frame at twice the core rate)
 *                    + 107 (down-sampler: core sample i is centred on input 2i - 107)
 *                    + 962 (the SBR decoder's QMF analysis and synthesis, 481 core samples).
 *   HE-AAC v2:  3970 = 2048 + 960 (the parametric stereo downmix's QMF analysis,
 *                    hybrid filtering and synthesis) + 962.
 * The frame length F is 1024 input samples for AAC-LC and 2048 for HE-AAC and
 * HE-AAC v2. aacOutAudioDone emits closing frames until every input sample has
 * come out, so a stream of S input samples per channel (the count that reached
 * aacOutAudioPutBytes, minus a pending part dropped with discardPending) holds
 *   frames = ceil((S + AACOUT_DELAY) / F)
 * frames, the last (frames * F - S - AACOUT_DELAY) output samples being padding. */
#define AACOUT_DELAY_LC   1024
#define AACOUT_DELAY_HE   3117
#define AACOUT_DELAY_HEV2 3970
#define AACOUT_FRAME_LENGTH_LC 1024
#define AACOUT_FRAME_LENGTH_HE 2048

typedef struct AacEncoder AacEncoder; /* opaque instance */

/* Fills *settings from a preset; returns the preset's description (owned by the
 * library) or NULL for an unknown preset (the record then holds the defaults). */
AACOUT_API const char *AACOUT_CALL aacOutAudioDefaults(AacSettings *settings, int32_t preset);

/* Validates *settings for the input sampleRate (Hz) and videoType (0 = none).
 * Returns 0 or the first settings code; under AAC_CHECK_FIX corrects the record
 * in place and returns 0 (except for channel count and sample rate). */
AACOUT_API uint32_t AACOUT_CALL aacOutAudioChkSettings(ResourceLookup lookup, AacSettings *settings,
                                                       int32_t videoType, int32_t sampleRate,
                                                       int32_t options);

/* Creates an instance, or returns NULL (the reason goes to "err_printf").
 * The settings record is only read; reserved1/reserved2 are ignored. */
AACOUT_API AacEncoder *AACOUT_CALL aacOutAudioNew(ResourceLookup lookup, const AacSettings *settings,
                                                  int32_t reserved1, int32_t reserved2,
                                                  int32_t sampleRate);

/* Attaches the host's output stream (kept, not owned). 0 ok, 2 for a NULL stream. */
AACOUT_API int32_t AACOUT_CALL aacOutAudioInit(AacEncoder *encoder, bufstream *stream);

/* Feeds byteCount bytes of interleaved signed 16-bit little-endian PCM; NULL data
 * stands for silence. Any byte count is accepted. 0 ok, 2 on an output failure
 * or when called before aacOutAudioInit. */
AACOUT_API int32_t AACOUT_CALL aacOutAudioPutBytes(AacEncoder *encoder, const uint8_t *data,
                                                   uint32_t byteCount);

/* Ends the stream: encodes what is pending (unless discardPending) and as many
 * closing frames of silence as the delay needs (see AACOUT_DELAY_*), then
 * reports "Finished (%d frames)." with the number of input frames (the
 * zero-padded partial frame included). 0 ok, 2 on an output failure or before
 * aacOutAudioInit. */
AACOUT_API int32_t AACOUT_CALL aacOutAudioDone(AacEncoder *encoder, int32_t discardPending);

/* Releases the instance and everything it allocated. encoder must not be NULL. */
AACOUT_API void AACOUT_CALL aacOutAudioFree(AacEncoder *encoder);

#ifdef __cplusplus
}
#endif

#endif /* AACOUT_H */
