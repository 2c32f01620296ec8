// The VGA's attribute controller.
//
// Port map:
//   3C0h  index (bits 4..0) and data on alternate writes; reading input
//         status 1 (3DAh) makes the next write an index again
//   3C1h  data read at the index
//           00h..0Fh palette: colour 0..15 to a DAC register (bits 5..0)
//           10h mode control, 11h overscan colour, 12h colour plane enable
//           13h horizontal pel panning, 14h colour select
#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc::vga {

namespace {
enum Port : std::uint16_t { kIndexData = 0x3C0, kDataRead = 0x3C1 };
}  // namespace

std::uint8_t* attribute_register(std::uint8_t index) {
  Attribute& a = regs.attribute;
  if (index < 0x10) return &a.palette[index];
  switch (index) {
    case 0x10:
      return &a.mode_control;
    case 0x11:
      return &a.overscan_colour;
    case 0x12:
      return &a.colour_plane_enable;
    case 0x13:
      return &a.horizontal_pel_panning;
    case 0x14:
      return &a.colour_select;
    default:
      return nullptr;
  }
}

void attribute_out(std::uint16_t port, std::uint8_t value) {
  if (port != kIndexData) return;
  Attribute& a = regs.attribute;
  if (!a.flip) {
    a.index = value & 0x1F;
  } else if (std::uint8_t* r = attribute_register(a.index)) {
    detail::display_will_change();  // the palette maps the colours of rows not yet read
    *r = value;
  }
  a.flip = !a.flip;
}

std::uint8_t attribute_in(std::uint16_t port) {
  if (port == kIndexData) return regs.attribute.index;
  if (port != kDataRead) return 0xFF;
  const std::uint8_t* r = attribute_register(regs.attribute.index);
  return r ? *r : 0xFF;
}

}  // namespace pc::vga
