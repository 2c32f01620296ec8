// Text in the demo's proportional bitmap font. The font file holds the glyph
// height H in its first byte, then one record of 3H + 1 bytes per character
// from code 32 (the space) on: the advance W, then H rows of three bitmap
// bytes, most significant bit leftmost.
#include "platform/font.h"

namespace {

constexpr int kFirstCode = 32;
constexpr int kMaxColumns = 24;  // three bytes a row

}  // namespace

// Draws one glyph with its top-left corner at the destination, setting only
// the pixels of set bits, and returns its advance W. A glyph covers columns 0
// to W inclusive, so its last column is the next glyph's first: the original
// font relies on that overlap and it is kept. A code below 32 (codes are
// signed bytes) or past the last record of the font draws nothing and
// advances 0; with a font from the far heap no read leaves its bytes.
std::int16_t draw_char(const Font* font, pc::FarPtr destination, std::uint8_t ch,
                       std::uint8_t colour, std::int16_t stride) {
  const int height = static_cast<std::int8_t>(font[0]);
  const int index = static_cast<std::int8_t>(ch) - kFirstCode;
  if (index < 0 || height < 0) return 0;
  const long record_bytes = 3L * height + 1;
  const long record = 1 + index * record_bytes;
  const std::uint32_t font_bytes = pc::farsize(font);
  if (font_bytes != 0 && record + record_bytes > static_cast<long>(font_bytes)) return 0;

  const Font* glyph = font + record;
  const std::int16_t width = static_cast<std::int8_t>(glyph[0]);
  for (int r = 0; r < height; ++r) {
    const Font* bits = glyph + 1 + 3 * r;
    for (int x = 0; x <= width && x < kMaxColumns; ++x) {
      if (bits[x >> 3] & (0x80 >> (x & 7))) destination.put(r * stride + x, colour);
    }
  }
  return width;
}

// Draws a zero-terminated string left to right; each glyph starts W pixels
// after the one before. No line breaks and no clipping.
void draw_string(const Font* font, pc::FarPtr destination, const char* text, std::uint8_t colour,
                 std::int16_t stride) {
  for (const char* p = text; *p; ++p)
    destination =
        destination + draw_char(font, destination, static_cast<std::uint8_t>(*p), colour, stride);
}
