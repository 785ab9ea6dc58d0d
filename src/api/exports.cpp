// The exported C functions: thin noexcept shims over the library's internals.
#include "aacout.h"
#include "api/encoder.h"
