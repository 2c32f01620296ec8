// The title: a bright band runs through the colour indices of the logo and
// draws it, a white flash cuts to the finished picture in its own colours,
// and that fades to black. Nothing is drawn after loading: all movement is
// in the DAC.
#include "parts/title.h"

#include <cstring>

#include "ending/ending.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/parts.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

constexpr std::uint16_t kCrtcIndex = 0x3D4;
constexpr std::uint16_t kTwoScanLineRows = 0x0109;  // maximum scan line 1, bits 5..7 clear

constexpr std::int16_t kBandSteps = 67;  // the band's head lights colours 1..67
constexpr int kFadeSteps = 64;

ScreenBuffer* title_reveal = nullptr;    // zt.013: only seen through the band
ScreenBuffer* title_picture = nullptr;   // zt.014
Palette reveal_palette[kPaletteBytes];   // read with the picture, never shown
Palette picture_palette[kPaletteBytes];  // faded in place

// Head white, then three greys, then black behind it: colour k lights at
// step k and is dark again four steps later.
void band_step(std::int16_t i) {
  if (i > 4) set_dac_entry(static_cast<std::int16_t>(i - 4), 0, 0, 0);
  if (i > 3) set_dac_entry(static_cast<std::int16_t>(i - 3), 15, 15, 15);
  if (i > 2) set_dac_entry(static_cast<std::int16_t>(i - 2), 31, 31, 31);
  if (i > 1) set_dac_entry(static_cast<std::int16_t>(i - 1), 47, 47, 47);
  set_dac_entry(i, 63, 63, 63);
}

// Every component but the first (the red of colour 0) one step down.
void fade_step() {
  pc::cpu_work(kPaletteBytes - 1, pc::Work::PaletteComponent);
  for (int k = 1; k < kPaletteBytes; ++k)
    if (picture_palette[k] > 0) --picture_palette[k];
}

}  // namespace

// Allocates and loads both pictures and shows the first one with every
// colour black. What was allocated before a failure stays allocated: the
// caller ends the program.
int load_title() {
  title_reveal = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes));
  if (!title_reveal) return 0;
  title_picture = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes));
  if (!title_picture) return 0;
  if (!load_pcx("zt.013", title_reveal, reveal_palette)) return 0;
  if (!load_pcx("zt.014", title_picture, picture_palette)) return 0;
  for (std::int16_t i = 0; i < 256; ++i) set_dac_entry(i, 0, 0, 0);
  wait_retrace();
  show_screen(title_reveal);
  return 1;
}

void free_title() {
  pc::farfree(title_reveal);
  pc::farfree(title_picture);
  title_reveal = nullptr;
  title_picture = nullptr;
}

void run_title() {
  clear_screen();
  pc::outpw(kCrtcIndex, kTwoScanLineRows);
  if (!load_title()) fatal_error("Error loading title data");

  wait_music_sync();
  for (std::int16_t i = 1; i <= kBandSteps; ++i) {
    band_step(i);
    wait_retrace();
  }

  wait_music_sync();
  for (std::int16_t i = 0; i < 64; ++i) set_dac_entry(i, 63, 63, 63);
  for (int i = 0; i < 4; ++i) wait_retrace();
  show_screen(title_picture);
  set_palette(picture_palette);

  wait_music_sync();
  for (int step = 0; step < kFadeSteps; ++step) {
    fade_step();
    set_palette(picture_palette);
    wait_retrace();
  }

  free_title();
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  title_reveal = title_picture = nullptr;
  std::memset(reveal_palette, 0, sizeof reveal_palette);
  std::memset(picture_palette, 0, sizeof picture_palette);
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
