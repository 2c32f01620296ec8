// The VGA's register groups as named fields, shared by its files: the
// sequencer (vga_sequencer.cpp), the CRT controller (vga_crtc.cpp), the
// graphics controller (vga_graphics.cpp), the attribute controller
// (vga_attribute.cpp) and the DAC (vga_dac.cpp). vga_ports.cpp decodes the
// ports to them.
#pragma once

#include <cstdint>

namespace pc::vga {

// Sequencer, index at 3C4h, data at 3C5h.
struct Sequencer {
  std::uint8_t index = 0;          // 0..7
  std::uint8_t reset = 0;          // 00h
  std::uint8_t clocking_mode = 0;  // 01h
  std::uint8_t map_mask = 0;       // 02h: bits 3..0 the planes a CPU write reaches
  std::uint8_t character_map = 0;  // 03h
  std::uint8_t memory_mode = 0;    // 04h: bit 3 chain-4, bit 2 odd/even off
};
constexpr std::uint8_t kChain4 = 0x08;

// CRT controller, index at 3D4h, data at 3D5h.
struct Crtc {
  std::uint8_t index = 0;                      // 0..1Fh
  std::uint8_t horizontal_total = 0;           // 00h
  std::uint8_t horizontal_display_end = 0;     // 01h
  std::uint8_t start_horizontal_blanking = 0;  // 02h
  std::uint8_t end_horizontal_blanking = 0;    // 03h
  std::uint8_t start_horizontal_retrace = 0;   // 04h
  std::uint8_t end_horizontal_retrace = 0;     // 05h
  std::uint8_t vertical_total = 0;             // 06h
  std::uint8_t overflow = 0;                   // 07h
  std::uint8_t preset_row_scan = 0;            // 08h
  std::uint8_t maximum_scan_line = 0;          // 09h: bits 4..0 lines a row - 1, bit 7 doubling
  std::uint8_t cursor_start = 0;               // 0Ah: bits 4..0 first line, bit 5 cursor off
  std::uint8_t cursor_end = 0;                 // 0Bh: bits 4..0 last line
  std::uint8_t start_address_high = 0;         // 0Ch
  std::uint8_t start_address_low = 0;          // 0Dh
  std::uint8_t cursor_location_high = 0;       // 0Eh
  std::uint8_t cursor_location_low = 0;        // 0Fh
  std::uint8_t vertical_retrace_start = 0;     // 10h
  std::uint8_t vertical_retrace_end = 0;       // 11h
  std::uint8_t vertical_display_end = 0;       // 12h
  std::uint8_t offset = 0;                     // 13h: words (or doublewords) a row
  std::uint8_t underline_location = 0;         // 14h: bit 6 doubleword addressing
  std::uint8_t start_vertical_blanking = 0;    // 15h
  std::uint8_t end_vertical_blanking = 0;      // 16h
  std::uint8_t mode_control = 0;               // 17h
  std::uint8_t line_compare = 0;               // 18h
};
constexpr std::uint8_t kDoubleScan = 0x80;    // maximum scan line bit 7
constexpr std::uint8_t kRowLinesMask = 0x1F;  // maximum scan line bits 4..0
constexpr std::uint8_t kCursorOff = 0x20;     // cursor start bit 5

// Graphics controller, index at 3CEh, data at 3CFh.
struct Graphics {
  std::uint8_t index = 0;             // 0..0Fh
  std::uint8_t set_reset = 0;         // 00h
  std::uint8_t enable_set_reset = 0;  // 01h
  std::uint8_t colour_compare = 0;    // 02h
  std::uint8_t data_rotate = 0;       // 03h
  std::uint8_t read_map_select = 0;   // 04h: bits 1..0 the plane a CPU read comes from
  std::uint8_t graphics_mode = 0;     // 05h: bit 6 256-colour shift, bit 4 odd/even
  std::uint8_t miscellaneous = 0;     // 06h
  std::uint8_t colour_dont_care = 0;  // 07h
  std::uint8_t bit_mask = 0;          // 08h
};

// Attribute controller at 3C0h: index and data on alternate writes; data
// read at 3C1h.
struct Attribute {
  bool flip = false;                        // false: the next 3C0h write is an index
  std::uint8_t index = 0;                   // 0..1Fh
  std::uint8_t palette[16] = {};            // 00h..0Fh: colour 0..15 to a DAC register
  std::uint8_t mode_control = 0;            // 10h: bit 0 graphics, bit 6 8-bit colour
  std::uint8_t overscan_colour = 0;         // 11h
  std::uint8_t colour_plane_enable = 0;     // 12h
  std::uint8_t horizontal_pel_panning = 0;  // 13h
  std::uint8_t colour_select = 0;           // 14h
};

struct Registers {
  Sequencer sequencer;
  Crtc crtc;
  Graphics graphics;
  Attribute attribute;
  std::uint8_t mode = 0x03;  // BIOS mode last set
};
extern Registers regs;

// Each group's data register at an index, or null where the group has none
// (writes there are lost, reads give FFh).
std::uint8_t* sequencer_register(std::uint8_t index);
std::uint8_t* crtc_register(std::uint8_t index);
std::uint8_t* graphics_register(std::uint8_t index);
std::uint8_t* attribute_register(std::uint8_t index);

void sequencer_out(std::uint16_t port, std::uint8_t value);
std::uint8_t sequencer_in(std::uint16_t port);
void crtc_out(std::uint16_t port, std::uint8_t value);
std::uint8_t crtc_in(std::uint16_t port);
void graphics_out(std::uint16_t port, std::uint8_t value);
std::uint8_t graphics_in(std::uint16_t port);
void attribute_out(std::uint16_t port, std::uint8_t value);
std::uint8_t attribute_in(std::uint16_t port);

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

// The display start address as the CRTC holds it (not yet latched).
inline std::uint16_t crtc_start_address() {
  return static_cast<std::uint16_t>(regs.crtc.start_address_high << 8 |
                                    regs.crtc.start_address_low);
}

}  // namespace pc::vga
