// The bitmap font: glyph bits, advances, the shared column, unknown codes.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/control.h"
#include "machine/pc.h"
#include "platform/vga.h"
#include "recording_host.h"

namespace {

// A font of height 2 with records for codes 32..35, on the far heap like one
// read by load_file:
//   ' ' W 3, no bits      '!' W 5, columns 0 and 5 in row 0, column 2 in row 1
//   '"' W 30, every bit   '#' W 0, column 0 in both rows
std::uint8_t* make_font() {
  const std::vector<std::uint8_t> bytes = {
      2,                                       // H
      3,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ' '
      5,  0x84, 0x00, 0x00, 0x20, 0x00, 0x00,  // '!'
      30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // '"'
      0,  0x80, 0x00, 0x00, 0x80, 0x00, 0x00,  // '#'
  };
  auto* font = static_cast<std::uint8_t*>(pc::farmalloc(static_cast<std::uint32_t>(bytes.size())));
  std::copy(bytes.begin(), bytes.end(), font);
  return font;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::power_on(&host);
    font = make_font();
  }
  void TearDown() override { pc::farfree(font); }
  // The columns of one row that hold the colour, as a string of '#' and '.'.
  static std::string row(const std::vector<std::uint8_t>& b, int stride, int y, int from, int n,
                         std::uint8_t colour) {
    std::string s;
    for (int x = from; x < from + n; ++x)
      s += b[static_cast<std::size_t>(y * stride + x)] == colour ? '#' : '.';
    return s;
  }
  RecordingHost host;
  std::uint8_t* font = nullptr;
};

TEST_F(FontTest, GlyphCoversColumnsZeroToWidth) {
  std::vector<std::uint8_t> b(320 * 4, 9);
  EXPECT_EQ(draw_char(font, b.data() + 320 + 10, '!', 200, 320), 5);
  EXPECT_EQ(row(b, 320, 1, 10, 8, 200), "#....#..");
  EXPECT_EQ(row(b, 320, 2, 10, 8, 200), "..#.....");
  // Only set bits change the destination.
  EXPECT_EQ(std::count(b.begin(), b.end(), 200), 3);
  EXPECT_EQ(std::count(b.begin(), b.end(), 9), 320 * 4 - 3);

  // A blank glyph draws nothing and still advances; W = 0 still draws column 0.
  EXPECT_EQ(draw_char(font, b.data(), ' ', 1, 320), 3);
  EXPECT_EQ(draw_char(font, b.data() + 100, '#', 1, 320), 0);
  EXPECT_EQ(std::count(b.begin(), b.end(), 1), 2);

  // Columns 24 and up are passed over, the advance stays W.
  std::vector<std::uint8_t> wide(320 * 2, 0);
  EXPECT_EQ(draw_char(font, wide.data(), '"', 5, 320), 30);
  EXPECT_EQ(row(wide, 320, 0, 0, 32, 5), std::string(24, '#') + std::string(8, '.'));
}

TEST_F(FontTest, StringSharesTheLastColumnWithTheNextGlyph) {
  std::vector<std::uint8_t> b(320 * 2, 0);
  draw_string(font, b.data() + 2, "!! !", 7, 320);
  // Glyphs at 2, 7, 12 (the space, W 3) and 15: each one's column 5 is the
  // next one's column 0.
  EXPECT_EQ(row(b, 320, 0, 0, 22, 7), "..#....#....#..#....#.");
  EXPECT_EQ(row(b, 320, 1, 0, 22, 7), "....#....#.......#....");

  std::vector<std::uint8_t> untouched(320 * 2, 0);
  draw_string(font, untouched.data(), "", 7, 320);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(320 * 2, 0));
}

TEST_F(FontTest, SameTextAtStride128And320) {
  std::vector<std::uint8_t> narrow(128 * 2, 0), wide(320 * 2, 0);
  draw_string(font, narrow.data() + 3, "!\"!", 255, 128);
  draw_string(font, wide.data() + 3, "!\"!", 255, 320);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(row(narrow, 128, y, 0, 128, 255), row(wide, 320, y, 0, 128, 255)) << y;
}

TEST_F(FontTest, CodesWithoutARecordDrawNothing) {
  std::vector<std::uint8_t> b(320 * 2, 0);
  // Below the space, past the last record, and the codes 80h..FFh, which are
  // negative as signed bytes.
  for (int code : {0, 10, 31, 36, 122, 0x80, 0xC1, 0xFF})
    EXPECT_EQ(draw_char(font, b.data(), static_cast<std::uint8_t>(code), 3, 320), 0) << code;
  draw_string(font, b.data(), "\x01!z\xE9!", 3, 320);  // only the two '!' draw, 5 apart
  EXPECT_EQ(row(b, 320, 0, 0, 12, 3), "#....#....#.");
  EXPECT_EQ(std::count(b.begin(), b.end(), 3), 5);
}

TEST_F(FontTest, DrawsIntoVideoMemory) {
  set_graphics_mode();
  draw_string(font, screen_memory + (90 * 320 + 40), "!!", 255, 320);
  EXPECT_EQ(pc::vmem_read8(90 * 320 + 40), 255);
  EXPECT_EQ(pc::vmem_read8(90 * 320 + 45), 255);
  EXPECT_EQ(pc::vmem_read8(90 * 320 + 50), 255);
  EXPECT_EQ(pc::vmem_read8(91 * 320 + 42), 255);
  EXPECT_EQ(pc::vmem_read8(90 * 320 + 41), 0);
}

}  // namespace

namespace {

// Fonts cut short or with wild heights and widths, read from the far heap:
// drawing stays inside the font's bytes (checked by the sanitizer build) and
// inside the glyph box of 24 x H pixels.
TEST_F(FontTest, TruncatedOrOddFontsStayInsideTheirBytes) {
  std::uint32_t state = 99;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) & 0xFFFF);
  };
  std::vector<std::uint8_t> b(320 * 130, 0);
  for (int round = 0; round < 500; ++round) {
    const auto size = static_cast<std::uint32_t>(1 + next() % 400);
    auto* odd = static_cast<std::uint8_t*>(pc::farmalloc(size));
    for (std::uint32_t i = 0; i < size; ++i) odd[i] = static_cast<std::uint8_t>(next());
    odd[0] = static_cast<std::uint8_t>(next() % 140 - 10);  // H from -10 to 129
    std::fill(b.begin(), b.end(), 0);
    const int height = static_cast<std::int8_t>(odd[0]);
    draw_char(odd, b.data(), static_cast<std::uint8_t>(next()), 1, 320);
    pc::farfree(odd);
    int outside = 0;
    for (int y = 0; y < 130; ++y)
      for (int x = 0; x < 320; ++x)
        if (b[static_cast<std::size_t>(y * 320 + x)] && (x >= 24 || y >= height)) ++outside;
    ASSERT_EQ(outside, 0) << "round " << round;
  }
}

}  // namespace

namespace {

// Into a bounded buffer a glyph keeps every pixel that falls inside it, in
// the same places as draw_char, and loses those before its start or past
// its end, also when the pen has run off either side.
TEST_F(FontTest, GlyphsIntoABoundedBufferLoseOnlyWhatFallsOutside) {
  struct Case {
    std::int32_t at;
    int drawn;  // of the three pixels of '!'
  };
  // The glyph's pixels lie at offsets 0, 5 and 322 from its corner.
  const Case cases[] = {{5, 3},   {330, 2}, {-322, 1}, {-323, 0}, {-700, 0},
                        {318, 2}, {635, 1}, {640, 0},  {20000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    std::vector<std::uint8_t> b(320 * 2 + 8, 0);
    EXPECT_EQ(draw_char_within(font, b.data(), 320 * 2, c.at, '!', 7, 320), 5);
    EXPECT_EQ(std::count(b.begin(), b.end(), 7), c.drawn);
    EXPECT_EQ(std::count(b.begin() + 640, b.end(), 7), 0);
  }
  std::vector<std::uint8_t> bounded(320 * 2, 0), free(320 * 2, 0);
  draw_string_within(font, bounded.data(), 640, 2, "!! !", 7, 320);
  draw_string(font, free.data() + 2, "!! !", 7, 320);
  EXPECT_EQ(bounded, free);
}

TEST_F(FontTest, StructuralFaultsAreNamed) {
  struct Case {
    std::uint8_t height;
    int rows;
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {2, 2, "!\"# ", ""},
      {2, 1, "!", "glyph height 2 is taller than the 1 rows of a line"},
      {0, 8, "!", "glyph height 0, no glyph can be drawn"},
      {0xF0, 8, "!", "glyph height -16, no glyph can be drawn"},
      {2, 8, "!$", "29 bytes hold no record for code 36 ('$')"},
      {2, 8, "\x01\xE9", ""},  // codes that have no record in any font
  };
  for (const Case& c : cases) {
    font[0] = c.height;
    EXPECT_EQ(font_problem(font, c.rows, c.text), c.problem) << int(c.height) << " " << c.text;
  }
}

}  // namespace
