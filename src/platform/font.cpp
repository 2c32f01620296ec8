// Text in the demo's proportional bitmap font. The font file holds the glyph
// height H in its first byte, then one record of 3H + 1 bytes per character
// from code 32 (the space) on: the advance W, then H rows of three bitmap
// bytes, most significant bit leftmost.
#include "platform/font.h"

#include <cstdio>

namespace {

constexpr int kFirstCode = 32;
constexpr int kMaxColumns = 24;  // three bytes a row
constexpr std::int32_t kUnbounded = INT32_MAX;

int glyph_height(const Font* font) {
  return static_cast<std::int8_t>(font[0]);
}

// Offset of the record of code ch, or -1 when the code has none: below 32
// (codes are signed bytes), a negative height, or past the font's last byte
// when the font came from the far heap.
long record_of(const Font* font, std::uint8_t ch) {
  const int height = glyph_height(font);
  const int index = static_cast<std::int8_t>(ch) - kFirstCode;
  if (index < 0 || height < 0) return -1;
  const long record_bytes = 3L * height + 1;
  const long record = 1 + index * record_bytes;
  const std::uint32_t font_bytes = pc::farsize(font);
  if (font_bytes != 0 && record + record_bytes > static_cast<long>(font_bytes)) return -1;
  return record;
}

// Draws the glyph of ch at offset `at` of the buffer, leaving out pixels
// outside 0..bytes - 1.
std::int16_t draw_glyph(const Font* font, pc::FarPtr buffer, std::int32_t bytes, std::int32_t at,
                        std::uint8_t ch, std::uint8_t colour, std::int16_t stride) {
  const long record = record_of(font, ch);
  if (record < 0) return 0;
  const int height = glyph_height(font);
  const Font* glyph = font + record;
  const std::int16_t width = static_cast<std::int8_t>(glyph[0]);
  const int columns = width < 0 ? 0 : width + 1 < kMaxColumns ? width + 1 : kMaxColumns;
  pc::cpu_work(static_cast<std::int64_t>(height) * columns, pc::Work::GlyphCell);
  for (int r = 0; r < height; ++r) {
    const Font* bits = glyph + 1 + 3 * r;
    for (int x = 0; x <= width && x < kMaxColumns; ++x) {
      if (!(bits[x >> 3] & (0x80 >> (x & 7)))) continue;
      const long offset = static_cast<long>(at) + static_cast<long>(r) * stride + x;
      if (offset < 0 || offset >= bytes) continue;
      buffer.put(static_cast<std::int32_t>(offset), colour);
    }
  }
  return width;
}

}  // namespace

// Draws one glyph with its top-left corner at the destination, setting only
// the pixels of set bits, and returns its advance W. A glyph covers columns 0
// to W inclusive, so its last column is the next glyph's first: the original
// font relies on that overlap and it is kept. A code below 32 (codes are
// signed bytes) or past the last record of the font draws nothing and
// advances 0; with a font from the far heap no read leaves its bytes.
std::int16_t draw_char(const Font* font, pc::FarPtr destination, std::uint8_t ch,
                       std::uint8_t colour, std::int16_t stride) {
  return draw_glyph(font, destination, kUnbounded, 0, ch, colour, stride);
}

// Draws a zero-terminated string left to right; each glyph starts W pixels
// after the one before. No line breaks and no clipping.
void draw_string(const Font* font, pc::FarPtr destination, const char* text, std::uint8_t colour,
                 std::int16_t stride) {
  for (const char* p = text; *p; ++p)
    destination =
        destination + draw_char(font, destination, static_cast<std::uint8_t>(*p), colour, stride);
}

std::int16_t draw_char_within(const Font* font, pc::FarPtr buffer, std::int32_t bytes,
                              std::int32_t at, std::uint8_t ch, std::uint8_t colour,
                              std::int16_t stride) {
  return draw_glyph(font, buffer, bytes, at, ch, colour, stride);
}

void draw_string_within(const Font* font, pc::FarPtr buffer, std::int32_t bytes, std::int32_t at,
                        const char* text, std::uint8_t colour, std::int16_t stride) {
  for (const char* p = text; *p; ++p)
    at += draw_glyph(font, buffer, bytes, at, static_cast<std::uint8_t>(*p), colour, stride);
}

std::string font_problem(const Font* font, int rows, std::string_view text) {
  const int height = glyph_height(font);
  char line[96];
  if (height <= 0) {
    std::snprintf(line, sizeof line, "glyph height %d, no glyph can be drawn", height);
    return line;
  }
  if (height > rows) {
    std::snprintf(line, sizeof line, "glyph height %d is taller than the %d rows of a line", height,
                  rows);
    return line;
  }
  for (const char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    if (static_cast<std::int8_t>(ch) >= kFirstCode && record_of(font, ch) < 0) {
      std::snprintf(line, sizeof line, "%u bytes hold no record for code %d ('%c')",
                    static_cast<unsigned>(pc::farsize(font)), ch, c);
      return line;
    }
  }
  return {};
}

void warn_font_problem(const Font* font, const char* file, int rows, std::string_view text) {
  const std::string problem = font_problem(font, rows, text);
  if (!problem.empty()) pc::warn("%s: %s", file, problem.c_str());
}
