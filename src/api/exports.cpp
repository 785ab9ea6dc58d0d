// The exported C functions of the stream lifecycle: thin shims over the
// library's internals, which are built without exceptions. (The definitions
// repeat the header's declarations exactly: clang rejects an added noexcept.)
// aacOutAudioDefaults and aacOutAudioChkSettings live with the settings check.
#include "aacout.h"
#include "api/creation.h"
#include "api/encoder.h"
#include "api/intake.h"
#include "api/output.h"

extern "C" {

AACOUT_API AacEncoder* AACOUT_CALL aacOutAudioNew(ResourceLookup lookup, const AacSettings* settings, int32_t, int32_t,
                                                  int32_t sampleRate) {
    return aacout::createEncoder(lookup, settings, sampleRate);
}

AACOUT_API int32_t AACOUT_CALL aacOutAudioInit(AacEncoder* encoder, bufstream* stream) {
    if (encoder == nullptr || stream == nullptr) return 2;
    encoder->outputStream = stream;
    return 0;
}

AACOUT_API int32_t AACOUT_CALL aacOutAudioPutBytes(AacEncoder* encoder, const uint8_t* data, uint32_t byteCount) {
    if (encoder == nullptr) return 2;
    return aacout::putBytes(*encoder, data, byteCount);
}

AACOUT_API int32_t AACOUT_CALL aacOutAudioDone(AacEncoder* encoder, int32_t discardPending) {
    if (encoder == nullptr) return 2;
    return aacout::finishStream(*encoder, discardPending);
}

AACOUT_API void AACOUT_CALL aacOutAudioFree(AacEncoder* encoder) {
    aacout::freeEncoder(encoder);
}

}  // extern "C"
