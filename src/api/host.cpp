// Host services: message lookup with the silent fallback.
#include "api/host.h"

namespace aacout {

int AACOUT_CALL SilentMessage(const char*, ...) {
    return 0;
}

MessageFunction lookupMessage(ResourceLookup lookup, const char* name) {
    if (lookup == nullptr) return SilentMessage;
    AacGenericFunction fn = lookup(name);
    if (fn == nullptr) return SilentMessage;
    return reinterpret_cast<MessageFunction>(fn);
}

}  // namespace aacout
