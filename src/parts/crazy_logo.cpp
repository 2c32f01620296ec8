// Four one-bit circle images, one in each plane of the 16-colour mode,
// orbiting the centre of the screen. A pixel's colour index is the set of
// images covering it, and the palette colours it by how many overlap.
#include "parts/crazy_logo.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ending/ending.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/parts.h"
#include "platform/timer.h"

std::uint8_t* circle_blocks[kCircleBlocks] = {};

// Colour by the number of bits set in the index: none black, one dark
// purple, two purple, three lilac, four pale lilac.
const std::int16_t logo_target_palette[48] = {
    0,  0,  0,   // 0
    15, 0,  31,  // 1
    15, 0,  31,  // 2
    31, 0,  63,  // 3
    15, 0,  31,  // 4
    31, 0,  63,  // 5
    31, 0,  63,  // 6
    31, 15, 63,  // 7
    15, 0,  31,  // 8
    31, 0,  63,  // 9
    31, 0,  63,  // 10
    31, 15, 63,  // 11
    31, 0,  63,  // 12
    31, 15, 63,  // 13
    31, 15, 63,  // 14
    31, 31, 63,  // 15
};

namespace {

constexpr std::uint8_t kEgaMode = 0x0D;
constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint8_t kMapMask = 0x02;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;

constexpr int kRowBytes = 40;  // one plane row of the 320-pixel screen
constexpr int kBoxRows = 128;
constexpr int kBoxRowBytes = 16;

// A quarter turn apart, as stored.
constexpr double kPlanePhase[4] = {0.0, 1.570796327, 3.141592654, 4.71238898};
constexpr double kOrbitStep = 0.0032;

// The low 16 bits of a whole number: after a very long run the radius grows
// past what a 16-bit position holds, and the box then lands where those bits
// point instead of the conversion being undefined.
std::int16_t to_int16(double v) {
  return static_cast<std::int16_t>(static_cast<std::int64_t>(v));
}

void set_ega_palette(const std::int16_t* colours) {
  for (std::int16_t i = 0; i < 16; ++i)
    set_ega_colour(i, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
}

}  // namespace

void set_ega_mode() {
  pc::bios_set_mode(kEgaMode);
}

// In mode 0Dh the BIOS attribute palette shows colours 8..15 through DAC
// registers 16..23.
void set_ega_colour(std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue) {
  std::int16_t reg = index < 8 ? index : static_cast<std::int16_t>(index + 8);
  pc::outp(kDacWriteIndex, static_cast<std::uint8_t>(reg));
  pc::outp(kDacData, static_cast<std::uint8_t>(red));
  pc::outp(kDacData, static_cast<std::uint8_t>(green));
  pc::outp(kDacData, static_cast<std::uint8_t>(blue));
}

// Block s * 4 + p holds plane p's image shifted right by s pixels, so a
// frame needs no bit shifting.
int load_circle_data(const char* name) {
  for (auto& block : circle_blocks) {
    block = static_cast<std::uint8_t*>(pc::farmalloc(kCircleBlockBytes));
    if (!block) return 0;
  }
  const pc::FileHandle file = pc::file_open(name);
  if (!file) return 0;
  for (auto* block : circle_blocks) {
    if (pc::file_read(file, block, kCircleBlockBytes) != kCircleBlockBytes) {
      pc::note_load_failure(name, "%ld bytes, the circle blocks need %zu", pc::file_size(file),
                            std::size(circle_blocks) * kCircleBlockBytes);
      pc::file_close(file);
      return 0;
    }
  }
  pc::file_close(file);
  return 1;
}

void free_circle_data() {
  for (auto& block : circle_blocks) {
    pc::farfree(block);
    block = nullptr;
  }
}

// Copies whole box rows, blank margins included, so the margins wipe the
// image's previous position. Offsets are 16-bit and wrap within the 64 KB
// plane window: rows above or below the screen land outside the visible page
// but never outside video memory.
void draw_circle_plane(std::int16_t x, std::int16_t y, std::int16_t plane, std::uint8_t mask) {
  const std::uint8_t* block = circle_blocks[(x & 7) * 4 + plane];
  std::uint16_t offset = static_cast<std::uint16_t>(y * kRowBytes + (x >> 3));
  pc::outpw(kSequencerIndex, static_cast<std::uint16_t>(mask << 8 | kMapMask));
  for (int row = 0; row < kBoxRows; ++row) {
    pc::vmem_copy_in(offset, block + row * kBoxRowBytes, kBoxRowBytes);
    offset = static_cast<std::uint16_t>(offset + kRowBytes);
  }
}

// The boxes' top-left corners: the centres circle (160, 100) a quarter turn
// apart, ever faster as k shrinks, with a breathing radius.
void orbit_positions(double t, double k, std::int16_t x[4], std::int16_t y[4]) {
  double r = ((std::sin(t) + std::sin(2 * t)) / 2) * k + 0.6;
  for (int p = 0; p < 4; ++p) {
    double a = t / k + kPlanePhase[p];
    x[p] = to_int16(std::floor(std::cos(a) * r * 64 + 96));
    y[p] = to_int16(std::floor(std::sin(a) * r * 64 + 36));
  }
}

void run_crazy_logo() {
  std::int16_t target[48];
  for (int i = 0; i < 48; ++i) target[i] = logo_target_palette[i];

  set_ega_mode();
  if (!load_circle_data("zt.003")) fatal_error("Error loading circle data");

  wait_music_sync();

  for (std::int16_t i = 0; i < 64; ++i) {
    wait_retrace();
    for (std::int16_t index = 0; index < 16; ++index) set_ega_colour(index, i, i, i);
  }

  std::int16_t working[48];
  for (auto& c : working) c = 63;

  double t = 0.0;
  double k = 1.0;
  do {
    std::int16_t x[4], y[4];
    orbit_positions(t, k, x, y);
    t += kOrbitStep;
    k -= kOrbitStep;

    bool changed = false;
    pc::cpu_work(48, pc::Work::PaletteComponent);
    for (int i = 0; i < 48; ++i) {
      if (working[i] > target[i]) {
        --working[i];
        changed = true;
      }
    }
    wait_retrace();
    if (changed) set_ega_palette(working);

    for (std::int16_t p = 0; p < 4; ++p)
      draw_circle_plane(x[p], y[p], p, static_cast<std::uint8_t>(1 << p));
  } while (!pc::kbhit() && !music_sync_flag);
  music_sync_flag = 0;

  for (int step = 0; step < 64; ++step) {
    pc::cpu_work(48, pc::Work::PaletteComponent);
    for (auto& c : working)
      if (c > 0) --c;
    set_ega_palette(working);
    wait_retrace();
    if (pc::kbhit()) break;
  }

  free_circle_data();
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  std::fill(std::begin(circle_blocks), std::end(circle_blocks), nullptr);
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
