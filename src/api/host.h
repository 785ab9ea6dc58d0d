// Host services: message and memory functions obtained through ResourceLookup.
#pragma once
#include "aacout.h"

namespace aacout {

// The library's do-nothing message function, used for every message callback
// that the host does not supply.
int AACOUT_CALL SilentMessage(const char* format, ...);

// The message function `name` from the host, or SilentMessage.
MessageFunction lookupMessage(ResourceLookup lookup, const char* name);

}  // namespace aacout
