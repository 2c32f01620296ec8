// The rotating, zooming and warped bear texture, for the tests.
#pragma once

#include <cstdint>

#include "platform/vga.h"

constexpr int kBearTextureBytes = 65536;  // 256 rows of 256 texels, texel (u, v) at v * 256 + u
constexpr int kWarpTableSize = 128;
constexpr int kWarpColumns = 160;  // each drawn two pixels wide
constexpr int kWarpRows = 100;     // each shown four scan lines high

extern std::uint8_t bear_texture[kBearTextureBytes];
extern Palette bear_palette[kPaletteBytes];
extern std::int32_t warp_row_table[kWarpTableSize];     // 16.16
extern std::int32_t warp_column_table[kWarpTableSize];  // 16.16
extern std::int32_t warp_origin_u;                      // 16.16, seen at the top-left column
extern std::int32_t warp_origin_v;
extern double warp_scale;  // texels x 65536 per screen column

int load_bear_data(const char* name);
void fill_warp_tables();
void draw_warp_frame(std::int32_t col_step_u, std::int32_t col_step_v, std::int32_t row_step_u,
                     std::int32_t row_step_v);
// Draws the view at angle index n (1024 a turn) and scale s.
void draw_warp_view(std::int16_t n, double s);
// n + w truncated, kept in 16 bits, less 1024 once if it reaches 1024; returns
// whether that subtraction happened.
bool advance_angle(std::int16_t* n, double w);
// The scale step a frame that brings s back to two texels a column in the
// ticks left of the 3600 after the phase's mark, at A ticks a frame; 0 when
// the average frame time gives no estimate.
double spin_zoom_step(double s, std::uint16_t ticks_since_mark, std::uint32_t tick_sum,
                      std::uint16_t frame_count);
// A double to a 32-bit integer as the FPU stores it: NaN and values out of
// range become 80000000h.
std::int32_t fpu_to_int32(double v);
