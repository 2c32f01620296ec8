// The VGA's sequencer.
//
// Port map:
//   3C4h  index (bits 2..0)
//   3C5h  data:
//           00h reset, 01h clocking mode
//           02h map mask (bits 3..0: the planes a CPU write reaches)
//           03h character map select
//           04h memory mode (bit 3 chain-4, bit 2 odd/even off, bit 1 extended memory)
#include <iterator>

#include "machine/vga_state.h"

namespace pc::vga {

namespace {
enum Port : std::uint16_t { kIndex = 0x3C4, kData = 0x3C5 };
// The data registers in index order.
constexpr std::uint8_t Sequencer::*kRegisters[] = {
    &Sequencer::reset,         &Sequencer::clocking_mode, &Sequencer::map_mask,
    &Sequencer::character_map, &Sequencer::memory_mode,
};
}  // namespace

std::uint8_t* sequencer_register(std::uint8_t index) {
  if (index >= std::size(kRegisters)) return nullptr;
  return &(regs.sequencer.*kRegisters[index]);
}

void sequencer_out(std::uint16_t port, std::uint8_t value) {
  if (port == kIndex) {
    regs.sequencer.index = value & 0x07;
  } else if (port == kData) {
    if (std::uint8_t* r = sequencer_register(regs.sequencer.index)) *r = value;
    update_memory_mode();
  }
}

std::uint8_t sequencer_in(std::uint16_t port) {
  if (port == kIndex) return regs.sequencer.index;
  const std::uint8_t* r = sequencer_register(regs.sequencer.index);
  return r ? *r : 0xFF;
}

}  // namespace pc::vga
