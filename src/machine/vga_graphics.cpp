// The VGA's graphics controller.
//
// Port map:
//   3CEh  index (bits 3..0)
//   3CFh  data:
//           00h set/reset, 01h enable set/reset, 02h colour compare
//           03h data rotate
//           04h read map select (bits 1..0: the plane a CPU read comes from)
//           05h graphics mode, 06h miscellaneous, 07h colour don't care, 08h bit mask
// Only the read map select acts on memory here; the write modes' logic is
// not modelled (the demo writes in mode 0 with all bits, as the BIOS sets it).
// The display reads the graphics mode's 256-colour shift (bit 6).
#include <iterator>

#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc::vga {

namespace {
enum Port : std::uint16_t { kIndex = 0x3CE, kData = 0x3CF };
constexpr std::uint8_t kGraphicsMode = 0x05;
// The data registers in index order.
constexpr std::uint8_t Graphics::*kRegisters[] = {
    &Graphics::set_reset,     &Graphics::enable_set_reset, &Graphics::colour_compare,
    &Graphics::data_rotate,   &Graphics::read_map_select,  &Graphics::graphics_mode,
    &Graphics::miscellaneous, &Graphics::colour_dont_care, &Graphics::bit_mask,
};
}  // namespace

std::uint8_t* graphics_register(std::uint8_t index) {
  if (index >= std::size(kRegisters)) return nullptr;
  return &(regs.graphics.*kRegisters[index]);
}

void graphics_out(std::uint16_t port, std::uint8_t value) {
  if (port == kIndex) {
    regs.graphics.index = value & 0x0F;
  } else if (port == kData) {
    // The graphics mode acts from the next line the beam draws.
    if (regs.graphics.index == kGraphicsMode) detail::display_will_change();
    if (std::uint8_t* r = graphics_register(regs.graphics.index)) *r = value;
    update_memory_mode();
  }
}

std::uint8_t graphics_in(std::uint16_t port) {
  if (port == kIndex) return regs.graphics.index;
  const std::uint8_t* r = graphics_register(regs.graphics.index);
  return r ? *r : 0xFF;
}

}  // namespace pc::vga
