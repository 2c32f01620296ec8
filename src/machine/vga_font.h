// The VGA's character generator: 256 glyphs of 8 x 16 dots in code page 437.
#pragma once

#include <cstdint>

namespace pc::vga {

constexpr int kGlyphRows = 16;

// The glyph of character `code`: 16 rows, top first, bit 7 the leftmost dot.
const std::uint8_t* glyph(std::uint8_t code);

}  // namespace pc::vga
