// The BIOS video service, int 10h function 00h: sets a mode's registers,
// clears video memory and loads the mode's default DAC and attribute palette.
#include <cstring>

#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc {

namespace detail {

void vga_bios_set_mode(std::uint8_t mode) {
  using vga::regs;
  dac_will_change();
  regs = vga::Registers{};
  regs.mode = mode;
  std::memset(g_vram, 0, sizeof g_vram);
  vga::Sequencer& seq = regs.sequencer;
  vga::Crtc& crtc = regs.crtc;
  seq.map_mask = 0x0F;
  crtc.offset = mode == 0x0D ? 0x14 : 0x28;
  switch (mode) {
    case 0x13:
      seq.memory_mode = 0x0E;          // chain-4, odd/even off, extended memory
      crtc.maximum_scan_line = 0x41;   // two scan lines a row: 200 rows
      crtc.underline_location = 0x40;  // doubleword addressing
      crtc.mode_control = 0xA3;
      break;
    case 0x0D:
      seq.memory_mode = 0x06;
      crtc.maximum_scan_line = 0xC0;  // double scan: 200 rows
      crtc.underline_location = 0x00;
      crtc.mode_control = 0xE3;
      break;
    default:
      seq.map_mask = 0x03;
      seq.memory_mode = 0x02;
      crtc.maximum_scan_line = 0x4F;
      crtc.cursor_start = 0x0D;  // the underline cursor, lines 13 and 14 of 16
      crtc.cursor_end = 0x0E;
      crtc.underline_location = 0x1F;
      crtc.mode_control = 0xA3;
      break;
  }
  // Attribute mode control: graphics with 256 colours (13h), graphics (0Dh),
  // text with blinking and line graphics (03h).
  regs.attribute.mode_control = mode == 0x13 ? 0x41 : mode == 0x0D ? 0x01 : 0x0C;
  // Graphics controller mode: the 256-colour shift (13h), planar (0Dh),
  // odd/even (03h); miscellaneous: graphics at A000h, or text at B800h.
  regs.graphics.graphics_mode = mode == 0x13 ? 0x40 : mode == 0x0D ? 0x00 : 0x10;
  regs.graphics.miscellaneous = mode == 0x03 ? 0x0E : 0x05;
  // Attribute palette: identity in mode 13h; in 0Dh colours 8..15 show DAC
  // registers 10h..17h; text mode the CGA colours of the EGA table.
  for (int i = 0; i < 16; ++i) {
    std::uint8_t& entry = regs.attribute.palette[i];
    if (mode == 0x13)
      entry = static_cast<std::uint8_t>(i);
    else if (mode == 0x0D)
      entry = static_cast<std::uint8_t>(i < 8 ? i : i + 8);
    else
      entry = static_cast<std::uint8_t>(i == 6 ? 0x14 : i < 8 ? i : i + 0x30);
  }
  vga::dac_load_defaults(mode);
  vga::update_memory_mode();
  if (mode == 0x03) text_mode_set();
}

void vga_power_on() {
  vga_scanout_power_on();
  vga_bios_set_mode(0x03);
}

}  // namespace detail

void bios_set_mode(std::uint8_t mode) {
  if (mode != 0x03 && mode != 0x0D && mode != 0x13) mode = 0x03;
  detail::vga_bios_set_mode(mode);
  log_event("mode", {{"mode", static_cast<int>(mode)}});
  // The BIOS runs with interrupts enabled: a timer tick during the call
  // comes at its own time.
  detail::charge(1, detail::g_cost.bios_mode_set);
}

std::uint8_t bios_video_mode() {
  return vga::regs.mode;
}

}  // namespace pc
