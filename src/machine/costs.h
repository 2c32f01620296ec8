// The one table of operation costs, in virtual nanoseconds.
//
// Calibrated once so that the machine behaves like the 486DX2-66 with a
// local-bus VGA card:
//   - a 64,000-byte copy into video memory (rep movsd) takes about 3 ms:
//     47 ns a byte;
//   - a frame of 16,000 16-bit video-memory writes, each fed by a table read
//     in main memory and a little arithmetic, takes about 6 ms: 375 ns a write
//     (the loop's own instructions are folded into the write);
//   - an I/O port access on the ISA bus takes about 1 us;
//   - the sound card's ports are charged less (80 ns), so that uploading
//     512 KB of samples byte by byte (five port accesses a byte) costs about
//     0.2 s of virtual time and a live user does not wait for the load.
//
// The work the program does in main memory is charged where a viewer could
// see its effect (the pictures it decodes, copies and fills, the palette and
// table loops of the parts), at the rates of one named machine: a 486DX2-66
// (66.7 MHz, 15 ns a clock, 8 KB write-through cache) on a 33 MHz memory bus
// (30 ns a bus clock), with a local-bus VGA. Each loop is counted in the
// clocks its instructions take on that processor; other arithmetic is free.
#pragma once

#include <cstdint>

namespace pc::cost {

constexpr std::int64_t kClock = 15;     // one processor clock at 66.7 MHz
constexpr std::int64_t kBusClock = 30;  // one memory bus clock at 33.3 MHz

constexpr std::int64_t kPort = 1000;            // one VGA, timer or PIC port access
constexpr std::int64_t kGusPort = 80;           // one access to the sound card's ports
constexpr std::int64_t kVramWrite8 = 250;       // a single byte store in a drawing loop
constexpr std::int64_t kVramWrite16 = 375;      // a word store fed by a table read
constexpr std::int64_t kVramWrite32 = 500;      // a doubleword store
constexpr std::int64_t kVramRead8 = 300;        // VGA reads are slower than writes
constexpr std::int64_t kVramBulkPerByte = 47;   // rep movsd / rep stosd into video memory
constexpr std::int64_t kKeyboardTest = 2000;    // int 16h keyboard status
constexpr std::int64_t kKeyRead = 2000;         // int 16h key read
constexpr std::int64_t kBiosModeSet = 5000000;  // int 10h mode set, about 5 ms
constexpr std::int64_t kConsoleChar = 100;      // DOS console output, per character
constexpr std::int64_t kFileByte = 50;          // DOS file read, per byte (disk cache)

// Main memory, per byte, for buffers larger than the cache (64,000 bytes).
// rep movsd: each 16 bytes read are one line fill of 5 bus clocks (2-1-1-1),
// each 4 bytes written go through the write buffer in 2 bus clocks:
// (5 + 4 x 2) x 30 ns / 16 bytes = 24 ns; a 64,000-byte copy takes 1.5 ms.
constexpr std::int64_t kMemCopyByte = (5 + 4 * 2) * kBusClock / 16;
// rep stosd: the writes alone, 2 bus clocks a doubleword: 15 ns.
constexpr std::int64_t kMemFillByte = 2 * kBusClock / 4;

// PCX run-length decoding, per byte decoded into a far buffer: the buffered
// getc of the next code (about 6 clocks; the file's bytes cost kFileByte
// besides), the run test (2), the store through the far pointer with its
// increment (les, mov, inc: 6) and the count against the line length (2):
// 16 clocks, 240 ns. A 320 x 200 picture takes 15.4 ms, more than a frame
// (14.27 ms), as the page flips of the slide show assume.
constexpr std::int64_t kPcxByte = 16 * kClock;

// A byte loop with a test (a copy with colour 0 transparent): load and step
// the source (2), test (1), branch (1 or 3), store (1), step the destination
// (1), count (1 + 2 for the loop back): about 8 clocks, 120 ns a byte.
constexpr std::int64_t kMaskedByte = 8 * kClock;
// A magnified copy, per destination pixel: load, store and step (3), add 256
// to the accumulator (1), compare and branch (2 to 4), now and then subtract
// the step and move the source (2), count (3): about 10 clocks, 150 ns.
constexpr std::int64_t kScaledPixel = 10 * kClock;
// One 6-bit component through a step of a palette loop in C on 16-bit words
// (a cross-fade's level and step, a fade's compare and decrement): loads,
// add, shift, two stores and the loop count, about 10 clocks, 150 ns.
constexpr std::int64_t kPaletteComponent = 10 * kClock;
// An entry of a table made with the coprocessor: fsin takes about 260 clocks
// on the 486, the multiply and fistp about 40: 300 clocks, 4.5 us. Also one
// sine or cosine of a frame's view.
constexpr std::int64_t kSineEntry = 300 * kClock;
// An entry of a small integer table (a shift, an add, two stores, the count):
// about 6 clocks, 90 ns.
constexpr std::int64_t kTableEntry = 6 * kClock;

}  // namespace pc::cost
