// The star field's stars and tables, for the tests.
#pragma once

#include <cstdint>

#include "platform/vga.h"

// One star in a cube of space -1024..1024 units on each axis, fixed point
// with 8 fraction bits. The screen position is that of the last projection
// in front of the viewer; (-1, -1) until there is one.
struct Star {
  std::int32_t x, y, z;
  std::int16_t screen_x = -1, screen_y = -1;
  Star(std::int16_t xi, std::int16_t yi, std::int16_t zi) : x(xi * 256), y(yi * 256), z(zi * 256) {}
};

constexpr int kStarCount = 500;
constexpr std::uint16_t kStarFrameWrap = 1536;

extern ScreenBuffer* star_backdrop;
extern std::int32_t star_sin_table[256];
extern std::int32_t star_cos_table[256];

void move_star(Star* star, std::int16_t dx, std::int16_t dy, std::int16_t dz);
void draw_star(Star* star);
void erase_star(Star* star);
void plot_behind_picture(std::int16_t x, std::int16_t y, std::uint8_t colour);

void build_star_tables();
// The sway of frame i, the same for every star.
void star_frame_steps(std::uint16_t i, std::int16_t* dx, std::int16_t* dy);
std::uint16_t next_star_frame(std::uint16_t i);
