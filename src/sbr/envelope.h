#pragma once
#include <cstdint>

namespace aacout {

struct SbrEnvelopeState {
    int32_t placeholder;
};

}  // namespace aacout
