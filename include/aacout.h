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
 *
 * Threads: an instance is used by one thread at a time; the library keeps no
 * global mutable state and starts no threads, so separate instances may run on
 * separate threads at once (the command-line encoder's -j does so).
 *
 * Memory: aacOutAudioNew allocates the instance (one block, cleared to zero)
 * and, for HE-AAC, one delay line per core channel and the down-sampler's
 * coefficients; nothing is allocated while encoding. aacOutAudioFree returns
 * them through the same "free".
 *
 * Channel order: the input is interleaved in the order of WAV/FLAC files:
 *   1  mono                    (one single channel element)
 *   2  L R                     (one channel pair element)
 *   3  L R C                   (coded as C, L/R: channel configuration 3)
 *   4  L R C S                 (C, L/R, back centre S: configuration 4)
 *   5  L R C Ls Rs             (C, L/R, Ls/Rs: configuration 5)
 *   6  L R C LFE Ls Rs         (C, L/R, Ls/Rs, LFE: configuration 6, "5.1")
 * HE-AAC v2 takes stereo input only and codes it as one channel plus
 * parametric stereo (channel configuration 1 in the AudioSpecificConfig; a
 * decoder plays two channels).
 *
 * Messages: the library prints through the host's "err_printf" (errors),
 * "wrn_printf" (warnings) and "inf_printf" (information) with fixed English
 * texts; each %d takes one int32_t. The texts are listed with the functions.
 * A text is one line without a trailing newline: the host adds its own line
 * ending (and any prefix) when it prints it.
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
    int32_t mpegVersion;     /* 7 = MPEG-4, 6 = MPEG-2 (the record's own codes, not 4 and 2;
                              * any other value is AAC_ERR_MPEG_VERSION). It sets only the
                              * ADTS header's ID bit (0 MPEG-4, 1 MPEG-2): the frames are the
                              * same, and raw output ignores it. Keep 7 unless a player asks
                              * for MPEG-2 ADTS. */
    int32_t objectType;      /* 2 = AAC Low Complexity (the only accepted value) */
    int32_t bitrateIndex;    /* 1..31 into the bit-rate table below; constant bit rate only */
    int32_t headerType;      /* 1 = ADTS header on every frame, 0 = raw data blocks */
    int32_t cutOffFrequency; /* 0 = automatic, 1 = none (Nyquist), else 1000..48000 Hz */
    int32_t bitrateType;     /* 0 = constant bit rate, 1..9 = VBR quality (1 lowest) */
    int32_t heAacType;       /* 0 = AAC-LC, 1 = HE-AAC (SBR), 2 = HE-AAC v2 (SBR + PS) */
} AacSettings;

/* The bit-rate table: bitrateIndex -> total bit rate in kbit/s (all channels).
 *    1    6     2    7     3    8     4   10     5   12     6   14     7   16
 *    8   20     9   24    10   28    11   32    12   40    13   48    14   56
 *   15   64    16   80    17   96    18  112    19  128    20  160    21  192
 *   22  224    23  256    24  320    25  384    26  448    27  512    28  640
 *   29  768    30  896    31 1024
 * Each profile takes a window of these per channel count and sample rate (the
 * check below decides; the command-line encoder's --list-rates prints the
 * windows; the lowest AAC-LC rates follow).
 *
 * Constant bit rate: the frames are paid rate x 1024 / core rate bits each,
 * the fraction carried from frame to frame, so that the stream runs at the
 * nominal rate exactly, and it fits the decoder buffer of 6144 bits per core
 * channel filled at that rate: a frame spends no more than arrives for it and
 * the buffer holds (a frame whose side information alone is more borrows, and
 * the frames after it repay), and what the buffer cannot hold goes out as
 * padding (fill elements), after it has been offered to the frame's channels.
 * adts_buffer_fullness gives the bits saved in the buffer after the frame, in
 * units of 32 x core channels (0x7FF with variable bit rate). */

/* Lowest constant bit rate (kbit/s) that AAC-LC accepts, by input channels and
 * sample rate; aacOutAudioChkSettings reports AAC_ERR_BITRATE below it and
 * AAC_CHECK_FIX raises the index to it. HE-AAC and HE-AAC v2 take the rates
 * of their SBR tuning (16 to 64 kbit/s for a stereo HE-AAC v2 stream at
 * 44.1 kHz, for example); the highest rate is 6 bits per core sample and channel.
 *
 *   channels   8-16 kHz  22.05/24 kHz  32 kHz  44.1/48 kHz  64 kHz  88.2/96 kHz
 *   1               6          6           6        10          14        20
 *   2               6         10          12        20          24        40
 *   3              10         14          20        28          40        56
 *   4              14         20          28        40          56        80
 *   5              24         24          32        48          64        96
 *   6              28         28          40      48/56         80    96/112
 */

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
#define AAC_CHECK_FIX        0x1000 /* correct what can be corrected, return 0; the
                                     * corrections may change heAacType (an HE request
                                     * the input cannot take becomes AAC-LC) and still
                                     * return 0: compare the record with a copy to see */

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
 * auxinfo (6th); the other members are the host's own (the library never
 * touches them). For every frame, from inside aacOutAudioPutBytes or
 * aacOutAudioDone, in this order:
 *
 *   request(self, size)  -> a writable buffer of at least `size` bytes
 *       (768 bytes per core channel), or NULL, which fails the call with
 *       "Could not allocate %d bytes with bufstream->request()." and status 2.
 *       The library writes the buffer only until the following confirm; the
 *       host may hand out the same buffer every time.
 *   confirm(self, bytes) -> the bytes accepted, which must equal `bytes`;
 *       anything else fails the call with "Could not confirm %d bytes with
 *       bufstream->confirm()." and status 2. `bytes` is the frame's size:
 *       one ADTS frame (headerType 1) or one raw_data_block (headerType 0),
 *       and 0 for the first frame of every stream (the look-ahead: no output).
 *   auxinfo(self, 0, id, record, size) for a frame with bytes > 0:
 *       STREAM_INFO_ID with an AacStreamInfo (48 bytes), once per stream,
 *       right before the first frame record, whichever call emits that frame
 *       (aacOutAudioDone for a stream shorter than two frames; the next frame
 *       with output when a request failed; its result is ignored); then FRAME_INFO_ID with
 *       an AacFrameInfo (16 bytes) for the frame just confirmed. A non-zero
 *       result for a frame record fails the call with "Could not
 *       bufstream->auxinfo()." and status 2.
 *
 * The records are only valid during the auxinfo call. After a failure the
 * frame's input is consumed; the host may go on or stop. */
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

/* Presentation times: the k-th frame with output (k = 0, 1, ...) has the
 * time stamp round(k * 27648000000 / core rate) ticks (1024 core samples a
 * frame), computed exactly in 64-bit integers: no drift however long the
 * stream. */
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

/* The delay and the frame length above by heAacType (0 AAC-LC, 1 HE-AAC,
 * 2 HE-AAC v2), and the frame count of a finished stream of `samples` input
 * sample frames: ceil((samples + delay) / frame length). Header-only. */
static inline int32_t aacOutDelaySamples(int32_t heAacType) {
    return heAacType == 1 ? AACOUT_DELAY_HE : heAacType == 2 ? AACOUT_DELAY_HEV2 : AACOUT_DELAY_LC;
}
static inline int32_t aacOutFrameSamples(int32_t heAacType) {
    return heAacType == 0 ? AACOUT_FRAME_LENGTH_LC : AACOUT_FRAME_LENGTH_HE;
}
static inline int64_t aacOutStreamFrames(int64_t samples, int32_t heAacType) {
    const int64_t f = aacOutFrameSamples(heAacType);
    return (samples + aacOutDelaySamples(heAacType) + f - 1) / f;
}

typedef struct AacEncoder AacEncoder; /* opaque instance */

/* Fills all eight fields of *settings from a preset: channels 2, MPEG-4, AAC
 * LC object, cut-off automatic, constant bit rate, and
 *   AAC_PRESET_DEFAULT  160 kbit/s AAC-LC, ADTS
 *   AAC_PRESET_PSP, AAC_PRESET_IPOD, AAC_PRESET_ISMA   128 kbit/s AAC-LC
 *   AAC_PRESET_3GPP, AAC_PRESET_3GPP2                 56 kbit/s HE-AAC
 * Returns the preset's description (a constant string owned by the library),
 * or NULL for an unknown preset, in which case the record holds the defaults. */
AACOUT_API const char *AACOUT_CALL aacOutAudioDefaults(AacSettings *settings, int32_t preset);

/* Validates *settings for the input sampleRate (Hz) and videoType: the video
 * format that the audio accompanies, in the authoring host's numbering (1 VCD,
 * 3 SVCD, 4, 13, 14, 15 DVD, 8 DVB, 9 MMV, 10 DVHS, 11, 12 ATSC, 18, 19 HDV;
 * none of these carries AAC, so each is reported whatever the settings). A
 * host without video passes 0, or AAC_CHECK_SKIP_VIDEO; other numbers pass.
 * lookup may be NULL (no messages); the violations of the record are reported
 * through "err_printf", the video-type findings through "wrn_printf".
 * options: AAC_CHECK_SKIP_VIDEO, AAC_CHECK_ALL (go on after a violation),
 * AAC_CHECK_FIX (correct what can be corrected, in place).
 * Returns 0 when the record is acceptable, else the first settings code
 * (AAC_ERR_*); with AAC_CHECK_FIX it returns 0 after correcting, except for
 * a channel count outside 1..6 and a sample rate that is not one of 8000,
 * 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200 and
 * 96000 Hz ("Wrong sampling rate.", returned at once in every mode).
 * Corrections, in order: an unknown or unavailable heAacType becomes 0 ("HE
 * AAC signalling not supported."); HE-AAC v2 without stereo input becomes
 * HE-AAC ("HE AAC v2 only defined for stereo input."); HE with VBR becomes
 * AAC-LC ("HE does not support VBR mode."); HE at 8000, 64000, 88200 or
 * 96000 Hz becomes AAC-LC ("HE does not support sampling frequency %d Hz.");
 * a bit rate above 6 bits per core sample of every core channel ("Bitrate
 * above %d bits/sec, the most this sample rate and channel count can take.")
 * moves HE-AAC v2 to HE-AAC, then HE-AAC to AAC-LC, then lowers bitrateIndex;
 * an HE bit rate without an SBR tuning ("No HE AAC tuning for %d bits/sec at
 * this sample rate and channel count." or the HE AAC v2 form) moves HE-AAC v2
 * to HE-AAC, then to AAC-LC; an AAC-LC rate below the lowest (table below:
 * "Bitrate below %d bits/sec, the lowest this sample rate and channel count
 * can keep.") is raised. Each correction that changes the profile or the rate
 * is told as a warning: "Changed to AAC LC.", "Changed to HE AAC.", "Bitrate
 * lowered to %d bits/sec.", "Bitrate raised to %d bits/sec.". A host that
 * must not change profile checks without AAC_CHECK_FIX first (the command-line
 * encoder refuses such requests and names the rates that work). */
AACOUT_API uint32_t AACOUT_CALL aacOutAudioChkSettings(ResourceLookup lookup, AacSettings *settings,
                                                       int32_t videoType, int32_t sampleRate,
                                                       int32_t options);

/* Creates an instance for *settings at sampleRate (Hz, the input rate; the
 * output rate too, also for HE-AAC), or returns NULL with the reason sent to
 * "err_printf": "aacOutAudioNew failed - invalid user settings" (the record
 * fails aacOutAudioChkSettings without corrections), "Cannot allocate memory
 * for encoder instance", "Could not initialize the HE module.". Warnings:
 * "High frequency cut-off higher than the Nyquist frequency. No cut-off will
 * be used.", "User defined high frequency cut-off irrelevant when using HE AAC
 * type.". Information: "Sample rate: %d Hz" (the core rate: half the input
 * rate for HE), "Channels: %d", "Bitrate: %d bits/sec" or "Bitrate
 * variable.", and per core channel "High frequency cut-off for channel %d at
 * %d Hz." or "... not used.". The settings record is only read; reserved1 and
 * reserved2 are ignored (kept for the hosts that pass values there: pass 0).
 * lookup may be NULL (C library memory, no messages). */
AACOUT_API AacEncoder *AACOUT_CALL aacOutAudioNew(ResourceLookup lookup, const AacSettings *settings,
                                                  int32_t reserved1, int32_t reserved2,
                                                  int32_t sampleRate);

/* Attaches the host's output stream (kept, not owned: it must stay valid until
 * aacOutAudioDone returns). Call it once, before the first aacOutAudioPutBytes.
 * Returns 0, or 2 for a NULL stream. */
AACOUT_API int32_t AACOUT_CALL aacOutAudioInit(AacEncoder *encoder, bufstream *stream);

/* Feeds byteCount bytes of interleaved signed 16-bit little-endian PCM in the
 * channel order above; NULL data stands for byteCount bytes of silence. Any
 * byte count is accepted: what does not complete a frame (1024 sample frames
 * for AAC-LC, 2048 for HE) waits for the next call, and so does a trailing
 * partial sample frame (fewer than 2 x channels bytes), which the next call's
 * first bytes complete (aacOutAudioDone drops a sample frame left incomplete).
 * Every completed frame goes to the stream before the call returns; the
 * buffer is not kept. Returns 0, or 2 on an output failure (see bufstream;
 * the frames before stay emitted), before aacOutAudioInit, or after
 * aacOutAudioDone ("The stream is finished: aacOutAudioDone was called.";
 * nothing is encoded). */
AACOUT_API int32_t AACOUT_CALL aacOutAudioPutBytes(AacEncoder *encoder, const uint8_t *data,
                                                   uint32_t byteCount);

/* Ends the stream: encodes what is pending (unless discardPending) and as many
 * closing frames of silence as the delay needs (see AACOUT_DELAY_*), then
 * reports "Finished (%d frames)." with the number of input frames (the
 * zero-padded partial frame included). 0 ok, 2 on an output failure or before
 * aacOutAudioInit. A stream ends once: a further aacOutAudioDone (also after
 * one that failed) is refused with 2 and "The stream is finished:
 * aacOutAudioDone was called." and encodes nothing. */
AACOUT_API int32_t AACOUT_CALL aacOutAudioDone(AacEncoder *encoder, int32_t discardPending);

/* Releases the instance and everything it allocated, through the "free" it was
 * created with. encoder must not be NULL; the stream is not touched. */
AACOUT_API void AACOUT_CALL aacOutAudioFree(AacEncoder *encoder);

/* ------------------------------------------------------------------------
 * AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1) of the stream that
 * aacOutAudioNew(settings, sampleRate) writes, for a container (the MP4 esds
 * DecoderSpecificInfo, an RTP or Matroska codec private field) or a decoder
 * fed raw data blocks (headerType 0). Header-only: no library call.
 *
 * Two ways to announce SBR (HE-AAC) and PS (HE-AAC v2); both are read by
 * libavcodec, faad2 and the usual players:
 *   AACOUT_ASC_HIERARCHICAL: audioObjectType 5 (SBR) or 29 (PS) at the core
 *       rate, the output rate as extensionSamplingFrequencyIndex, then the
 *       core's audioObjectType 2. A decoder without SBR refuses the stream
 *       instead of playing the core at half the rate.
 *   AACOUT_ASC_BACKWARD_COMPATIBLE: audioObjectType 2 at the core rate, then
 *       the sync extensions 0x2b7 (SBR, output rate) and 0x548 (PS).
 * For AAC-LC both give the same two bytes.
 *
 * Writes at most AACOUT_ASC_MAX_BYTES bytes to out and returns their count,
 * or 0 for a record or rate without a configuration (channels outside 1..6,
 * an unknown heAacType, a rate without a sampling frequency index, an HE
 * rate whose half has none). Give it the settings after aacOutAudioChkSettings:
 * what the library encodes. */
#define AACOUT_ASC_HIERARCHICAL        0
#define AACOUT_ASC_BACKWARD_COMPATIBLE 1
#define AACOUT_ASC_MAX_BYTES           7

/* bitrateIndex (1..31) of the table rate nearest to kbps kbit/s (the lower
 * on a tie: 144 gives 19, 128 kbit/s), for a host that takes a rate in
 * kbit/s; 0 for kbps below 1. Whether the rate suits the input is
 * aacOutAudioChkSettings' decision. */
static inline int32_t aacOutBitrateOfIndex(int32_t bitrateIndex);
static inline int32_t aacOutBitrateIndex(int32_t kbps) {
    int32_t i, best = 1;
    if (kbps < 1) return 0;
    for (i = 2; i <= 31; ++i) {
        const int32_t b = aacOutBitrateOfIndex(best) / 1000, t = aacOutBitrateOfIndex(i) / 1000;
        const int32_t dBest = b > kbps ? b - kbps : kbps - b;
        const int32_t dThis = t > kbps ? t - kbps : kbps - t;
        if (dThis < dBest) best = i;
    }
    return best;
}

/* The constant bit rate (bits/s) of bitrateIndex 1..31, 0 for any other
 * index: the library's table. */
static inline int32_t aacOutBitrateOfIndex(int32_t bitrateIndex) {
    static const int32_t table[31] = {6,   7,   8,   10,  12,  14,  16,  20,  24,  28,  32,
                                      40,  48,  56,  64,  80,  96,  112, 128, 160, 192, 224,
                                      256, 320, 384, 448, 512, 640, 768, 896, 1024};
    return bitrateIndex >= 1 && bitrateIndex <= 31 ? 1000 * table[bitrateIndex - 1] : 0;
}

/* MPEG-4 samplingFrequencyIndex of a rate, or -1. */
static inline int32_t aacOutSamplingFrequencyIndex(int32_t rate) {
    static const int32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    int32_t i;
    for (i = 0; i < 13; ++i)
        if (rates[i] == rate) return i;
    return -1;
}

static inline void aacOutAscPut(uint64_t *bits, uint32_t *count, uint32_t value, uint32_t width) {
    *bits = (*bits << width) | ((uint64_t)value & ((1u << width) - 1u));
    *count += width;
}

static inline uint32_t aacOutAudioSpecificConfig(const AacSettings *settings, int32_t sampleRate,
                                                 int32_t signalling, uint8_t *out) {
    uint64_t bits = 0;
    uint32_t count = 0, bytes, i, channelConfig;
    const int32_t outIndex = aacOutSamplingFrequencyIndex(sampleRate);
    int32_t coreIndex, he;
    if (settings == NULL || out == NULL || outIndex < 0) return 0;
    he = settings->heAacType;
    if (settings->channels < 1 || settings->channels > 6 || he < 0 || he > 2) return 0;
    /* HE-AAC v2 codes one channel; parametric stereo rebuilds the two. */
    channelConfig = he == 2 ? 1u : (uint32_t)settings->channels;
    if (he == 0) {
        aacOutAscPut(&bits, &count, 2, 5); /* audioObjectType: AAC LC */
        aacOutAscPut(&bits, &count, (uint32_t)outIndex, 4);
        aacOutAscPut(&bits, &count, channelConfig, 4);
        aacOutAscPut(&bits, &count, 0, 3); /* GASpecificConfig: 1024-sample frames, no core coder, no extension */
    } else {
        if (sampleRate % 2 != 0) return 0;
        coreIndex = aacOutSamplingFrequencyIndex(sampleRate / 2);
        if (coreIndex < 0) return 0;
        if (signalling == AACOUT_ASC_HIERARCHICAL) {
            aacOutAscPut(&bits, &count, he == 2 ? 29u : 5u, 5);
            aacOutAscPut(&bits, &count, (uint32_t)coreIndex, 4);
            aacOutAscPut(&bits, &count, channelConfig, 4);
            aacOutAscPut(&bits, &count, (uint32_t)outIndex, 4); /* extensionSamplingFrequencyIndex */
            aacOutAscPut(&bits, &count, 2, 5);                  /* the core: AAC LC */
            aacOutAscPut(&bits, &count, 0, 3);
        } else {
            aacOutAscPut(&bits, &count, 2, 5);
            aacOutAscPut(&bits, &count, (uint32_t)coreIndex, 4);
            aacOutAscPut(&bits, &count, channelConfig, 4);
            aacOutAscPut(&bits, &count, 0, 3);
            aacOutAscPut(&bits, &count, 0x2b7, 11); /* syncExtensionType */
            aacOutAscPut(&bits, &count, 5, 5);      /* extensionAudioObjectType: SBR */
            aacOutAscPut(&bits, &count, 1, 1);      /* sbrPresentFlag */
            aacOutAscPut(&bits, &count, (uint32_t)outIndex, 4);
            if (he == 2) {
                aacOutAscPut(&bits, &count, 0x548, 11); /* syncExtensionType */
                aacOutAscPut(&bits, &count, 1, 1);      /* psPresentFlag */
            }
        }
    }
    bytes = (count + 7u) / 8u;
    bits <<= bytes * 8u - count; /* zero bits up to the byte boundary */
    for (i = 0; i < bytes; ++i) out[i] = (uint8_t)(bits >> (8u * (bytes - 1u - i)));
    return bytes;
}

#ifdef __cplusplus
}
#endif

#endif /* AACOUT_H */
