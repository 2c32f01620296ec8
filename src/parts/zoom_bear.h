// The bear zoom's routines below its entry, for the tests.
#pragma once

#include <cstdint>

#include "machine/pc.h"
#include "platform/vga.h"

constexpr int kBearCellCount = 11;
constexpr int kZoomFrames = 16;

extern const std::int16_t cell_delays[35];  // timer ticks before each animation cell

void draw_bear_cell(pc::FarPtr cells, std::int16_t cell, pc::FarPtr destination);
// Nearest-neighbour magnification of the input window at (sx, sy) onto the
// destination rectangle; step (8.8) is destination pixels per source pixel,
// at least 256. No clipping.
void scale_blit(const ScreenBuffer* input, ScreenBuffer* destination, std::int16_t sx,
                std::int16_t sy, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                std::uint16_t step);

// Where zoom frame i looks at magnification z, and the factor after it.
struct ZoomWindow {
  std::int16_t sx, sy;
  std::uint16_t step;
};
ZoomWindow zoom_window(std::int16_t frame, float z);
float next_zoom(float z);
