// What every fuzz harness shares: a fresh machine with a quiet host, a private
// data folder that the input is written into, and a check that turns a broken
// promise of a reader into a crash that the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Powers the machine on with a host that shows nothing and reads no input; a
// reader that prints to the console breaks its promise and aborts the run.
// A power-on costs far more than most inputs (it clears the card's DRAM and
// video memory), so the machine is powered on again only once its virtual
// clock has run for a while; in between, a call checks that the input before
// gave back all its far memory. The clock is kept short so that no input's
// result depends on how long the inputs before it ran.
void power_on();

// Writes the input as a data file in this process's own data folder, points
// the machine at that folder and returns the file's plain name.
const char* write_input(const std::uint8_t* data, std::size_t size);

// Reports a broken promise and aborts, so that the input is kept as a crash.
[[noreturn]] void fail(const char* what);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)       \
  do {                                    \
    if (!(condition)) ::fuzz::fail(what); \
  } while (0)

// The entry that libFuzzer calls, and the replay main calls for each seed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
