// One displayed frame, as the machine hands it to the host.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pc {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
// Mode 03h on the monitor: 80 x 25 cells of 9 x 16 dots.
constexpr int kTextWidth = 720;
constexpr int kTextHeight = 400;

// The DAC from one row of a frame on, where a program changed colours while
// the frame's visible lines were being drawn.
struct RowColours {
  int first_row = 0;  // 1..199
  std::uint8_t dac[768] = {};

  friend bool operator==(const RowColours& a, const RowColours& b) {
    return a.first_row == b.first_row && std::memcmp(a.dac, b.dac, sizeof a.dac) == 0;
  }
};

// A frame: the display start latched at the start of a vertical retrace, the
// pixels and colours read line by line, with the row height and mode of each
// line, while the beam drew the visible lines that follow it.
struct Frame {
  // DAC register shown per pixel, 320x200, top row first; 0 in text mode.
  std::uint8_t pixels[kFrameWidth * kFrameHeight] = {};
  // The DAC (6-bit components 0..63) as the first visible line was drawn.
  std::uint8_t dac[768] = {};
  std::uint8_t mode = 0x03;  // the mode of its first line (03h, 0Dh, 13h)
  // Later DACs in row order; empty when the colours held still (nearly always).
  std::vector<RowColours> later_colours;
  // Mode 03h only: the text screen, kTextWidth x kTextHeight DAC registers,
  // top row first, shown with `dac`; empty in the graphics modes.
  std::vector<std::uint8_t> text;

  // Two frames are equal when they show the same: the mode, the picture,
  // every row's colours, and in text mode the text screen as drawn (which
  // holds the characters, their attributes, the font, the cursor and the
  // blink phase). The one comparison of frames: recordings, the video and
  // the windows leave out a frame equal to the one before.
  friend bool operator==(const Frame& a, const Frame& b) {
    return a.mode == b.mode && std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0 &&
           std::memcmp(a.dac, b.dac, sizeof a.dac) == 0 && a.later_colours == b.later_colours &&
           a.text == b.text;
  }
};

// The DAC that row `row` (0..199) of the picture was drawn with.
inline const std::uint8_t* row_dac(const Frame& f, int row) {
  const std::uint8_t* dac = f.dac;
  for (const RowColours& c : f.later_colours) {
    if (c.first_row > row) break;
    dac = c.dac;
  }
  return dac;
}

}  // namespace pc
