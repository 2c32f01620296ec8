// The intro: five lines of text, each over a fractal plasma that lights up
// as a purple band sweeping through the colour indices, then a flash.
//
// The plasma is computed straight in video memory and read back from there:
// 0 means "no height yet", 255 is a text pixel, and 1..254 are heights.
#include "parts/doom_plasma.h"

#include <string>

#include "ending/ending.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/parts.h"
#include "platform/files.h"
#include "platform/font.h"
#include "platform/timer.h"
#include "platform/vga.h"

Font* intro_font = nullptr;

namespace {

const char* const intro_lines[] = {
    "Zentoro Software Group", "          presents",  " a very very short demo",
    "     made in 11 days",   "        and 6 hours",
};

constexpr std::uint8_t kTextColour = 255;
constexpr std::int16_t kTextOffset = 90 * kScreenWidth + 40;
constexpr std::int16_t kPlasmaLeft = 32;  // plasma x 0..255 is screen column 32..287
constexpr std::int16_t kMaxHeight = 254;
constexpr std::int16_t kLeafDepth = 8;
constexpr std::int16_t kPerturbedDepths = 6;  // nodes at depth 0..5 get a random nudge

}  // namespace

std::uint8_t plasma_get_pixel(std::int16_t x, std::int16_t y) {
  return pc::vmem_read8(static_cast<std::uint16_t>(y * kScreenWidth + x + kPlasmaLeft));
}

void plasma_put_pixel(std::int16_t x, std::int16_t y, std::int16_t value) {
  pc::vmem_write8(static_cast<std::uint16_t>(y * kScreenWidth + x + kPlasmaLeft),
                  static_cast<std::uint8_t>(value));
}

// Midpoint subdivision. The corners c1..c4 are top-left, top-right,
// bottom-left, bottom-right. Points already on the screen (earlier leaves,
// text) win over the interpolated values; only the leaves write, each to its
// rectangle's top-left point.
void subdivide_plasma(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                      std::int16_t c1, std::int16_t c2, std::int16_t c3, std::int16_t c4,
                      std::int16_t depth) {
  pc::cpu_work(1, pc::Work::PlasmaNode);  // the call and its arithmetic; the pixels cost their own
  std::int16_t mx = static_cast<std::int16_t>((x1 + x2) >> 1);
  std::int16_t my = static_cast<std::int16_t>((y1 + y2) >> 1);

  std::int16_t top = plasma_get_pixel(mx, y1);
  std::int16_t left = plasma_get_pixel(x1, my);
  std::int16_t right = plasma_get_pixel(x2, my);
  std::int16_t bottom = plasma_get_pixel(mx, y2);
  std::int16_t centre = plasma_get_pixel(mx, my);

  if (top == 0) top = static_cast<std::int16_t>((c1 + c2) >> 1);
  if (left == 0) left = static_cast<std::int16_t>((c1 + c3) >> 1);
  if (right == 0) right = static_cast<std::int16_t>((c2 + c4) >> 1);
  if (bottom == 0) bottom = static_cast<std::int16_t>((c3 + c4) >> 1);

  if (depth == 0)
    centre = kMaxHeight;
  else if (centre == 0)
    centre = static_cast<std::int16_t>((c1 + c2 + c3 + c4) >> 2);

  // Two draws per perturbed node, even at depth 0 where the nudge is
  // random_below(0) = 0: the pictures depend on the exact count.
  if (centre != 0 && depth < kPerturbedDepths) {
    std::int16_t spread = static_cast<std::int16_t>(depth * 4);
    if (random_below(100) <= 50)
      centre = static_cast<std::int16_t>(centre - random_below(spread));
    else
      centre = static_cast<std::int16_t>(centre + random_below(spread));
  }

  if (centre < 0) centre = 0;
  if (centre > kMaxHeight) centre = kMaxHeight;

  if (depth == kLeafDepth) {
    if (plasma_get_pixel(x1, y1) != kTextColour) plasma_put_pixel(x1, y1, centre);
    return;
  }

  std::int16_t next = static_cast<std::int16_t>(depth + 1);
  subdivide_plasma(x1, y1, mx, my, c1, top, left, centre, next);
  subdivide_plasma(mx, y1, x2, my, top, c2, centre, right, next);
  subdivide_plasma(x1, my, mx, y2, left, centre, c3, bottom, next);
  subdivide_plasma(mx, my, x2, y2, centre, right, bottom, c4, next);
}

void show_intro_screen(const char* text) {
  if (pc::kbhit()) return;  // the sequencer reads the key

  for (std::int16_t i = 0; i < 256; ++i) set_dac_entry(i, 0, 0, 0);
  clear_screen();
  draw_string_within(intro_font, screen_memory, kScreenBytes, kTextOffset, text, kTextColour,
                     kScreenWidth);
  subdivide_plasma(0, 0, 255, 199, 0, 0, 0, 0, 0);  // unseen: the palette is black

  wait_music_sync();

  // A two-index purple band climbs through the heights, one index every
  // four ticks; index 0 never lights, the text only in the last step.
  for (std::int16_t i = 1; i <= 255; ++i) {
    if (i > 2) set_dac_entry(static_cast<std::int16_t>(i - 2), 0, 0, 0);
    if (i > 1) set_dac_entry(static_cast<std::int16_t>(i - 1), 15, 0, 31);
    set_dac_entry(i, 31, 0, 63);
    wait_ticks(4);
  }
  set_dac_entry(255, 0, 0, 0);

  // Flash everything but the text purple, then fade it to nearly black.
  for (std::int16_t n = 63; n >= 1; --n) {
    for (std::int16_t i = 0; i < 255; ++i)
      set_dac_entry(i, static_cast<std::int16_t>(n >> 1), 0, n);
    wait_retrace();
  }
}

void run_doom_plasma() {
  set_graphics_mode();
  intro_font = load_file("zt.012");
  if (!intro_font) fatal_error("Cannot read font file !");
  std::string text;
  for (const char* line : intro_lines) text += line;
  warn_font_problem(intro_font, "zt.012", kScreenHeight - kTextOffset / kScreenWidth, text);
  for (const char* line : intro_lines) show_intro_screen(line);
  free_file(intro_font);
  intro_font = nullptr;
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  intro_font = nullptr;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
