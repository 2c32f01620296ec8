// What the program's work costs in virtual time, on one named machine.
//
// A machine is a table of costs chosen at power-on: the processor, its memory
// bus and the VGA card's bus together decide how long each operation takes.
// machines.cpp holds the tables, each figure derived there from that machine's
// published timings. The demo's code names the kind of work it does (a PCX
// byte, a star's projection); only the machine knows what it costs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pc {

// Virtual nanoseconds each, on one machine.
struct Costs {
  std::int64_t vga_port;        // an I/O port access to the VGA card (DAC, CRTC, status)
  std::int64_t board_port;      // an access to the timer or interrupt controller (ISA)
  std::int64_t gus_port;        // an access to the sound card's ports
  std::int64_t vram_write8;     // a single byte store in a drawing loop
  std::int64_t vram_write16;    // a word store fed by a table read
  std::int64_t vram_write32;    // a doubleword store
  std::int64_t vram_read8;      // a byte load from video memory
  std::int64_t vram_bulk_byte;  // rep movsd / rep stosd into video memory, a byte
  std::int64_t keyboard_test;   // int 16h keyboard status
  std::int64_t key_read;        // int 16h key read
  std::int64_t bios_mode_set;   // int 10h mode set, the whole call
  std::int64_t console_char;    // DOS console output, a character
  std::int64_t file_byte;       // DOS file read from the disk cache, a byte
  std::int64_t mem_copy_byte;   // rep movsd in main memory, a byte
  std::int64_t mem_fill_byte;   // rep stosd in main memory, a byte
  // Loops of the program in main memory, each step (see Work).
  std::int64_t pcx_byte;
  std::int64_t masked_byte;
  std::int64_t scaled_pixel;
  std::int64_t palette_component;
  std::int64_t sine_entry;
  std::int64_t table_entry;
  std::int64_t star_projection;
  std::int64_t plasma_node;
  std::int64_t glyph_cell;
};

// The kinds of work the program does in main memory, charged by cpu_work.
enum class Work : std::uint8_t {
  PcxByte,           // a byte of PCX run-length decoding into a far buffer
  MaskedByte,        // a byte of a copy with colour 0 transparent
  ScaledPixel,       // a destination pixel of a magnified copy
  PaletteComponent,  // a 6-bit component through a step of a palette loop
  SineEntry,         // an entry of a table made with the coprocessor (or a frame's sine)
  TableEntry,        // an entry of a small integer table
  StarProjection,    // a star projected onto the screen: two 32-bit divides
  PlasmaNode,        // a node of the plasma's midpoint subdivision, without its pixels
  GlyphCell,         // a cell of a glyph's bitmap tested (and its pixel set in main memory)
  FileByte,          // a byte read from the disk cache
  GusPort,           // an access to the sound card's ports
};

struct Machine {
  const char* name;   // as the command line takes it: "486dx2-66"
  const char* title;  // for people: "486DX2-66, local-bus VGA"
  Costs cost;
};

// The machines this PC can be, slowest first; one of them is the default.
std::span<const Machine> machines();
const Machine& default_machine();
// The machine called `name` (case does not matter), or null.
const Machine* find_machine(std::string_view name);
// The machine of the latest power-on.
const Machine& machine();

namespace detail {
extern Costs g_cost;  // the costs of the machine powered on
}  // namespace detail

// The cost of one step of `work` on the machine powered on.
std::int64_t work_cost(Work work);

}  // namespace pc
