// The slide show: six stills through two planar pages. Each still is first
// shown in its picture's own palette and cross-faded on a sync mark towards a
// second palette of its own, while the next still already waits in the
// hidden page. Coming from the star field, that picture is first wiped away
// in eight steps, one a mark. At its end the part loads the bear's two
// pictures for the zoom.
#include "parts/cross_fader.h"

#include <cstring>
#include <iterator>

#include "ending/ending.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/bear_pictures.h"
#include "parts/parts.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "platform/vga.h"

ScreenBuffer* bear_picture = nullptr;
ScreenBuffer* bear_cells = nullptr;

ScreenBuffer* still_picture = nullptr;
Palette* shown_palette = nullptr;
Palette* fade_target = nullptr;
Palette* next_palette = nullptr;
Palette* next_fade_target = nullptr;
std::int16_t shown_page = 0;

namespace {

constexpr int kFadeSteps = 64;
constexpr int kWipeSteps = 4;
constexpr std::uint16_t kBandBytes = 16000;  // 50 rows
constexpr std::uint16_t kBandWords = 8000;
constexpr std::uint16_t kColumnBytes = 80;
constexpr std::uint16_t kColumnWords = 40;

std::int16_t fade_step[kPaletteBytes];
std::uint16_t fade_level[kPaletteBytes];  // 8.8 fixed point
Palette fade_output[kPaletteBytes];

struct Still {
  const char* picture;
  const char* palette;  // the palette it fades to
};
constexpr Still stills[] = {
    {"zt.017", "zt.016"}, {"zt.005", "zt.004"}, {"zt.00a", "zt.009"},
    {"zt.007", "zt.006"}, {"zt.010", "zt.00f"}, {"zt.00c", "zt.00b"},
};

void release(std::uint8_t*& block) {
  pc::farfree(block);
  block = nullptr;
}

// Four white bands top to bottom, then four black columns left to right.
void run_wipes() {
  for (std::uint16_t band = 0; band < kWipeSteps; ++band) {
    wait_music_sync();
    fill_band(static_cast<std::uint16_t>(band * kBandBytes), kBandWords);
  }
  for (std::uint16_t band = 0; band < kWipeSteps; ++band) {
    wait_music_sync();
    clear_columns(static_cast<std::uint16_t>(band * kColumnBytes), kColumnWords);
  }
}

}  // namespace

int allocate_stills() {
  if (!(still_picture = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes)))) return 0;
  if (!(shown_palette = static_cast<Palette*>(pc::farmalloc(kPaletteBytes)))) return 0;
  if (!(fade_target = static_cast<Palette*>(pc::farmalloc(kPaletteBytes)))) return 0;
  if (!(next_palette = static_cast<Palette*>(pc::farmalloc(kPaletteBytes)))) return 0;
  if (!(next_fade_target = static_cast<Palette*>(pc::farmalloc(kPaletteBytes)))) return 0;
  if (!(bear_picture = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes)))) return 0;
  if (!(bear_cells = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes)))) return 0;
  return 1;
}

// The bear's pictures stay: the zoom frees them.
void free_stills() {
  release(still_picture);
  release(shown_palette);
  release(fade_target);
  release(next_palette);
  release(next_fade_target);
}

// The first 768 bytes, used as they are: these files hold 6-bit DAC values.
int read_palette_file(const char* name, Palette* destination) {
  const pc::FileHandle file = pc::file_open(name);
  if (!file) return 0;
  const std::size_t got = pc::file_read(file, destination, kPaletteBytes);
  if (got != kPaletteBytes)
    pc::note_load_failure(name, "%zu bytes, a palette needs %d", got, kPaletteBytes);
  pc::file_close(file);
  return got == kPaletteBytes ? 1 : 0;
}

// 64 retraces of linear interpolation in 8.8 fixed point: step k shows
// from + floor(k * (to - from) / 64), the last step the target exactly. The
// levels stay between the two palettes, so they never go below zero.
void crossfade_palette(const Palette* from, const Palette* to) {
  if (pc::kbhit()) return;
  pc::cpu_work(kPaletteBytes, pc::Work::PaletteComponent);
  for (int j = 0; j < kPaletteBytes; ++j) {
    fade_step[j] = static_cast<std::int16_t>((to[j] - from[j]) * 4);
    fade_level[j] = static_cast<std::uint16_t>(from[j] * 256);
  }
  for (int k = 0; k < kFadeSteps; ++k) {
    pc::cpu_work(kPaletteBytes, pc::Work::PaletteComponent);
    for (int j = 0; j < kPaletteBytes; ++j) {
      fade_level[j] = static_cast<std::uint16_t>(fade_level[j] + fade_step[j]);
      fade_output[j] = static_cast<std::uint8_t>(fade_level[j] >> 8);
    }
    wait_retrace();
    set_palette(fade_output);
    if (pc::kbhit()) break;
  }
}

// The first still goes to page 1 whatever the keyboard holds.
int show_first_still(const char* picture_name, const char* palette_name) {
  if (!load_pcx(picture_name, still_picture, shown_palette)) return 0;
  if (!read_palette_file(palette_name, fade_target)) return 0;
  load_planar_page(still_picture, 1);
  wait_retrace();
  set_palette(shown_palette);
  show_planar_page(1);
  shown_page = 1;
  return 1;
}

// The slow work (decoding, splitting into the hidden page, the palette file)
// comes before the mark; at the mark only the fade, the flip and a palette
// load remain. The new palette goes in one retrace after the display start
// has moved to the new page.
int show_next_still(const char* picture_name, const char* palette_name) {
  if (pc::kbhit()) return 1;
  if (!load_pcx(picture_name, still_picture, next_palette)) return 0;
  load_planar_page(still_picture, static_cast<std::int16_t>(shown_page ^ 1));
  if (!read_palette_file(palette_name, next_fade_target)) return 0;
  wait_music_sync();
  crossfade_palette(shown_palette, fade_target);
  if (pc::kbhit()) return 1;
  shown_page = static_cast<std::int16_t>(shown_page ^ 1);
  wait_retrace();
  show_planar_page(shown_page);
  wait_retrace();
  set_palette(next_palette);
  pc::mem_copy(shown_palette, next_palette, kPaletteBytes);
  pc::mem_copy(fade_target, next_fade_target, kPaletteBytes);
  return 1;
}

// The last fade, and page 0 left on screen holding the last still.
void finish_stills() {
  if (pc::kbhit()) return;
  wait_music_sync();
  crossfade_palette(shown_palette, fade_target);
  if (shown_page == 1) load_planar_page(still_picture, 0);
  wait_retrace();
  show_planar_page(0);
}

void fill_band(std::uint16_t offset, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i)
    pc::vmem_write16(static_cast<std::uint16_t>(offset + 2 * i), 0xFFFF);
}

void clear_columns(std::uint16_t offset, std::uint16_t count) {
  for (int row = 0; row < kScreenHeight; ++row) {
    const auto start = static_cast<std::uint16_t>(offset + row * kScreenWidth);
    for (std::uint16_t i = 0; i < count; ++i)
      pc::vmem_write16(static_cast<std::uint16_t>(start + 2 * i), 0);
  }
}

void run_cross_fader(std::int16_t with_wipes) {
  set_dac_entry(0, 0, 0, 0);
  set_dac_entry(255, 63, 63, 63);
  if (!allocate_stills()) fatal_error("Error loading stills");

  if (with_wipes) run_wipes();

  pc::mem_fill(fade_output, 0, sizeof fade_output);
  set_palette(fade_output);
  wait_retrace();
  enter_planar_mode();
  fill_planar_screen();

  if (!show_first_still(stills[0].picture, stills[0].palette)) fatal_error("Error loading stills");
  for (const Still* still = stills + 1; still != std::end(stills); ++still)
    if (!show_next_still(still->picture, still->palette)) fatal_error("Error loading stills");
  finish_stills();

  // Both pictures' palettes land in shown_palette and go with it.
  if (!load_pcx("zt.001", bear_picture, shown_palette) ||
      !load_pcx("zt.011", bear_cells, shown_palette))
    fatal_error("Error loading image data");
  free_stills();
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  bear_picture = bear_cells = nullptr;
  still_picture = nullptr;
  shown_palette = fade_target = next_palette = next_fade_target = nullptr;
  shown_page = 0;
  std::memset(fade_step, 0, sizeof fade_step);
  std::memset(fade_level, 0, sizeof fade_level);
  std::memset(fade_output, 0, sizeof fade_output);
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
