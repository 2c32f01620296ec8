// draw_char and draw_string over any font block from the far heap: every read
// stays inside the font's bytes, every glyph stays inside its box of H rows
// and 24 columns, only the colour is written, and the same glyphs come out
// whatever the row stride.
#include <cstring>

#include "fuzz_support.h"
#include "machine/pc.h"
#include "platform/font.h"

namespace {

constexpr std::uint8_t kColour = 0xA5;
constexpr int kBoxColumns = 24;
constexpr int kTallestGlyph = 127;  // H is a signed byte
constexpr std::uint32_t kCanvasBytes = 64000;

// Where draw_char puts its glyphs: row 4, column 100 of a 320-wide canvas
// and row 4, column 50 of a 128-wide one.
constexpr int kTop = 4;
constexpr int kWideLeft = 100;
constexpr int kNarrowLeft = 50;

// draw_string moves by W (-128..127) a character; starting far enough in,
// eight characters cannot leave the canvas whatever the font says.
constexpr int kStringStart = 2000;
const char* const kStrings[] = {
    "Cobalt!",
    " AZaz09",
    "\x01\x1f\x7f\x80\xff\x20",  // codes below 32 and above 127
    "",
};

std::uint8_t* canvas() {
  auto* p = static_cast<std::uint8_t*>(pc::farmalloc(kCanvasBytes));
  if (!p) fuzz::fail("the far heap refused a canvas");
  return p;
}

const std::uint8_t kZeros[kCanvasBytes] = {};

bool untouched(const std::uint8_t* p, std::size_t n) {
  return std::memcmp(p, kZeros, n) == 0;
}

// Every pixel outside the glyph box is untouched and every pixel inside is
// either untouched or the colour.
void check_box(const std::uint8_t* c, int stride, int left, int height) {
  const auto at = [&](int row, int column) {
    return static_cast<std::size_t>(row * stride + column);
  };
  bool inside_only = untouched(c, at(kTop, 0));
  for (int r = kTop; r < kTop + height; ++r) {
    inside_only = inside_only && untouched(c + at(r, 0), static_cast<std::size_t>(left)) &&
                  untouched(c + at(r, left + kBoxColumns),
                            static_cast<std::size_t>(stride - left - kBoxColumns));
    for (int x = left; x < left + kBoxColumns; ++x)
      FUZZ_CHECK(c[at(r, x)] == 0 || c[at(r, x)] == kColour,
                 "a glyph wrote something other than its colour");
  }
  const std::size_t below = at(kTop + height, 0);
  inside_only = inside_only && untouched(c + below, kCanvasBytes - below);
  FUZZ_CHECK(inside_only, "a glyph wrote outside its H rows and 24 columns");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kCanvasBytes) return 0;  // no far block holds such a font
  fuzz::power_on();
  auto* font = static_cast<Font*>(pc::farmalloc(static_cast<std::uint32_t>(size)));
  if (!font) fuzz::fail("the far heap refused the font");
  std::memcpy(font, data, size);

  std::uint8_t* wide = canvas();
  std::uint8_t* narrow = canvas();
  for (int code = 0; code < 256; ++code) {
    const auto ch = static_cast<std::uint8_t>(code);
    const std::int16_t w_wide =
        draw_char(font, pc::FarPtr(wide) + kTop * 320 + kWideLeft, ch, kColour, 320);
    const std::int16_t w_narrow =
        draw_char(font, pc::FarPtr(narrow) + kTop * 128 + kNarrowLeft, ch, kColour, 128);
    FUZZ_CHECK(w_wide == w_narrow, "a glyph's advance depends on the stride");
  }
  const int height = static_cast<std::int8_t>(font[0]) > 0 ? font[0] : 0;
  static_assert(kTop + kTallestGlyph < kCanvasBytes / 320);
  check_box(wide, 320, kWideLeft, height);
  check_box(narrow, 128, kNarrowLeft, height);
  for (int r = 0; r < height; ++r)
    FUZZ_CHECK(std::memcmp(wide + (kTop + r) * 320 + kWideLeft,
                           narrow + (kTop + r) * 128 + kNarrowLeft, kBoxColumns) == 0,
               "the same glyphs differ between strides 320 and 128");

  for (const char* text : kStrings)
    draw_string(font, pc::FarPtr(wide) + kStringStart, text, 7, 320);
  // Drawing only reads the font.
  FUZZ_CHECK(std::memcmp(font, data, size) == 0, "drawing changed the font");

  pc::farfree(narrow);
  pc::farfree(wide);
  pc::farfree(font);
  return 0;
}
