// The character generator's glyphs, taken from the console font compiled in
// (vga_font.cmake): a PSF font (version 1 or 2) with a Unicode table, of
// which each of the 256 characters of code page 437 takes the glyph that the
// table gives its Unicode character. A character the font lacks stays blank.
#include "machine/vga_font.h"

#include <cstddef>
#include <cstring>

namespace pc::vga {

extern const std::uint8_t kConsoleFont[];
extern const std::size_t kConsoleFontBytes;

namespace {

// Code page 437 as Unicode, the VGA's own character set: the graphic
// characters of 01h..1Fh and 7Fh included, 00h blank.
constexpr char16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

struct Table {
  std::uint8_t glyphs[256][kGlyphRows] = {};
};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t{p[3]} << 24;
}

// Gives glyph number `index` to every character of code page 437 that is
// `code_point` and has none yet.
void assign(Table& t, bool (&done)[256], const std::uint8_t* font, std::size_t glyph_bytes,
            std::size_t index, std::uint32_t code_point) {
  for (int c = 1; c < 256; ++c) {
    if (done[c] || kCp437[c] != code_point) continue;
    std::memcpy(t.glyphs[c], font + index * glyph_bytes, kGlyphRows);
    done[c] = true;
  }
}

// PSF 1: 4-byte header; 256 or 512 glyphs of `height` bytes; then per glyph
// 16-bit code points up to FFFFh, a sequence after FFFEh.
// PSF 2: 32-byte header; then per glyph UTF-8 characters up to FFh, a
// sequence after FEh. Only 8-dot wide glyphs of 16 rows serve.
Table read_font(const std::uint8_t* f, std::size_t size) {
  Table t;
  bool done[256] = {};
  std::size_t count = 0, glyph_bytes = 0, offset = 0;
  bool psf2 = size >= 32 && le32(f) == 0x864AB572u;
  if (size >= 4 && f[0] == 0x36 && f[1] == 0x04) {
    count = (f[2] & 0x01) ? 512 : 256;
    glyph_bytes = f[3];
    offset = 4;
  } else if (psf2 && le32(f + 24) == kGlyphRows && le32(f + 28) == 8) {
    offset = le32(f + 8);
    count = le32(f + 16);
    glyph_bytes = le32(f + 20);
  }
  if (glyph_bytes != kGlyphRows || offset > size || count > (size - offset) / glyph_bytes)
    return t;  // not a font that serves: every character blank
  const std::uint8_t* glyphs = f + offset;
  std::size_t p = offset + count * glyph_bytes;
  for (std::size_t g = 0; g < count && p < size; ++g) {
    bool sequence = false;
    if (!psf2) {
      for (; p + 1 < size; p += 2) {
        unsigned u = static_cast<unsigned>(f[p] | f[p + 1] << 8);
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) sequence = true;
        if (!sequence) assign(t, done, glyphs, glyph_bytes, g, u);
      }
      p += 2;
    } else {
      while (p < size && f[p] != 0xFF) {
        if (f[p] == 0xFE) sequence = true;
        std::uint32_t u = f[p];
        int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
        if (extra) u &= 0x3Fu >> extra;
        ++p;
        for (; extra > 0 && p < size; --extra, ++p) u = u << 6 | (f[p] & 0x3Fu);
        if (!sequence && u != 0xFE) assign(t, done, glyphs, glyph_bytes, g, u);
      }
      ++p;
    }
  }
  return t;
}

}  // namespace

const std::uint8_t* glyph(std::uint8_t code) {
  static const Table table = read_font(kConsoleFont, kConsoleFontBytes);
  return table.glyphs[code];
}

}  // namespace pc::vga
