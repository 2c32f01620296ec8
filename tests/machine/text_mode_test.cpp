#include <gtest/gtest.h>

#include <string>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "machine/vga_font.h"
#include "recording_host.h"

namespace {

RecordingHost host;

class TextMode : public ::testing::Test {
 protected:
  void SetUp() override {
    host = RecordingHost{};
    host.keep_frames = true;
    pc::power_on(&host);  // text mode 03h
  }
  static const pc::Frame& next_frame() {
    std::uint64_t want = pc::frame_count() + 1;
    while (host.last_frame_number < want) pc::idle();
    return host.frames.back();
  }
  // The character and attribute of cell (row, column) in text memory.
  static char char_at(int row, int column) {
    return static_cast<char>(
        pc::vram_plane_byte(0, static_cast<std::uint16_t>(2 * (row * 80 + column))));
  }
  static std::uint8_t attribute_at(int row, int column) {
    return pc::vram_plane_byte(1, static_cast<std::uint16_t>(2 * (row * 80 + column)));
  }
  static std::string line(int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char_at(row, c);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static int cursor() { return pc::crtc_register(0x0E) << 8 | pc::crtc_register(0x0F); }
};

// The monitor's picture: the known glyph of the VGA font for "H" in light
// grey on black, dot for dot in its 9 x 16 cell; a line-drawing character
// carries its 8th column into the 9th, a letter leaves it black. The frame
// record's picture stays black, as in the records.
TEST_F(TextMode, TextMemoryScansOutToTheFontsGlyphs) {
  pc::con_write("H\xC4");
  const pc::Frame& f = next_frame();
  ASSERT_EQ(f.text.size(), std::size_t{pc::kTextWidth} * pc::kTextHeight);
  const std::uint8_t h_rows[16] = {0x00, 0x00, 0xC6, 0xC6, 0xC6, 0xC6, 0xFE, 0xC6,
                                   0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) {
      bool on = x < 8 && (h_rows[y] & (0x80 >> x));
      ASSERT_EQ(f.text[static_cast<std::size_t>(y * 720 + x)], on ? 7 : 0) << x << "," << y;
    }
    const std::uint8_t* g = pc::vga::glyph(0xC4);
    ASSERT_EQ(f.text[static_cast<std::size_t>(y * 720 + 9 + 8)], (g[y] & 1) ? 7 : 0) << y;
  }
  EXPECT_EQ(f.text[7 * 720 + 9 + 8], 7);  // the line runs on into the next cell
  // Colours are DAC registers of the text mode's palette: grey is DAC 7.
  EXPECT_EQ(f.dac[3 * 7], 0x2A);
  for (std::uint8_t p : f.pixels) ASSERT_EQ(p, 0);
}

// For a host while the program waits or after it ended: the screen as it
// stands, without a frame going by.
TEST_F(TextMode, DisplayNowReadsTheScreenAsItStands) {
  pc::con_write("H");
  pc::Frame t = pc::display_now(0);
  EXPECT_EQ(t.mode, 0x03);
  EXPECT_EQ(t.text[2 * 720], 7);       // the H's left stroke
  EXPECT_EQ(t.text[14 * 720 + 9], 7);  // the cursor, on in blink phase 0
  EXPECT_EQ(pc::display_now(8).text[14 * 720 + 9], 0);
  pc::bios_set_mode(0x13);
  pc::vmem_write8(321, 5);
  pc::Frame g = pc::display_now();
  EXPECT_TRUE(g.text.empty());
  EXPECT_EQ(g.pixels[321], 5);
}

// DOS's console output as the BIOS teletype puts it in text memory.
TEST_F(TextMode, ConsoleOutputMovesTheCursorAsDosDoes) {
  struct Case {
    const char* name;
    std::string text;
    std::string row0, row1;
    int cursor;
  };
  const Case cases[] = {
      {"plain", "Hello", "Hello", "", 5},
      {"line feed is CR LF", "ab\ncd", "ab", "cd", 82},
      {"carriage return", "abc\rX", "Xbc", "", 1},
      {"backspace moves left", "ab\bX", "aX", "", 2},
      {"tab to the next 8", "a\tb", "a       b", "", 9},
      {"bell shows nothing", "a\ab", "ab", "", 2},
      {"wrap at column 80", std::string(80, 'x') + "y", std::string(80, 'x'), "y", 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::bios_set_mode(0x03);
    pc::con_write(c.text);
    EXPECT_EQ(line(0), c.row0);
    EXPECT_EQ(line(1), c.row1);
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(attribute_at(0, 0), 0x07);
  }
}

TEST_F(TextMode, TheScreenScrollsUpAtTheBottom) {
  for (int i = 0; i < 26; ++i) pc::con_printf("line %d\n", i);
  EXPECT_EQ(line(0), "line 2");
  EXPECT_EQ(line(23), "line 25");
  EXPECT_EQ(line(24), "");
  EXPECT_EQ(cursor(), 24 * 80);
  EXPECT_EQ(attribute_at(24, 10), 0x07);
}

// The underline cursor (lines 13 and 14) blinks: on for 8 frames, off for 8.
TEST_F(TextMode, CursorBlinksAtTheCursorLocation) {
  pc::con_write("ab");  // cursor at cell 2
  int on = 0, off = 0;
  for (int i = 0; i < 32; ++i) {
    const pc::Frame& f = next_frame();
    bool lit = f.text[13 * 720 + 2 * 9] == 7 && f.text[14 * 720 + 2 * 9 + 8] == 7;
    EXPECT_EQ(f.text[12 * 720 + 2 * 9], 0);
    (lit ? on : off)++;
  }
  EXPECT_EQ(on, 16);
  EXPECT_EQ(off, 16);
}

// A text screen with nothing written since is the picture before again until
// its cursor's phase turns (every 8 frames); the cursor's registers alone,
// with nothing written to memory, move it from the next frame on.
TEST_F(TextMode, AStillScreenRepeatsUntilItsCursorTurnsAndShowsACursorMoved) {
  pc::con_write("ab");  // cursor at cell 2
  next_frame();
  for (int i = 0; i < 32; ++i) {
    next_frame();
    const std::uint64_t n = host.last_frame_number;
    EXPECT_EQ(pc::frame_repeats_picture(), n / 8 == (n - 1) / 8) << n;
  }
  pc::outpw(0x3D4, 0x0F | (5 << 8));
  const pc::Frame* f = &next_frame();
  while (host.last_frame_number / 8 % 2 != 0) f = &next_frame();  // the cursor's lit phase
  EXPECT_EQ(f->text[13 * 720 + 5 * 9], 7);
  EXPECT_EQ(f->text[13 * 720 + 2 * 9], 0);
}

// Outside text mode the console goes to standard output only; the graphics
// frame carries no text screen.
TEST_F(TextMode, GraphicsModesLeaveVideoMemoryAlone) {
  pc::bios_set_mode(0x13);
  pc::con_write("visible only on stdout\n");
  EXPECT_EQ(host.console, "visible only on stdout\n");
  for (int i = 0; i < 64; ++i) ASSERT_EQ(pc::vram_plane_byte(0, static_cast<std::uint16_t>(i)), 0);
  EXPECT_TRUE(next_frame().text.empty());
}

}  // namespace
