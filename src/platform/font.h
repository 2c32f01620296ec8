// Text in the demo's proportional bitmap font (the file zt.012, held whole).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/pc.h"

using Font = std::uint8_t;

std::int16_t draw_char(const Font* font, pc::FarPtr destination, std::uint8_t ch,
                       std::uint8_t colour, std::int16_t stride);
void draw_string(const Font* font, pc::FarPtr destination, const char* text, std::uint8_t colour,
                 std::int16_t stride);

// The same, into a buffer of `bytes` bytes with the glyph's top-left corner
// at offset `at`: a pixel that would fall outside the buffer is left out,
// whatever the font says about its height and advances.
std::int16_t draw_char_within(const Font* font, pc::FarPtr buffer, std::int32_t bytes,
                              std::int32_t at, std::uint8_t ch, std::uint8_t colour,
                              std::int16_t stride);
void draw_string_within(const Font* font, pc::FarPtr buffer, std::int32_t bytes, std::int32_t at,
                        const char* text, std::uint8_t colour, std::int16_t stride);

// What is wrong with a font's structure for drawing this text in lines of
// `rows` pixel rows: a height of zero or below, a height over the rows, or a
// file too short for the record of a code the text uses. Empty when nothing.
std::string font_problem(const Font* font, int rows, std::string_view text);

// Warns once on standard error (outside the console) when the font named
// `file` has such a problem; the caller draws on, staying inside its buffer.
void warn_font_problem(const Font* font, const char* file, int rows, std::string_view text);
