// The machines this PC can be, each a table of costs derived from its
// published timings. Each loop is counted in the clocks its instructions take
// on that processor, with the waits of its memory and of its video card's
// bus; other arithmetic is free.
//
// Sources, named where a figure comes from them:
//   [386]  Intel 80386 Programmer's Reference Manual (1986), clock counts;
//   [386SX] Intel 386 SX Microprocessor data sheet (1990): two clocks a bus
//          cycle, a 16-bit data bus;
//   [387SX] Intel 387 SX Math Coprocessor data sheet (1990), clock counts;
//   [486]  Intel i486 Microprocessor Programmer's Reference Manual (1990);
//   [P5]   Intel Pentium Processor Family Developer's Manual, vol. 3 (1995),
//          clock counts and pairing;
//   [AT]   IBM PC AT Technical Reference (1984): the AT bus at about 8 MHz
//          (125 ns a clock), a 16-bit memory cycle of 3 bus clocks (one wait
//          state), an 8-bit I/O cycle of 6;
//   [VLB]  VESA VL-Bus standard 1.0 (1992): the processor's own 33 MHz bus;
//   [PCI]  the PCI local bus, revision 2.0 (PCI-SIG, 1993): 33 MHz (here 30 MHz, half
//          the Pentium-90's 60 MHz bus), a single write an address phase, a
//          data phase and the target's decode, a read a turnaround more.
#include <cctype>

#include "machine/costs.h"

namespace pc {

namespace {

// ---------------------------------------------------------------- 386SX-16
// 16 MHz (62.5 ns a clock), no cache, memory at one wait state (a 16-bit
// access in 3 clocks [386SX]), a 387SX, a 16-bit ISA VGA card at 8 MHz.
namespace i386sx {
constexpr std::int64_t kClock = 625;  // tenths of a nanosecond: 62.5 ns
constexpr std::int64_t clocks(std::int64_t n) {
  return n * kClock / 10;
}
// A VGA card of 1991 on the AT bus holds its 16-bit memory cycle about two
// bus clocks past the bus's own three [AT]: 5 x 125 = 625 ns. The 386SX has
// no write buffer and waits it out, less the 2 clocks of its own bus cycle.
constexpr std::int64_t kIsaVgaCycle = 5 * 125;
constexpr std::int64_t kStoreWait = kIsaVgaCycle - clocks(2);  // 500 ns
// OUT DX,AL takes 11 clocks in real mode [386], then the 8-bit I/O cycle of
// 6 bus clocks [AT]: 687 + 750 ns.
constexpr std::int64_t kPortAccess = clocks(11) + 6 * 125;
}  // namespace i386sx

constexpr Costs k386sx16 = {
    .vga_port = i386sx::kPortAccess,  // 1,437 ns
    .board_port = i386sx::kPortAccess,
    // The sound card's ports are charged alike on every machine, small on
    // purpose, so that the module's upload does not keep a live user waiting.
    .gus_port = 80,
    // The drawing loop's own 8 instructions, about 20 clocks [386], and the
    // store's wait: 1,250 + 500 ns.
    .vram_write8 = i386sx::clocks(20) + i386sx::kStoreWait,
    // The warp's inner loop: two byte moves for the texel's address (4), the
    // texel load with its wait (5), the pixel pair (2), the store (2), the
    // two adds, one from the row table (2 + 7), the row step (2), the count
    // and the jump back (2 + 8): 34 clocks [386], 2,125 ns, and the store's
    // wait: 2,625 ns. A frame of 16,000 words is 42 ms.
    .vram_write16 = i386sx::clocks(34) + i386sx::kStoreWait,
    // Two 16-bit cycles of the card, and the loop's 12 clocks.
    .vram_write32 = 2 * i386sx::kIsaVgaCycle + i386sx::clocks(12),
    // A read waits for the card's whole cycle; the loop's 10 clocks besides.
    .vram_read8 = i386sx::kIsaVgaCycle + i386sx::clocks(10),
    // rep movsd to the card goes at its rate: 625 ns for two bytes, 3.2 MB/s.
    .vram_bulk_byte = i386sx::kIsaVgaCycle / 2,
    // The BIOS's keyboard status: INT 37 and IRET 22 clocks in real mode
    // [386], about 25 instructions of 5.6 clocks with the memory's waits
    // between: 200 clocks.
    .keyboard_test = i386sx::clocks(200),
    .key_read = i386sx::clocks(200),
    // int 10h: clearing 64 KB of video memory at the card's rate (20.5 ms),
    // about 800 register and DAC writes (1.15 ms), and the BIOS's own code,
    // the 486's 1.1 ms run about 7 times slower (7.7 ms): 29 ms.
    .bios_mode_set = 65536 * (i386sx::kIsaVgaCycle / 2) + 800 * i386sx::kPortAccess + 7700000,
    // The 486's figure, for code that runs about 7 times slower here.
    .console_char = 700,
    // The disk cache's two copies of each byte, to DOS's buffer and on.
    .file_byte = 2 * (12 * i386sx::kClock / 10 / 4),
    // rep movsd on the 16-bit bus: two reads and two writes of 3 clocks a
    // doubleword [386SX], 750 ns for 4 bytes; 64,000 bytes take 12 ms.
    .mem_copy_byte = 12 * i386sx::kClock / 10 / 4,
    // rep stosd: the two writes alone, 375 ns for 4 bytes.
    .mem_fill_byte = 6 * i386sx::kClock / 10 / 4,
    // PCX decoding, as on the 486 below: the buffered getc (14 clocks with
    // its waits), the run test (5), les, mov and inc (13), the count (11),
    // 5 clocks of waits: 48 clocks [386], 3 us; a 320 x 200 picture 192 ms.
    .pcx_byte = i386sx::clocks(48),
    // lodsb 5, or 2, jz 3, stosb 4, loop 11, and 2 clocks of waits [386].
    .masked_byte = i386sx::clocks(26),
    // Load 4, store 2, steps 4, compare and branch 5, now and then the
    // source's step 4, the count 11: about 30 clocks [386].
    .scaled_pixel = i386sx::clocks(30),
    // Two loads 8, add 2, sar 3, two stores 4, the count 11, waits 4 [386].
    .palette_component = i386sx::clocks(32),
    // FSIN 122..771 clocks (about 400 for these arguments), FILD 61..68,
    // FMUL 29..57, FISTP 82..95 [387SX], and the 386's coprocessor
    // transfers: about 600 clocks, 37.5 us.
    .sine_entry = i386sx::clocks(600),
    // A shift 3, an add 2, two stores 4, the count 11 [386].
    .table_entry = i386sx::clocks(20),
    // Two IDIV r/m32 of 43 clocks, two IMUL by 50 with early-out, about 15
    // each [386]; three 32-bit loads and two 16-bit stores on the 16-bit bus
    // (24); the add, the bounds' compares and branches (25) and the colour's
    // shift and clamps (15): 180 clocks, 11.25 us; 500 stars take 5.6 ms.
    .star_projection = i386sx::clocks(180),
    // Nine pushes 18, call, enter, leave and ret 36, about 30 loads and
    // arithmetic instructions at 3 clocks 100, eight tests and branches 50,
    // the memory's waits 30 [386]: 235 clocks.
    .plasma_node = i386sx::clocks(235),
    // The bit's byte and mask 11, the test and branch 5, the offset and its
    // range test 9, the store 2, the count 11 [386]: about 28 clocks.
    .glyph_cell = i386sx::clocks(28),
};

// ---------------------------------------------------------------- 486DX2-66
// 66.7 MHz (15 ns a clock), 8 KB write-through cache, a 33 MHz memory bus
// (30 ns a bus clock) and a VL-Bus VGA card on it [VLB]. Its figures were
// calibrated first; the others follow the same loops on their processors.
namespace i486 {
constexpr std::int64_t kClock = 15;
constexpr std::int64_t kBusClock = 30;
}  // namespace i486

constexpr Costs k486dx2 = {
    // OUT DX,AL takes 16 clocks in real mode [486], 240 ns, then the 8-bit
    // I/O cycle of 6 bus clocks [AT], 750 ns: about 1 us.
    .vga_port = 1000,
    .board_port = 1000,
    .gus_port = 80,
    // A byte store in a drawing loop: about 10 clocks of the loop [486] and
    // the local-bus write of 3 bus clocks: 250 ns.
    .vram_write8 = 250,
    // The warp's word with its table read and arithmetic: 16,000 writes a
    // frame take about 6 ms. The loop's own instructions are folded in.
    .vram_write16 = 375,
    // A doubleword in one local-bus write of 4 bus clocks (120 ns) behind a
    // loop of 25 clocks: 500 ns.
    .vram_write32 = 500,
    // A read is not buffered: the card's 6 bus clocks (180 ns) and the
    // loop's 8 clocks: 300 ns.
    .vram_read8 = 300,
    // rep movsd into video memory: a 64,000-byte copy takes about 3 ms.
    .vram_bulk_byte = 47,
    // int 16h: INT 26 and IRET 15 clocks in real mode [486], about 25
    // instructions between: about 133 clocks.
    .keyboard_test = 2000,
    .key_read = 2000,
    // int 10h: clearing 64 KB of video memory (3.1 ms), about 800 register
    // and DAC writes (0.8 ms), the BIOS's own code (1.1 ms): about 5 ms.
    .bios_mode_set = 5000000,
    // DOS's console output, kept small on purpose (about 7 clocks a
    // character): the console is written before the demo and after it,
    // where its time moves nothing that is seen; the other machines scale it.
    .console_char = 100,
    // The disk cache's two copies of each byte (2 x mem_copy_byte, rounded).
    .file_byte = 50,
    // Main memory, per byte, for buffers larger than the cache (64,000
    // bytes). rep movsd: each 16 bytes read are one line fill of 5 bus clocks
    // (2-1-1-1), each 4 bytes written go through the write buffer in 2 bus
    // clocks: (5 + 4 x 2) x 30 ns / 16 bytes = 24 ns; 64,000 bytes in 1.5 ms.
    .mem_copy_byte = (5 + 4 * 2) * i486::kBusClock / 16,
    // rep stosd: the writes alone, 2 bus clocks a doubleword: 15 ns.
    .mem_fill_byte = 2 * i486::kBusClock / 4,
    // PCX run-length decoding, per byte decoded into a far buffer: the
    // buffered getc of the next code (about 6 clocks; the file's bytes cost
    // file_byte besides), the run test (2), the store through the far pointer
    // with its increment (les, mov, inc: 6) and the count against the line
    // length (2): 16 clocks, 240 ns. A 320 x 200 picture takes 15.4 ms, more
    // than a frame (14.27 ms), as the page flips of the slide show assume.
    .pcx_byte = 16 * i486::kClock,
    // A byte loop with a test (a copy with colour 0 transparent): load and
    // step the source (2), test (1), branch (1 or 3), store (1), step the
    // destination (1), count (1 + 2 for the loop back): about 8 clocks.
    .masked_byte = 8 * i486::kClock,
    // A magnified copy, per destination pixel: load, store and step (3), add
    // 256 to the accumulator (1), compare and branch (2 to 4), now and then
    // subtract the step and move the source (2), count (3): about 10 clocks.
    .scaled_pixel = 10 * i486::kClock,
    // One 6-bit component through a step of a palette loop in C on 16-bit
    // words: loads, add, shift, two stores and the loop count, 10 clocks.
    .palette_component = 10 * i486::kClock,
    // An entry of a table made with the coprocessor: fsin takes about 260
    // clocks [486], the multiply and fistp about 40: 300 clocks, 4.5 us.
    // Also one sine or cosine of a frame's view.
    .sine_entry = 300 * i486::kClock,
    // A small integer table's entry: a shift, an add, two stores, the count.
    .table_entry = 6 * i486::kClock,
    // Two IDIV r/m32 of 43 clocks, two IMUL by 50 of about 18 [486], the
    // loads, stores, bounds and the colour's clamps (30): about 160 clocks,
    // 2.4 us; 500 stars take 1.2 ms, longer than the vertical blanking.
    .star_projection = 160 * i486::kClock,
    // Nine pushes 9, call 3, enter 14, leave 5, ret 5, about 30 loads and
    // arithmetic instructions at a clock, eight tests and branches 14 [486]:
    // 80 clocks. The five pixels it reads cost vram_read8 besides.
    .plasma_node = 80 * i486::kClock,
    // The bit's byte and mask 3, the test and branch 2, the offset and its
    // range test 2, the store 1 [486]: 8 clocks.
    .glyph_cell = 8 * i486::kClock,
};

// ---------------------------------------------------------------- Pentium-90
// 90 MHz (11.1 ns a clock), 8 KB write-back data cache, 256 KB of second
// level cache on a 60 MHz bus (16.7 ns), a PCI VGA card at 30 MHz (33.3 ns).
namespace p5 {
constexpr std::int64_t clocks(std::int64_t n) {
  return n * 1000 / 90;
}
constexpr std::int64_t kPciClock = 33;
// A single write to the card: address, data and the card's decode and
// wait, 5 PCI clocks [PCI]. The processor's write buffers post it, so a
// loop that stores faster than that waits on the bus.
constexpr std::int64_t kPciWrite = 5 * kPciClock;
// A read is not posted: a turnaround and the card's latency more, 9 clocks.
constexpr std::int64_t kPciRead = 9 * kPciClock;
}  // namespace p5

constexpr Costs kPentium90 = {
    // OUT DX,AL takes 12 clocks in real mode [P5], 133 ns, then the card's
    // PCI I/O write, 167 ns.
    .vga_port = p5::clocks(12) + p5::kPciWrite,
    // The timer and the interrupt controller stay on the ISA side of the
    // bridge: the 8-bit I/O cycle of 6 bus clocks [AT].
    .board_port = p5::clocks(12) + 6 * 125,
    .gus_port = 80,
    // The loop's own 4 paired clocks hide behind the write's 5 PCI clocks.
    .vram_write8 = p5::kPciWrite + p5::clocks(1),
    // The warp's inner loop pairs into about 8 clocks with an address stall
    // (89 ns) [P5]; the card takes a word every 5 PCI clocks: 167 ns. A
    // frame of 16,000 words is 2.7 ms, five draws a frame and more.
    .vram_write16 = p5::kPciWrite + p5::clocks(1),
    .vram_write32 = p5::kPciWrite + p5::clocks(1),
    .vram_read8 = p5::kPciRead + p5::clocks(3),
    // rep movsd to the card: a doubleword every 4 PCI clocks (the legacy
    // window is not burst), 133 ns for 4 bytes, 30 MB/s.
    .vram_bulk_byte = 4 * p5::kPciClock / 4,
    // int 16h: INT 16 and IRET 8 clocks in real mode [P5], about 25 paired
    // instructions (20) and the shadowed ROM's misses: about 60 clocks.
    .keyboard_test = p5::clocks(60),
    .key_read = p5::clocks(60),
    // int 10h: clearing 64 KB at the card's rate (2.2 ms), 800 register and
    // DAC writes (0.24 ms), the 486's 1.1 ms of BIOS code at 0.55 times its
    // time (0.6 ms): 3 ms.
    .bios_mode_set =
        65536 * (4 * p5::kPciClock / 4) + 800 * (p5::clocks(12) + p5::kPciWrite) + 600000,
    .console_char = 55,   // the 486's figure at 0.55 times its time
    .file_byte = 2 * 11,  // two copies of mem_copy_byte
    // rep movsd, 64 KB past the first level cache: a 32-byte line fill from
    // the second level of 3-1-1-1 bus clocks (100 ns), the writes through the
    // buffers at 2 bus clocks a doubleword (8 x 33 ns): 11 ns a byte [P5].
    .mem_copy_byte = (6 * 1000 / 60 + 8 * 2 * 1000 / 60) / 32,
    .mem_fill_byte = 2 * 1000 / 60 / 4,  // rep stosd, the writes alone: 8 ns
    // The buffered getc 3, the run test 1, les 4 (it does not pair), the
    // store and increment 1, the count 1, a mispredicted branch now and then
    // 1 [P5]: 11 clocks.
    .pcx_byte = p5::clocks(11),
    // Load, test and branch, store, steps and count in pairs, and the
    // mispredicted branches of a mask (1.5 on average) [P5]: 6 clocks.
    .masked_byte = p5::clocks(6),
    .scaled_pixel = p5::clocks(7),
    .palette_component = p5::clocks(6),
    // FSIN 16..126 clocks (about 80), FILD 3, FMUL 3, FISTP 6 and the loop
    // [P5]: 100 clocks, 1.1 us.
    .sine_entry = p5::clocks(100),
    .table_entry = p5::clocks(4),
    // Two IDIV r32 of 46 clocks and two IMUL of 10 [P5]; the rest pairs into
    // about 18: 130 clocks, 1.4 us; the divides keep it close to the 486.
    .star_projection = p5::clocks(130),
    // Pushes in pairs 5, call and ret 4, enter 11, leave 3, the arithmetic
    // paired 18, the branches and their mispredictions 20 [P5]: 60 clocks.
    .plasma_node = p5::clocks(60),
    .glyph_cell = p5::clocks(5),
};

constexpr Machine kMachines[] = {
    {"386sx-16", "386SX-16, 16-bit ISA VGA", k386sx16},
    {"486dx2-66", "486DX2-66, local-bus VGA", k486dx2},
    {"pentium-90", "Pentium-90, PCI VGA", kPentium90},
};
constexpr std::size_t kDefault = 1;

const Machine* current = &kMachines[kDefault];

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

namespace detail {
Costs g_cost = kMachines[kDefault].cost;

void select_machine(const Machine* m) {
  current = m ? m : &kMachines[kDefault];
  g_cost = current->cost;
}
}  // namespace detail

std::span<const Machine> machines() {
  return kMachines;
}

const Machine& default_machine() {
  return kMachines[kDefault];
}

const Machine* find_machine(std::string_view name) {
  for (const Machine& m : kMachines)
    if (same_name(name, m.name)) return &m;
  return nullptr;
}

const Machine& machine() {
  return *current;
}

std::int64_t work_cost(Work work) {
  const Costs& c = detail::g_cost;
  switch (work) {
    case Work::PcxByte:
      return c.pcx_byte;
    case Work::MaskedByte:
      return c.masked_byte;
    case Work::ScaledPixel:
      return c.scaled_pixel;
    case Work::PaletteComponent:
      return c.palette_component;
    case Work::SineEntry:
      return c.sine_entry;
    case Work::TableEntry:
      return c.table_entry;
    case Work::StarProjection:
      return c.star_projection;
    case Work::PlasmaNode:
      return c.plasma_node;
    case Work::GlyphCell:
      return c.glyph_cell;
    case Work::FileByte:
      return c.file_byte;
    case Work::GusPort:
      return c.gus_port;
  }
  return 0;
}

}  // namespace pc
