// The VGA's port decoder: each port to its register group.
//
// Port map:
//   3C0h, 3C1h   attribute controller            (vga_attribute.cpp)
//   3C4h, 3C5h   sequencer                       (vga_sequencer.cpp)
//   3C6h..3C9h   DAC                             (vga_dac.cpp)
//   3CEh, 3CFh   graphics controller             (vga_graphics.cpp)
//   3D4h, 3D5h   CRT controller                  (vga_crtc.cpp)
//   3DAh         input status 1 (read): bit 3 vertical retrace, bit 0 display
//                disabled; reading it also resets the attribute flip-flop
// Nothing else in 3C0h..3DFh answers: writes are lost, reads give FFh.
#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc {

namespace vga {
Registers regs;

void update_memory_mode() {
  detail::g_chain4 = (regs.sequencer.memory_mode & kChain4) != 0;
  detail::g_map_mask = regs.sequencer.map_mask & 0x0F;
  detail::g_read_map = regs.graphics.read_map_select & 0x03;
}
}  // namespace vga

namespace detail {

namespace {
enum Port : std::uint16_t {
  kAttribute = 0x3C0,
  kAttributeRead = 0x3C1,
  kSequencerIndex = 0x3C4,
  kSequencerData = 0x3C5,
  kPelMask = 0x3C6,
  kDacData = 0x3C9,
  kGraphicsIndex = 0x3CE,
  kGraphicsData = 0x3CF,
  kCrtcIndex = 0x3D4,
  kCrtcData = 0x3D5,
  kInputStatus1 = 0x3DA,
};
}  // namespace

void vga_out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kAttribute:
      vga::attribute_out(port, value);
      break;
    case kSequencerIndex:
    case kSequencerData:
      vga::sequencer_out(port, value);
      break;
    case kGraphicsIndex:
    case kGraphicsData:
      vga::graphics_out(port, value);
      break;
    case kCrtcIndex:
    case kCrtcData:
      vga::crtc_out(port, value);
      break;
    default:
      if (port >= kPelMask && port <= kDacData) vga::dac_out(port, value);
      break;
  }
}

std::uint8_t vga_in(std::uint16_t port) {
  switch (port) {
    case kAttribute:
    case kAttributeRead:
      return vga::attribute_in(port);
    case kSequencerIndex:
    case kSequencerData:
      return vga::sequencer_in(port);
    case kGraphicsIndex:
    case kGraphicsData:
      return vga::graphics_in(port);
    case kCrtcIndex:
    case kCrtcData:
      return vga::crtc_in(port);
    case kInputStatus1:
      vga::regs.attribute.flip = false;
      return vga_status();
    default:
      if (port >= kPelMask && port <= kDacData) return vga::dac_in(port);
      return 0xFF;
  }
}

}  // namespace detail

std::uint8_t crtc_register(std::uint8_t index) {
  const std::uint8_t* r = vga::crtc_register(index & 0x1F);
  return r ? *r : 0xFF;
}
std::uint8_t sequencer_register(std::uint8_t index) {
  const std::uint8_t* r = vga::sequencer_register(index & 0x07);
  return r ? *r : 0xFF;
}

}  // namespace pc
