// The BIOS video service, int 10h function 00h: sets a mode's registers,
// clears video memory and loads the mode's default DAC and attribute palette.
#include <cstring>

#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc {

namespace detail {

void vga_bios_set_mode(std::uint8_t mode) {
  using vga::regs;
  regs = vga::Registers{};
  regs.mode = mode;
  std::memset(g_vram, 0, sizeof g_vram);
  regs.sequencer[0x02] = 0x0F;
  regs.crtc[0x13] = mode == 0x0D ? 0x14 : 0x28;
  switch (mode) {
    case 0x13:
      regs.sequencer[0x04] = 0x0E;  // chain-4, odd/even off, extended memory
      regs.crtc[0x09] = 0x41;       // two scan lines a row: 200 rows
      regs.crtc[0x14] = 0x40;       // doubleword addressing
      regs.crtc[0x17] = 0xA3;
      break;
    case 0x0D:
      regs.sequencer[0x04] = 0x06;
      regs.crtc[0x09] = 0xC0;  // double scan: 200 rows
      regs.crtc[0x14] = 0x00;
      regs.crtc[0x17] = 0xE3;
      break;
    default:
      regs.sequencer[0x02] = 0x03;
      regs.sequencer[0x04] = 0x02;
      regs.crtc[0x09] = 0x4F;
      regs.crtc[0x14] = 0x1F;
      regs.crtc[0x17] = 0xA3;
      break;
  }
  // Attribute palette: identity in mode 13h; in 0Dh colours 8..15 show DAC
  // registers 10h..17h; text mode the CGA colours of the EGA table.
  for (int i = 0; i < 16; ++i) {
    if (mode == 0x13)
      regs.attribute[i] = static_cast<std::uint8_t>(i);
    else if (mode == 0x0D)
      regs.attribute[i] = static_cast<std::uint8_t>(i < 8 ? i : i + 8);
    else
      regs.attribute[i] = static_cast<std::uint8_t>(i == 6 ? 0x14 : i < 8 ? i : i + 0x30);
  }
  vga::dac_load_defaults(mode);
  vga::update_memory_mode();
}

void vga_power_on() {
  vga_bios_set_mode(0x03);
}

}  // namespace detail

void bios_set_mode(std::uint8_t mode) {
  if (mode != 0x03 && mode != 0x0D && mode != 0x13) mode = 0x03;
  detail::vga_bios_set_mode(mode);
  log_event("mode", {{"mode", static_cast<int>(mode)}});
  spend(cost::kBiosModeSet);
}

std::uint8_t bios_video_mode() {
  return vga::regs.mode;
}

}  // namespace pc
