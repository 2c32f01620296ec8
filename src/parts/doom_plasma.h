// The intro's routines below its entry, for the tests.
#pragma once

#include <cstdint>

#include "platform/font.h"

extern Font* intro_font;

void show_intro_screen(const char* text);
// Start at depth 0 on a screen cleared except for the text, since any nonzero pixel read is taken
// as a height already set. Depth 8 ends the recursion.
void subdivide_plasma(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                      std::int16_t c1, std::int16_t c2, std::int16_t c3, std::int16_t c4,
                      std::int16_t depth);
std::uint8_t plasma_get_pixel(std::int16_t x, std::int16_t y);
void plasma_put_pixel(std::int16_t x, std::int16_t y, std::int16_t value);
