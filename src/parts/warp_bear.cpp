// The bear texture as a full-screen view that turns and zooms, at 160x100:
// first warped by two sine tables while it zooms in and then out again, then
// unwarped and spinning ever faster while the zoom comes back. Frames are not
// paced: each is drawn straight into video memory as fast as the machine
// allows, and the spin's zoom is planned from the measured frame time.
#include "parts/warp_bear.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ending/ending.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/parts.h"
#include "platform/timer.h"
#include "platform/vga.h"

std::uint8_t bear_texture[kBearTextureBytes];
Palette bear_palette[kPaletteBytes];
std::int32_t warp_row_table[kWarpTableSize];
std::int32_t warp_column_table[kWarpTableSize];
std::int32_t warp_origin_u = 0;
std::int32_t warp_origin_v = 0;
double warp_scale = 0.0;

namespace {

constexpr double kAngleStep = 0.006135923152;  // 2 pi / 1024, as stored
constexpr std::int16_t kTurn = 1024;           // angle steps a turn
constexpr int kRowBytes = 320;

constexpr std::uint16_t kCrtcIndex = 0x3D4;
constexpr std::uint16_t kFourScanLineRows = 0x0309;  // maximum scan line 3
constexpr std::uint16_t kTwoScanLineRows = 0x0109;   // maximum scan line 1

constexpr std::int32_t kStartOriginU = static_cast<std::int32_t>(0xFFE00000u);  // -32 texels
constexpr std::int32_t kOriginStepU = 40096;                                    // 0.6118 texels
constexpr std::int32_t kOriginStepV = 49088;                                    // 0.7490 texels
constexpr double kStartScale = 131072.0;    // two texels a column
constexpr std::uint16_t kSpinTicks = 3600;  // from phase 1's mark until the zoom is back

// Sums of 16.16 coordinates wrap at 32 bits, as the 386's adds did.
std::int32_t add_wrapping(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void step_origin() {
  warp_origin_u = add_wrapping(warp_origin_u, kOriginStepU);
  warp_origin_v = add_wrapping(warp_origin_v, kOriginStepV);
}

void set_row_height(std::uint16_t register_word) {
  pc::outpw(kCrtcIndex, register_word);
}

// Colour 0 goes white while the planar pages are wiped and chained mode 13h
// comes back, so the change of mode is not seen.
void white_flash() {
  set_dac_entry(0, 63, 63, 63);
  wait_retrace();
  fill_planar_screen();
  leave_planar_mode();
  set_dac_entry(0, 63, 63, 63);
  clear_screen();
  for (int i = 0; i < 4; ++i) wait_retrace();
  set_dac_entry(0, 0, 0, 0);
}

}  // namespace

// Three reads: the texture in two halves, then the palette. A failed read
// closes the file before it reports, so nothing is left open.
int load_bear_data(const char* name) {
  const pc::FileHandle file = pc::file_open(name);
  if (!file) return 0;
  if (pc::file_read(file, bear_texture, 32768) != 32768 ||
      pc::file_read(file, bear_texture + 32768, 32768) != 32768 ||
      pc::file_read(file, bear_palette, kPaletteBytes) != kPaletteBytes) {
    pc::note_load_failure(name, "%ld bytes, the texture and its palette need %d",
                          pc::file_size(file), 65536 + kPaletteBytes);
    pc::file_close(file);
    return 0;
  }
  pc::file_close(file);
  return 1;
}

// One period of the sine over the 128 entries, amplitude one texel.
void fill_warp_tables() {
  pc::cpu_work(kWarpTableSize, pc::Work::SineEntry);
  for (int i = 0; i < kWarpTableSize; ++i) {
    const auto value = static_cast<std::int32_t>(std::sin(8 * i * kAngleStep) * 65536);
    warp_row_table[i] = value;
    warp_column_table[i] = value;
  }
}

// Column by column, top to bottom. u and v are 8.8 within the texture, so
// their high bytes are the texel's column and row and they wrap at 256
// texels by themselves. The row steps of v carry the row table's warp, the
// column steps of u the column table's.
void draw_warp_frame(std::int32_t col_step_u, std::int32_t col_step_v, std::int32_t row_step_u,
                     std::int32_t row_step_v) {
  const auto ru = static_cast<std::uint16_t>(row_step_u >> 8);
  const auto rv0 = static_cast<std::uint16_t>(row_step_v >> 8);
  // How far u and v have stepped by each row: the same for every column.
  std::uint16_t row_u[kWarpRows];
  std::uint16_t row_v[kWarpRows];
  std::uint16_t u_sum = 0;
  std::uint16_t v_sum = 0;
  pc::cpu_work(kWarpRows, pc::Work::TableEntry);
  for (int y = 0; y < kWarpRows; ++y) {
    row_u[y] = u_sum;
    row_v[y] = v_sum;
    u_sum = static_cast<std::uint16_t>(u_sum + ru);
    v_sum = static_cast<std::uint16_t>(v_sum + (warp_row_table[y & 127] >> 8) + rv0);
  }

  std::int32_t column_u = warp_origin_u;
  std::int32_t column_v = warp_origin_v;
  for (int x = 0; x < kWarpColumns; ++x) {
    const auto u = static_cast<std::uint16_t>(column_u >> 8);
    const auto v = static_cast<std::uint16_t>(column_v >> 8);
    std::uint16_t texel_at[kWarpRows];
    for (int y = 0; y < kWarpRows; ++y) {
      const auto uy = static_cast<std::uint16_t>(u + row_u[y]);
      const auto vy = static_cast<std::uint16_t>(v + row_v[y]);
      texel_at[y] = static_cast<std::uint16_t>((vy & 0xFF00) | (uy >> 8));
    }
    pc::vmem_write16_run(static_cast<std::uint16_t>(2 * x), kRowBytes, kWarpRows, [&](int y) {
      const std::uint8_t texel = bear_texture[texel_at[y]];
      return static_cast<std::uint16_t>(texel << 8 | texel);
    });
    column_u = add_wrapping(add_wrapping(column_u, col_step_u), warp_column_table[x & 127]);
    column_v = add_wrapping(column_v, col_step_v);
  }
}

// The x87 stores NaN and any value outside the 32-bit range as the "integer
// indefinite" 80000000h; a scale grown huge on a slow machine turns the view
// into that rather than into undefined behaviour.
std::int32_t fpu_to_int32(double v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// A turn by the angle and a zoom of s / 65536 texels a column.
void draw_warp_view(std::int16_t n, double s) {
  const double angle = n * kAngleStep;
  pc::cpu_work(2, pc::Work::SineEntry);  // the sine and the cosine
  const std::int32_t ss = fpu_to_int32(std::floor(std::sin(angle) * s));
  const std::int32_t cs = fpu_to_int32(std::floor(std::cos(angle) * s));
  draw_warp_frame(cs, ss, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(ss)), cs);
}

// Only the low 16 bits of the truncated sum are kept: an angle turning
// backwards below -32768 comes out large and positive and counts as a wrap.
bool advance_angle(std::int16_t* n, double w) {
  const double low_bits = std::fmod(std::trunc(*n + w), 65536.0);  // exact
  *n = static_cast<std::int16_t>(static_cast<std::uint16_t>(fpu_to_int32(low_bits)));
  if (*n >= kTurn) {
    *n = static_cast<std::int16_t>(*n - kTurn);
    return true;
  }
  return false;
}

// The ticks left are a 16-bit difference, so a count past 3600 leaves almost
// 65536 of them and a very small step. Without a usable estimate (no frame
// counted, no tick counted, or no tick left) the zoom simply holds.
double spin_zoom_step(double s, std::uint16_t ticks_since_mark, std::uint32_t tick_sum,
                      std::uint16_t frame_count) {
  const auto ticks_left = static_cast<std::uint16_t>(kSpinTicks - ticks_since_mark);
  if (frame_count == 0 || tick_sum == 0 || ticks_left == 0) return 0.0;
  const double average = static_cast<double>(tick_sum) / static_cast<double>(frame_count);
  const double frames = ticks_left / average;
  return (kStartScale - s) / frames;
}

namespace {

// What the spin's zoom is planned from, for a reader of the event log: the
// ticks since the mark, the first phase's tick sum and draws, the scale then
// and the step per draw (both in 1/65536 texel a column).
void log_zoom_plan(double s, std::uint16_t ticks_since_mark, std::uint32_t tick_sum,
                   std::uint16_t frame_count, double step) {
  char scale_text[32], step_text[32];
  std::snprintf(scale_text, sizeof scale_text, "%.3f", s);
  std::snprintf(step_text, sizeof step_text, "%.6f", step);
  pc::log_event("warp_zoom", {{"ticks_since_mark", ticks_since_mark},
                              {"tick_sum", static_cast<std::int64_t>(tick_sum)},
                              {"draws", frame_count},
                              {"scale", scale_text},
                              {"step", step_text}});
}

}  // namespace

void run_warp_bear(std::int16_t extra_sync) {
  // A key waiting on entry ends the part at once, but it still hands back
  // the screen as its end steps do: chained mode 13h, display start 0 and
  // rows two scan lines high. The slide show before it leaves the planar
  // mode on either page, and an extended key passes the sequencer's test, so
  // the parts after this one would otherwise draw where nothing is shown.
  // The key stays in the buffer.
  if (pc::kbhit()) {
    leave_planar_mode();
    show_planar_page(0);
    set_row_height(kTwoScanLineRows);
    return;
  }
  if (!load_bear_data("zt.000")) fatal_error("Error loading bear data");
  fill_warp_tables();

  if (extra_sync) wait_music_sync();
  wait_music_sync();

  white_flash();
  set_row_height(kFourScanLineRows);
  set_palette(bear_palette);

  double w = 1.0;
  warp_origin_u = kStartOriginU;
  warp_origin_v = 0;
  warp_scale = kStartScale;
  std::uint32_t tick_sum = 0;
  music_tick_count = 0;
  std::uint16_t frame_count = 0;
  std::int16_t n = 0;

  // A waiting key ends this phase and each later one at its first test.
  // Warped, zooming in and turning ever faster until the mark.
  while (!music_sync_flag) {
    if (pc::kbhit()) break;
    draw_warp_view(n, warp_scale);
    advance_angle(&n, w);
    warp_scale -= 128.0;
    w += 0.02;
    step_origin();
    pc::log_event("warp_draw", {{"phase", 1}, {"ticks", music_tick_count}});
    tick_sum += music_tick_count;
    music_tick_count = 0;
    ++frame_count;
  }
  music_sync_flag = 0;

  // Warped, zooming out and slowing down until the angle completes its turn.
  for (bool wrapped = false; !wrapped;) {
    if (pc::kbhit()) break;
    draw_warp_view(n, warp_scale);
    wrapped = advance_angle(&n, w);
    warp_scale += 32768.0;
    w -= 0.01;
    step_origin();
    pc::log_event("warp_draw", {{"phase", 2}, {"angle", n}});
  }

  pc::cpu_work(2 * kWarpTableSize, pc::Work::TableEntry);
  for (int i = 0; i < kWarpTableSize; ++i) {
    warp_row_table[i] = 0;
    warp_column_table[i] = 0;
  }

  // Unwarped, spinning ever faster while the zoom returns until the mark.
  const double step = spin_zoom_step(warp_scale, music_tick_count, tick_sum, frame_count);
  log_zoom_plan(warp_scale, music_tick_count, tick_sum, frame_count, step);
  while (!music_sync_flag) {
    if (pc::kbhit()) break;
    warp_scale += step;
    draw_warp_view(n, warp_scale);
    advance_angle(&n, w);
    w += 0.05;
    step_origin();
    pc::log_event("warp_draw", {{"phase", 3}});
  }

  music_sync_flag = 0;
  wait_retrace();
  set_row_height(kTwoScanLineRows);
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  std::memset(bear_texture, 0, sizeof bear_texture);
  std::memset(bear_palette, 0, sizeof bear_palette);
  std::memset(warp_row_table, 0, sizeof warp_row_table);
  std::memset(warp_column_table, 0, sizeof warp_column_table);
  warp_origin_u = warp_origin_v = 0;
  warp_scale = 0.0;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
