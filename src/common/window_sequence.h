// ISO/IEC 14496-3 window sequences and shapes.
#pragma once

namespace aacout {

constexpr int ONLY_LONG_SEQUENCE = 0;
constexpr int LONG_START_SEQUENCE = 1;
constexpr int EIGHT_SHORT_SEQUENCE = 2;
constexpr int LONG_STOP_SEQUENCE = 3;

constexpr int WINDOW_SHAPE_SINE = 0;
constexpr int WINDOW_SHAPE_KBD = 1;

}  // namespace aacout
