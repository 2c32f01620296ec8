// Text mode 03h: 80 x 25 cells in video memory from B800h:0000, the character
// in plane 0 and its attribute in plane 1, both at plane offset 2 x cell (the
// VGA's odd/even addressing), shown as 9 x 16 dots a cell at 720 x 400.
//
// The BIOS teletype output (int 10h, AH = 0Eh) puts DOS's console output
// there: a character at the cursor, which moves on and wraps at the end of
// a line; carriage return, line feed (the screen scrolls up at the bottom),
// backspace; and the CRTC's cursor location follows it.
//
// An attribute gives the foreground colour in bits 3..0 and the background
// in bits 6..4; with blinking enabled (attribute mode control bit 3, as the
// BIOS sets it) bit 7 makes the character blink. The blink and the cursor's
// follow the frame count: the cursor is on for 8 frames and off for 8, a
// blinking character for 16 and 16. Characters C0h..DFh extend into the 9th
// column (line graphics, mode control bit 2); the others leave it background.
#include <cstring>

#include "machine/internal.h"
#include "machine/vga_font.h"
#include "machine/vga_state.h"

namespace pc::detail {

namespace {

using vga::regs;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCellWidth = 9;
constexpr std::uint8_t kNormal = 0x07;  // light grey on black
constexpr std::uint8_t kBlinkEnable = 0x08;
constexpr std::uint8_t kLineGraphics = 0x04;

int cursor_row = 0;
int cursor_column = 0;

std::uint8_t& character(int cell) {
  return g_vram[4u * (2u * static_cast<unsigned>(cell) & 0xFFFF)];
}
std::uint8_t& attribute(int cell) {
  return g_vram[4u * (2u * static_cast<unsigned>(cell) & 0xFFFF) + 1];
}

void move_cursor(int row, int column) {
  cursor_row = row;
  cursor_column = column;
  auto at = static_cast<unsigned>(row * kColumns + column);
  regs.crtc.cursor_location_high = static_cast<std::uint8_t>(at >> 8);
  regs.crtc.cursor_location_low = static_cast<std::uint8_t>(at & 0xFF);
}

void scroll_up() {
  for (int cell = 0; cell < (kRows - 1) * kColumns; ++cell) {
    character(cell) = character(cell + kColumns);
    attribute(cell) = attribute(cell + kColumns);
  }
  for (int cell = (kRows - 1) * kColumns; cell < kRows * kColumns; ++cell) {
    character(cell) = ' ';
    attribute(cell) = kNormal;
  }
}

void line_feed() {
  if (cursor_row + 1 < kRows)
    move_cursor(cursor_row + 1, cursor_column);
  else
    scroll_up();
}

}  // namespace

void text_mode_set() {
  for (int cell = 0; cell < kRows * kColumns; ++cell) {
    character(cell) = ' ';
    attribute(cell) = kNormal;
  }
  move_cursor(0, 0);
}

void text_teletype(char c) {
  if (regs.mode != 0x03) return;  // the graphics modes' teletype is not shown
  display_will_change();
  switch (c) {
    case '\a':
      return;
    case '\b':
      if (cursor_column > 0) move_cursor(cursor_row, cursor_column - 1);
      return;
    case '\r':
      move_cursor(cursor_row, 0);
      return;
    case '\n':
      line_feed();
      return;
    default:
      break;
  }
  int cell = cursor_row * kColumns + cursor_column;
  character(cell) = static_cast<std::uint8_t>(c);
  if (cursor_column + 1 < kColumns) {
    move_cursor(cursor_row, cursor_column + 1);
  } else {
    move_cursor(cursor_row, 0);
    line_feed();
  }
}

int text_column() {
  return cursor_column;
}

void text_screen(std::vector<std::uint8_t>& out, std::uint16_t start, std::uint64_t frame) {
  out.resize(static_cast<std::size_t>(kTextWidth) * kTextHeight);
  const vga::Attribute& a = regs.attribute;
  const vga::Crtc& crtc = regs.crtc;
  bool blink_enabled = (a.mode_control & kBlinkEnable) != 0;
  bool blink_off = (frame / 16) % 2 == 1;
  bool cursor_on = !(crtc.cursor_start & vga::kCursorOff) && (frame / 8) % 2 == 0;
  int cursor_cell = ((crtc.cursor_location_high << 8 | crtc.cursor_location_low) - start) & 0xFFFF;
  int cursor_top = crtc.cursor_start & 0x1F, cursor_bottom = crtc.cursor_end & 0x1F;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      int cell = row * kColumns + column;
      std::uint8_t ch = character(start + cell);
      std::uint8_t attr = attribute(start + cell);
      std::uint8_t fg = a.palette[attr & 0x0F] & 0x3F;
      std::uint8_t bg = a.palette[(attr >> 4) & (blink_enabled ? 0x07 : 0x0F)] & 0x3F;
      if (blink_enabled && (attr & 0x80) && blink_off) fg = bg;
      const std::uint8_t* g = vga::glyph(ch);
      bool ninth = (a.mode_control & kLineGraphics) && ch >= 0xC0 && ch <= 0xDF;
      for (int line = 0; line < vga::kGlyphRows; ++line) {
        // Nine dots, the leftmost in bit 8.
        unsigned dots = static_cast<unsigned>(g[line] << 1) | (ninth ? g[line] & 1u : 0u);
        if (cursor_on && cell == cursor_cell && line >= cursor_top && line <= cursor_bottom)
          dots = 0x1FF;
        std::uint8_t* out_row = &out[static_cast<std::size_t>(
            (row * vga::kGlyphRows + line) * kTextWidth + column * kCellWidth)];
        for (int x = 0; x < kCellWidth; ++x) out_row[x] = (dots & (0x100u >> x)) ? fg : bg;
      }
    }
  }
}

}  // namespace pc::detail
