// The bear: its still, a short animation in a small window of it, then a
// zoom into the picture over 16 frames while the animation goes on. The two
// pictures come from the slide show, which loaded them; this part frees them.
#include "parts/zoom_bear.h"

#include "ending/ending.h"
#include "machine/pc.h"
#include "parts/bear_pictures.h"
#include "parts/parts.h"
#include "platform/timer.h"
#include "platform/vga.h"

// The first 33 entries are played: 12 quick cells, then slower and slower.
const std::int16_t cell_delays[35] = {
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,       // cells 0..11
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  // cells 12..24
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15,              // cells 25..32, two spare
};

namespace {

constexpr int kAnimationCells = 33;
constexpr int kCellWidth = 54;
constexpr int kCellHeight = 24;
constexpr int kCellsPerRow = 5;
constexpr std::int16_t kCellScreenX = 131;
constexpr std::int16_t kCellScreenY = 24;

constexpr int kCentreX = 160, kCentreY = 100;  // of the screen
constexpr int kTargetX = 156, kTargetY = 58;   // where the zoom ends, in the picture
constexpr float kFirstZoom = 1.2f;
constexpr double kZoomFactor = 1.2;

ScreenBuffer* zoom_source = nullptr;  // the picture with the current cell
ScreenBuffer* zoom_frame = nullptr;   // the magnified frame on its way to the screen

}  // namespace

void draw_bear_cell(pc::FarPtr cells, std::int16_t cell, pc::FarPtr destination) {
  wait_retrace();
  const auto x = static_cast<std::int16_t>((cell % kCellsPerRow) * kCellWidth);
  const auto y = static_cast<std::int16_t>((cell / kCellsPerRow) * kCellHeight);
  copy_block_masked(cells, x, y, static_cast<std::int16_t>(x + kCellWidth - 1),
                    static_cast<std::int16_t>(y + kCellHeight - 1), destination, kCellScreenX,
                    kCellScreenY);
}

// Additions and compares only: each accumulator gains 256 a destination
// pixel and moves the source on by one when it reaches the step.
void scale_blit(const ScreenBuffer* input, ScreenBuffer* destination, std::int16_t sx,
                std::int16_t sy, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                std::uint16_t step) {
  const int width = x2 - x1 + 1;
  const int height = y2 - y1 + 1;
  ScreenBuffer* out = destination + y1 * kScreenWidth + x1;
  std::uint16_t ay = 0;
  int r = sy;
  for (int row = 0; row < height; ++row) {
    pc::cpu_work(width, pc::Work::ScaledPixel);
    const ScreenBuffer* in = input + r * kScreenWidth + sx;
    std::uint16_t ax = 0;
    for (int col = 0; col < width; ++col) {
      *out++ = *in;
      ax = static_cast<std::uint16_t>(ax + 256);
      if (ax >= step) {
        ax = static_cast<std::uint16_t>(ax - step);
        ++in;
      }
    }
    out += kScreenWidth - width;
    ay = static_cast<std::uint16_t>(ay + 256);
    if (ay >= step) {
      ay = static_cast<std::uint16_t>(ay - step);
      ++r;
    }
  }
}

// The centre moves from (156, 88) to the target in whole steps (the
// division truncates first, so x never moves); the window's corner and the
// step come from z in floating point, truncated toward zero.
ZoomWindow zoom_window(std::int16_t frame, float z) {
  const int left = kZoomFrames - (frame + 1);
  const int cx = kTargetX + ((kCentreX - kTargetX) / kZoomFrames) * left;
  const int cy = kTargetY + ((kCentreY - kTargetY) / kZoomFrames) * left;
  const double zoom = z;
  return {static_cast<std::int16_t>(cx - kCentreX / zoom),
          static_cast<std::int16_t>(cy - kCentreY / zoom), static_cast<std::uint16_t>(zoom * 256)};
}

float next_zoom(float z) {
  return static_cast<float>(z * kZoomFactor);
}

void run_zoom_bear() {
  // The pictures stay allocated: the sequencer ends the demo on this key.
  if (pc::kbhit()) return;
  copy_screen(bear_picture, screen_memory);

  zoom_frame = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes));
  if (!zoom_frame) fatal_error("Error loading image data");
  zoom_source = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes));
  if (!zoom_source) fatal_error("Error loading image data");
  copy_screen(screen_memory, zoom_source);
  copy_screen(zoom_source, zoom_frame);

  for (int i = 0; i < kAnimationCells && !pc::kbhit(); ++i) {
    wait_ticks(cell_delays[i]);
    draw_bear_cell(bear_cells, static_cast<std::int16_t>(i % kBearCellCount), screen_memory);
  }

  float z = kFirstZoom;
  for (int i = 0; i < kZoomFrames && !pc::kbhit(); ++i) {
    draw_bear_cell(bear_cells, static_cast<std::int16_t>(i % kBearCellCount), zoom_source);
    const ZoomWindow w = zoom_window(static_cast<std::int16_t>(i), z);
    scale_blit(zoom_source, zoom_frame, w.sx, w.sy, 0, 0, kScreenWidth - 1, kScreenHeight - 1,
               w.step);
    copy_screen(zoom_frame, screen_memory);
    wait_retrace();
    z = next_zoom(z);
  }

  pc::farfree(zoom_source);
  zoom_source = nullptr;
  pc::farfree(zoom_frame);
  zoom_frame = nullptr;
  pc::farfree(bear_cells);
  bear_cells = nullptr;
  pc::farfree(bear_picture);
  bear_picture = nullptr;
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  zoom_source = zoom_frame = nullptr;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
