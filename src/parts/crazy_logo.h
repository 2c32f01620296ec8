// The orbiting circles' routines below their entry, for the tests.
#pragma once

#include <cstdint>

constexpr int kCircleBlocks = 32;        // 8 pixel shifts x 4 planes
constexpr int kCircleBlockBytes = 2048;  // 128 rows of 16 bytes

extern std::uint8_t* circle_blocks[kCircleBlocks];
extern const std::int16_t logo_target_palette[48];

void set_ega_mode();
void set_ega_colour(std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue);
int load_circle_data(const char* name);
void free_circle_data();
void draw_circle_plane(std::int16_t x, std::int16_t y, std::int16_t plane, std::uint8_t mask);

// Positions of the four boxes for orbit parameters t and k.
void orbit_positions(double t, double k, std::int16_t x[4], std::int16_t y[4]);
