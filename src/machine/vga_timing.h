// The VGA's frame timing in modes 03h, 0Dh and 13h: a 25.175 MHz dot clock,
// 800 dots a line, 449 lines a frame (31.469 kHz, 70.086 Hz). Lines 0..399
// are visible, each 640 dots wide; the vertical sync pulse covers lines 412
// and 413, and the visible lines of the next frame begin 37 lines after it
// starts. Times count dots from power-on, where line 0 of frame period 0 begins.
#pragma once

#include <cstdint>

#include "machine/pc.h"

namespace pc::vga {

constexpr std::int64_t kDotsPerLine = 800;
constexpr std::int64_t kVisibleDots = 640;
constexpr std::int64_t kLinesPerFrame = 449;
constexpr std::int64_t kVisibleLines = 400;
constexpr std::int64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
constexpr std::int64_t kSyncStartDot = 412 * kDotsPerLine;
constexpr std::int64_t kSyncDots = 2 * kDotsPerLine;
constexpr std::int64_t kVisibleEndDot = kVisibleLines * kDotsPerLine;

// One dot lasts 1e9 / 25,175,000 ns = 40000 / 1007 ns; a time in dots is
// rounded up to whole nanoseconds, a time in nanoseconds down to whole dots,
// so that t >= dots_to_ns(d) exactly when ns_to_dots(t) >= d.
inline Nanos dots_to_ns(std::int64_t dots) {
  return (dots * 40000 + 1006) / 1007;
}
inline std::int64_t ns_to_dots(Nanos t) {
  return t * 1007 / 40000;
}

}  // namespace pc::vga
