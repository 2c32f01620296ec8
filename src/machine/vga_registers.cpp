// The VGA's register groups.
//
// Port map:
//   3C0h  attribute controller: index and data on alternate writes
//   3C4h  sequencer index      3C5h  sequencer data
//           02h map mask (planes a CPU write reaches)
//           04h memory mode (bit 3 chain-4)
//   3C7h..3C9h  DAC (vga_dac.cpp)
//   3CEh  graphics index       3CFh  graphics data (04h read map select)
//   3D4h  CRTC index           3D5h  CRTC data
//           09h maximum scan line (bits 4..0 lines a row - 1, bit 7 doubling)
//           0Ch, 0Dh display start high, low (latched at vertical retrace)
//           13h offset, 14h underline location, 17h mode control
//   3DAh  input status 1 (bit 3 vertical retrace, bit 0 display disabled);
//         reading it also resets the attribute index/data flip-flop
#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc {

namespace vga {
Registers regs;

void update_memory_mode() {
  detail::g_chain4 = (regs.sequencer[4] & 0x08) != 0;
  detail::g_map_mask = regs.sequencer[2] & 0x0F;
  detail::g_read_map = regs.graphics[4] & 0x03;
}
}  // namespace vga

namespace detail {

using vga::regs;

bool vga_owns_port(std::uint16_t port) {
  return port >= 0x3C0 && port <= 0x3DF;
}

void vga_out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!regs.attribute_flip)
        regs.attribute_index = value & 0x1F;
      else
        regs.attribute[regs.attribute_index] = value;
      regs.attribute_flip = !regs.attribute_flip;
      break;
    case 0x3C4:
      regs.sequencer_index = value & 0x07;
      break;
    case 0x3C5:
      regs.sequencer[regs.sequencer_index] = value;
      vga::update_memory_mode();
      break;
    case 0x3CE:
      regs.graphics_index = value & 0x0F;
      break;
    case 0x3CF:
      regs.graphics[regs.graphics_index] = value;
      vga::update_memory_mode();
      break;
    case 0x3D4:
      regs.crtc_index = value & 0x1F;
      break;
    case 0x3D5:
      regs.crtc[regs.crtc_index] = value;
      break;
    case 0x3C6:
    case 0x3C7:
    case 0x3C8:
    case 0x3C9:
      vga::dac_out(port, value);
      break;
    default:
      break;
  }
}

std::uint8_t vga_in(std::uint16_t port) {
  switch (port) {
    case 0x3C4:
      return regs.sequencer_index;
    case 0x3C5:
      return regs.sequencer[regs.sequencer_index];
    case 0x3CE:
      return regs.graphics_index;
    case 0x3CF:
      return regs.graphics[regs.graphics_index];
    case 0x3D4:
      return regs.crtc_index;
    case 0x3D5:
      return regs.crtc[regs.crtc_index];
    case 0x3C6:
    case 0x3C7:
    case 0x3C8:
    case 0x3C9:
      return vga::dac_in(port);
    case 0x3DA:
      regs.attribute_flip = false;
      return vga_status();
    default:
      return 0xFF;
  }
}

}  // namespace detail

std::uint8_t crtc_register(std::uint8_t index) {
  return vga::regs.crtc[index & 0x1F];
}
std::uint8_t sequencer_register(std::uint8_t index) {
  return vga::regs.sequencer[index & 0x07];
}

}  // namespace pc
