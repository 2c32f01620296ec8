// The VGA's CRT controller.
//
// Port map:
//   3D4h  index (bits 4..0)
//   3D5h  data:
//           00h..08h horizontal and vertical timing (kept, the timing is fixed)
//           09h maximum scan line (bits 4..0 lines a row - 1, bit 7 doubling)
//           0Ah, 0Bh cursor start and end line (0Ah bit 5 cursor off)
//           0Ch, 0Dh display start high, low (latched at vertical retrace);
//           09h acts from the next line the beam draws
//           0Eh, 0Fh cursor location high, low
//           10h..12h vertical retrace and display end
//           13h offset, 14h underline location (bit 6 doubleword addressing)
//           15h, 16h vertical blanking, 17h mode control, 18h line compare
#include <iterator>

#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc::vga {

namespace {
enum Port : std::uint16_t { kIndex = 0x3D4, kData = 0x3D5 };
constexpr std::uint8_t kMaximumScanLine = 0x09;
constexpr std::uint8_t kCursorStart = 0x0A;
constexpr std::uint8_t kCursorEnd = 0x0B;
constexpr std::uint8_t kCursorLocationHigh = 0x0E;
constexpr std::uint8_t kCursorLocationLow = 0x0F;
// The data registers in index order.
constexpr std::uint8_t Crtc::*kRegisters[] = {
    &Crtc::horizontal_total,
    &Crtc::horizontal_display_end,
    &Crtc::start_horizontal_blanking,
    &Crtc::end_horizontal_blanking,
    &Crtc::start_horizontal_retrace,
    &Crtc::end_horizontal_retrace,
    &Crtc::vertical_total,
    &Crtc::overflow,
    &Crtc::preset_row_scan,
    &Crtc::maximum_scan_line,
    &Crtc::cursor_start,
    &Crtc::cursor_end,
    &Crtc::start_address_high,
    &Crtc::start_address_low,
    &Crtc::cursor_location_high,
    &Crtc::cursor_location_low,
    &Crtc::vertical_retrace_start,
    &Crtc::vertical_retrace_end,
    &Crtc::vertical_display_end,
    &Crtc::offset,
    &Crtc::underline_location,
    &Crtc::start_vertical_blanking,
    &Crtc::end_vertical_blanking,
    &Crtc::mode_control,
    &Crtc::line_compare,
};
}  // namespace

std::uint8_t* crtc_register(std::uint8_t index) {
  if (index >= std::size(kRegisters)) return nullptr;
  return &(regs.crtc.*kRegisters[index]);
}

void crtc_out(std::uint16_t port, std::uint8_t value) {
  if (port == kIndex) {
    regs.crtc.index = value & 0x1F;
  } else if (port == kData) {
    // The row height shapes the rows not yet drawn.
    if (regs.crtc.index == kMaximumScanLine) detail::display_will_change();
    // The cursor shapes the text screen, which is read with its first line.
    const std::uint8_t i = regs.crtc.index;
    if (i == kCursorStart || i == kCursorEnd || i == kCursorLocationHigh || i == kCursorLocationLow)
      detail::g_display_dirty = detail::kDirtyAll;
    if (std::uint8_t* r = crtc_register(regs.crtc.index)) *r = value;
  }
}

std::uint8_t crtc_in(std::uint16_t port) {
  if (port == kIndex) return regs.crtc.index;
  const std::uint8_t* r = crtc_register(regs.crtc.index);
  return r ? *r : 0xFF;
}

}  // namespace pc::vga
