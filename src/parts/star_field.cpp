// 500 stars fly towards the viewer behind a picture; they show only through
// the picture's colour-0 pixels, bright when near and dark when far.
#include "parts/star_field.h"

#include <cmath>
#include <cstring>

#include "ending/ending.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/parts.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "platform/vga.h"

ScreenBuffer* star_backdrop = nullptr;
std::int32_t star_sin_table[256];
std::int32_t star_cos_table[256];

namespace {

Palette star_palette[kPaletteBytes];
std::int16_t star_ramp[192];  // DAC entries 0..63 as sent, (r, g, b) each
Star* stars[kStarCount];

constexpr std::int32_t kCubeHalf = 1024;     // units
constexpr std::int32_t kCubeWrap = 0x80000;  // 2048 units, raw
constexpr std::int16_t kStarSpeed = -12;     // units a frame towards the viewer
constexpr std::int32_t kSway = 40;
constexpr double kTableStep = 0.02454369261;  // 2 pi / 256, as stored

// Wraps one raw coordinate into the cube; exactly -1024 and 1024 stay.
std::int32_t wrap_axis(std::int32_t v) {
  if ((v >> 8) < -kCubeHalf) v += kCubeWrap;
  if ((v >> 8) > kCubeHalf) v -= kCubeWrap;
  return v;
}

void set_star_colours() {
  for (std::int16_t n = 0; n < 64; ++n)
    set_dac_entry(n, star_ramp[3 * n], star_ramp[3 * n + 1], star_ramp[3 * n + 2]);
}

void black_star_colours() {
  for (std::int16_t n = 0; n < 64; ++n) set_dac_entry(n, 0, 0, 0);
}

void move_all_stars(std::uint16_t frame) {
  std::int16_t dx, dy;
  star_frame_steps(frame, &dx, &dy);
  for (Star* star : stars) move_star(star, dx, dy, kStarSpeed);
}

// Each star is erased and redrawn before the next one is touched.
void redraw_all_stars() {
  for (Star* star : stars) {
    erase_star(star);
    draw_star(star);
  }
}

}  // namespace

void move_star(Star* star, std::int16_t dx, std::int16_t dy, std::int16_t dz) {
  star->x = wrap_axis(star->x + static_cast<std::int8_t>(dx) * 256);
  star->y = wrap_axis(star->y + static_cast<std::int8_t>(dy) * 256);
  star->z = wrap_axis(star->z + static_cast<std::int8_t>(dz) * 256);
}

// Projects onto the screen. A star at or behind the viewer keeps the
// position of its last projection, so erase_star goes on clearing it.
void draw_star(Star* star) {
  if (star->z <= 0) return;
  pc::cpu_work(1, pc::Work::StarProjection);
  std::int32_t depth = star->z + 500;
  star->screen_x = static_cast<std::int16_t>((50 * star->x) / depth + 160);
  star->screen_y = static_cast<std::int16_t>(100 - (50 * star->y) / depth);
  if (star->screen_x < 0 || star->screen_x >= kScreenWidth) return;
  if (star->screen_y < 0 || star->screen_y >= kScreenHeight) return;
  std::int32_t colour = 64 - star->z / 4096;
  if (colour < 0) colour = 0;
  if (colour > 63) colour = 63;
  plot_behind_picture(star->screen_x, star->screen_y, static_cast<std::uint8_t>(colour));
}

void erase_star(Star* star) {
  if (star->screen_x < 0 || star->screen_x >= kScreenWidth) return;
  if (star->screen_y < 0 || star->screen_y >= kScreenHeight) return;
  plot_behind_picture(star->screen_x, star->screen_y, 0);
}

void plot_behind_picture(std::int16_t x, std::int16_t y, std::uint8_t colour) {
  std::int32_t at = y * kScreenWidth + x;
  if (star_backdrop[at] == 0) pc::vmem_write8(static_cast<std::uint16_t>(at), colour);
}

void build_star_tables() {
  pc::cpu_work(2 * 256, pc::Work::SineEntry);
  for (int j = 0; j < 256; ++j) {
    star_cos_table[j] = static_cast<std::int32_t>(std::cos(j * kTableStep) * 256.0);
    star_sin_table[j] = static_cast<std::int32_t>(std::sin(j * kTableStep) * 256.0);
  }
}

// Arithmetic shifts floor the negative steps: -6 * 40 >> 8 is -1.
void star_frame_steps(std::uint16_t i, std::int16_t* dx, std::int16_t* dy) {
  *dx = static_cast<std::int16_t>((kSway * star_sin_table[(2 * i) % 256]) >> 8);
  *dy = static_cast<std::int16_t>((kSway * star_cos_table[(3 * i) % 256]) >> 8);
}

std::uint16_t next_star_frame(std::uint16_t i) {
  return i == kStarFrameWrap ? 0 : static_cast<std::uint16_t>(i + 1);
}

void run_star_field() {
  wait_retrace();
  set_graphics_mode();

  star_backdrop = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes));
  if (!star_backdrop || !load_pcx("zt.008", star_backdrop, star_palette))
    fatal_error("Error loading image");
  set_palette(star_palette);
  show_screen(star_backdrop);

  wait_music_sync();

  build_star_tables();
  for (auto& c : star_ramp) c = 0;
  black_star_colours();

  // Three draws a star, z first: they fix the field.
  for (Star*& star : stars) {
    std::int16_t z = static_cast<std::int16_t>(random_below(2048) - kCubeHalf);
    std::int16_t y = static_cast<std::int16_t>(random_below(2048) - kCubeHalf);
    std::int16_t x = static_cast<std::int16_t>(random_below(2048) - kCubeHalf);
    star = new Star(x, y, z);
    draw_star(star);  // unseen: its colour is still black
  }

  std::uint16_t frame = 0;
  bool key = false;

  // Fade in towards the grey ramp (n, n, n) until the next mark.
  while (!music_sync_flag) {
    if (pc::kbhit()) {
      key = true;
      break;
    }
    move_all_stars(frame);
    bool changed = false;
    pc::cpu_work(192, pc::Work::PaletteComponent);
    for (int m = 0; m < 192; ++m) {
      if (star_ramp[m] < m / 3) {
        ++star_ramp[m];
        changed = true;
      }
    }
    wait_retrace();
    if (changed) set_star_colours();
    redraw_all_stars();
    frame = next_star_frame(frame);
  }

  if (!key) {
    music_sync_flag = 0;
    // Fade out; the stars go on moving unseen until the mark that ends the part.
    while (!music_sync_flag) {
      if (pc::kbhit()) break;
      move_all_stars(frame);
      wait_retrace();
      redraw_all_stars();
      frame = next_star_frame(frame);
      pc::cpu_work(sizeof star_ramp / sizeof star_ramp[0], pc::Work::PaletteComponent);
      for (auto& c : star_ramp)
        if (c > 0) --c;
      set_star_colours();
    }
  }

  music_sync_flag = 0;
  black_star_colours();
  for (Star*& star : stars) {
    delete star;
    star = nullptr;
  }
  pc::farfree(star_backdrop);
  star_backdrop = nullptr;
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  star_backdrop = nullptr;
  std::memset(star_sin_table, 0, sizeof star_sin_table);
  std::memset(star_cos_table, 0, sizeof star_cos_table);
  std::memset(star_palette, 0, sizeof star_palette);
  std::memset(star_ramp, 0, sizeof star_ramp);
  for (Star*& star : stars) {  // a run that ended inside the part left them
    delete star;
    star = nullptr;
  }
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
