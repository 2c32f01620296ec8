// The VGA's registers, shared by its files.
#pragma once

#include <cstdint>

namespace pc::vga {

struct Registers {
  std::uint8_t sequencer_index = 0;
  std::uint8_t sequencer[8] = {};
  std::uint8_t graphics_index = 0;
  std::uint8_t graphics[16] = {};
  std::uint8_t crtc_index = 0;
  std::uint8_t crtc[32] = {};
  bool attribute_flip = false;  // false: the next 3C0h write is an index
  std::uint8_t attribute_index = 0;
  std::uint8_t attribute[32] = {};
  std::uint16_t latched_start = 0;  // display start, latched at each retrace
  std::uint8_t mode = 0x03;         // BIOS mode last set
};
extern Registers regs;

// The DAC: 256 colours of 6-bit red, green, blue.
struct Dac {
  std::uint8_t colours[768] = {};
  std::uint8_t write_index = 0;
  std::uint8_t read_index = 0;
  int write_component = 0;  // 0 red, 1 green, 2 blue
  int read_component = 0;
  std::uint8_t pel_mask = 0xFF;
};
extern Dac dac;

void dac_out(std::uint16_t port, std::uint8_t value);
std::uint8_t dac_in(std::uint16_t port);
void dac_load_defaults(std::uint8_t mode);

// Re-derives the memory access shortcuts after a sequencer or graphics write.
void update_memory_mode();

}  // namespace pc::vga
