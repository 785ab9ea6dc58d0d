/*
 * A host program built against an installed aacout package: it reaches the
 * library only through the seven functions of aacout.h, encodes a short
 * stereo tone into memory through a bufstream and checks the ADTS frames that
 * come out. Exit status 0 when everything holds; each failure is printed.
 */
#include <aacout.h>
#include <aacout_version.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* checkAdtsFrames expects sampling_frequency_index 4, the ADTS code for 44100 Hz, so another rate
   here needs another index there. */
#define SAMPLE_RATE     44100
#define CHANNELS        2
#define SECONDS         1
#define OUTPUT_CAPACITY (1u << 20)

/* Memory stream: frames are appended to one buffer; the frame sizes are kept
 * to check them against the ADTS headers. */
typedef struct MemoryStream {
    bufstream base; /* first, so that a bufstream pointer is a MemoryStream pointer */
    uint8_t* data;
    uint32_t used;
    /* Size of the request still open, or 0 when there is none; streamConfirm accepts no more bytes
       than this. */
    uint32_t requested;
    uint32_t frames;
    /* Holds the sizes of the first 512 frames; frames goes on counting past that, so every index
       into this array needs a bound check. */
    uint32_t frameSizes[512];
    uint32_t frameInfos;
    uint32_t streamInfos;
} MemoryStream;

static int failures = 0;
static long liveBlocks = 0;
static long allocations = 0;

/* Counts a failure and carries on, so one run can report several. The do/while makes it a single
   statement, which lets it stand under an if without braces. */
#define CHECK(cond, ...)                           \
  do {                                             \
    if (!(cond)) {                                 \
      fprintf(stderr, "host: FAILED %s: ", #cond); \
      fprintf(stderr, __VA_ARGS__);                \
      fputc('\n', stderr);                         \
      ++failures;                                  \
    }                                              \
  } while (0)

static int AACOUT_CALL hostErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("host: library error: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return 0;
}

static int AACOUT_CALL hostQuiet(const char* format, ...) {
    (void)format;
    return 0;
}

/* Counts successful allocations only: liveBlocks is the balance that hostFree lowers again, while
   allocations just grows and shows whether this function was used at all. */
static void* AACOUT_CALL hostMalloc(uint32_t size) {
    void* p = malloc(size);
    if (p != NULL) {
        ++liveBlocks;
        ++allocations;
    }
    return p;
}

static void AACOUT_CALL hostFree(void* block) {
    /* free(NULL) is legal, so a null block must not lower the balance. */
    if (block != NULL) --liveBlocks;
    free(block);
}

/* Resolves host functions by name and returns NULL for names it does not offer. The cast only
   carries the pointer: each function has to be called through its real type and calling
   convention. */
static AacGenericFunction AACOUT_CALL hostLookup(const char* name) {
    if (strcmp(name, "err_printf") == 0) return (AacGenericFunction)hostErr;
    if (strcmp(name, "wrn_printf") == 0 || strcmp(name, "inf_printf") == 0) return (AacGenericFunction)hostQuiet;
    if (strcmp(name, "malloc") == 0) return (AacGenericFunction)hostMalloc;
    if (strcmp(name, "free") == 0) return (AacGenericFunction)hostFree;
    return NULL;
}

static uint8_t* AACOUT_CALL streamRequest(bufstream* self, uint32_t size) {
    MemoryStream* s = (MemoryStream*)self;
    /* Written as a subtraction because used + size could wrap around in 32 bits. used never
       exceeds OUTPUT_CAPACITY, since streamConfirm adds at most what was granted here. */
    if (size > OUTPUT_CAPACITY - s->used) return NULL;
    s->requested = size;
    return s->data + s->used;
}

static uint32_t AACOUT_CALL streamConfirm(bufstream* self, uint32_t bytes) {
    MemoryStream* s = (MemoryStream*)self;
    /* An oversized confirm is refused with the stream unchanged, so used cannot move past the
       space that was granted. */
    if (bytes > s->requested) return 0;
    /* Confirming zero bytes closes the request without counting a frame. */
    if (bytes > 0) {
        if (s->frames < sizeof s->frameSizes / sizeof s->frameSizes[0]) s->frameSizes[s->frames] = bytes;
        ++s->frames;
        s->used += bytes;
    }
    /* Without this reset a second confirm could append bytes that nobody requested. */
    s->requested = 0;
    return bytes;
}

static int32_t AACOUT_CALL streamAuxinfo(bufstream* self, uint32_t reserved, uint32_t id, void* record,
                                         uint32_t recordSize) {
    MemoryStream* s = (MemoryStream*)self;
    (void)reserved;
    (void)record;
    /* The size is compared too, so a record whose layout differs from the installed header is not
       counted and the totals checked in main come out wrong. */
    if (id == STREAM_INFO_ID && recordSize == sizeof(AacStreamInfo)) ++s->streamInfos;
    if (id == FRAME_INFO_ID && recordSize == sizeof(AacFrameInfo)) ++s->frameInfos;
    return 0;
}

/* Walks the ADTS frames in the buffer: sync word, MPEG-4, AAC LC profile,
 * 44.1 kHz, two channels, frame_length matching the confirmed size. */
static void checkAdtsFrames(const MemoryStream* s) {
    uint32_t pos = 0, index = 0;
    /* failures is shared with the checks in main, so earlier failures also use up the limit of ten
       that keeps a broken stream from flooding the output. */
    while (pos < s->used && index < s->frames && failures < 10) {
        const uint8_t* h = s->data + pos;
        /* The 13-bit length spans three bytes: 2 bits, 8 bits, 3 bits. For example 80 2E 7F gives
           0 + 46 * 8 + 3 = 371 bytes, header included. */
        const uint32_t frameLength = ((uint32_t)(h[3] & 0x3) << 11) | ((uint32_t)h[4] << 3) | (h[5] >> 5);
        CHECK(s->used - pos >= 7, "frame %u: truncated header", (unsigned)index);
        /* The mask keeps the low sync bits and the two layer bits but drops the ID and protection
           bits, so F1 and F9 both pass; the ID bit is checked next. */
        CHECK(h[0] == 0xFF && (h[1] & 0xF6) == 0xF0, "frame %u: no ADTS sync word (%02x %02x)", (unsigned)index, h[0],
              h[1]);
        CHECK((h[1] & 0x08) == 0, "frame %u: ID bit says MPEG-2", (unsigned)index);
        CHECK((h[2] >> 6) == 1, "frame %u: profile %u, expected AAC LC (1)", (unsigned)index, h[2] >> 6);
        CHECK(((h[2] >> 2) & 0xF) == 4, "frame %u: sampling_frequency_index %u, expected 4", (unsigned)index,
              (h[2] >> 2) & 0xF);
        /* The field straddles two bytes: its top bit ends h[2] and the other two start h[3].
           Stereo gives 0 and 2. */
        CHECK((((h[2] & 1) << 2) | (h[3] >> 6)) == CHANNELS, "frame %u: channel_configuration %u", (unsigned)index,
              ((h[2] & 1) << 2) | (h[3] >> 6));
        if (index < sizeof s->frameSizes / sizeof s->frameSizes[0])
            CHECK(frameLength == s->frameSizes[index], "frame %u: frame_length %u, confirmed %u bytes", (unsigned)index,
                  (unsigned)frameLength, (unsigned)s->frameSizes[index]);
        /* A length below the 7-byte header cannot lead to a next frame. Stopping here leaves pos
           short of used, which the coverage check below reports. */
        if (frameLength < 7) break;
        pos += frameLength;
        ++index;
    }
    CHECK(pos == s->used, "ADTS frames cover %u of %u bytes", (unsigned)pos, (unsigned)s->used);
    CHECK(index == s->frames, "%u ADTS frames parsed, %u confirmed", (unsigned)index, (unsigned)s->frames);
}

int main(int argc, char** argv) {
    const uint32_t samples = SAMPLE_RATE * SECONDS;
    uint8_t* pcm = malloc((size_t)samples * CHANNELS * 2);
    MemoryStream stream;
    AacSettings settings;
    AacEncoder* encoder;
    const char* description;
    uint32_t i, code, minimumFrames;
    int32_t rc;

    /* The version macros come from the installed aacout_version.h; the
     * script may pass the version it installed. */
    printf("host: aacout headers %s (%d)\n", AACOUT_VERSION_STRING, AACOUT_VERSION_NUMBER);
    if (argc > 1) CHECK(strcmp(argv[1], AACOUT_VERSION_STRING) == 0, "expected version %s", argv[1]);

    memset(&stream, 0, sizeof stream);
    stream.base.request = streamRequest;
    stream.base.confirm = streamConfirm;
    stream.base.auxinfo = streamAuxinfo;
    stream.data = malloc(OUTPUT_CAPACITY);
    if (pcm == NULL || stream.data == NULL) {
        fprintf(stderr, "host: out of memory\n");
        return 1;
    }

    /* 1 kHz in the left channel, 440 Hz in the right, at half scale. */
    for (i = 0; i < samples; ++i) {
        const double t = (double)i / SAMPLE_RATE;
        const int left = (int)lrint(16384.0 * sin(2.0 * 3.14159265358979 * 1000.0 * t));
        const int right = (int)lrint(16384.0 * sin(2.0 * 3.14159265358979 * 440.0 * t));
        /* Interleaved 16-bit little-endian samples, four bytes per left/right pair; a left value
           of -2 is stored as FE FF. */
        pcm[4 * i + 0] = (uint8_t)(left & 0xFF);
        pcm[4 * i + 1] = (uint8_t)((left >> 8) & 0xFF);
        pcm[4 * i + 2] = (uint8_t)(right & 0xFF);
        pcm[4 * i + 3] = (uint8_t)((right >> 8) & 0xFF);
    }

    description = aacOutAudioDefaults(&settings, AAC_PRESET_DEFAULT);
    CHECK(description != NULL, "no description for the default preset");
    /* The overrides have to follow aacOutAudioDefaults, because settings is uninitialised before
       that call. */
    settings.channels = CHANNELS;
    settings.headerType = 1;
    code = aacOutAudioChkSettings(hostLookup, &settings, 0, SAMPLE_RATE, AAC_CHECK_FIX);
    CHECK(code == 0, "settings check returned 0x%x", (unsigned)code);

    encoder = aacOutAudioNew(hostLookup, &settings, 0, 0, SAMPLE_RATE);
    CHECK(encoder != NULL, "no encoder");
    if (encoder == NULL) return 1;
    CHECK(allocations > 0, "the encoder allocated nothing through the host's malloc");

    rc = aacOutAudioInit(encoder, &stream.base);
    CHECK(rc == 0, "init returned %d", (int)rc);
    /* Fed in odd-sized pieces: the library takes any byte count. */
    for (i = 0; i < samples * CHANNELS * 2;) {
        /* 3001 is odd, so pieces end in the middle of a sample. The 176400 bytes go in as 58 full
           pieces and a last one of 2342. */
        uint32_t piece = 3001;
        if (piece > samples * CHANNELS * 2 - i) piece = samples * CHANNELS * 2 - i;
        rc = aacOutAudioPutBytes(encoder, pcm + i, piece);
        CHECK(rc == 0, "put bytes returned %d at byte %u", (int)rc, (unsigned)i);
        if (rc != 0) break;
        i += piece;
    }
    rc = aacOutAudioDone(encoder, 0);
    CHECK(rc == 0, "done returned %d", (int)rc);
    aacOutAudioFree(encoder);
    /* Meaningful only after aacOutAudioFree: each block taken through hostMalloc must have come
       back through hostFree. */
    CHECK(liveBlocks == 0, "%ld blocks not released", liveBlocks);

    /* One frame per 1024 samples, plus the flushed remainder and the closing frames. */
    minimumFrames = samples / 1024;
    printf("host: %u frames, %u bytes, %ld allocations\n", (unsigned)stream.frames, (unsigned)stream.used, allocations);
    /* 44100 / 1024 rounds down to 43, a lower bound that leaves room for the extra frames at the
       end. */
    CHECK(stream.frames >= minimumFrames, "%u frames, expected at least %u", (unsigned)stream.frames,
          (unsigned)minimumFrames);
    CHECK(stream.streamInfos == 1, "%u stream info records", (unsigned)stream.streamInfos);
    CHECK(stream.frameInfos == stream.frames, "%u frame info records for %u frames", (unsigned)stream.frameInfos,
          (unsigned)stream.frames);
    checkAdtsFrames(&stream);

    free(pcm);
    free(stream.data);
    if (failures != 0) {
        fprintf(stderr, "host: %d check(s) failed\n", failures);
        return 1;
    }
    printf("host: ok\n");
    return 0;
}
