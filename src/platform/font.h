// Text in the demo's proportional bitmap font (the file zt.012, held whole).
#pragma once

#include <cstdint>

#include "machine/pc.h"

using Font = std::uint8_t;

std::int16_t draw_char(const Font* font, pc::FarPtr destination, std::uint8_t ch,
                       std::uint8_t colour, std::int16_t stride);
void draw_string(const Font* font, pc::FarPtr destination, const char* text,
                 std::uint8_t colour, std::int16_t stride);
