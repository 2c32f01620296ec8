// The one table of operation costs, in virtual nanoseconds.
//
// Calibrated once so that the machine behaves like a fast 486 with a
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
// Main-memory work and arithmetic are free: only what the machine sees costs.
#pragma once

#include <cstdint>

namespace pc::cost {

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

}  // namespace pc::cost
