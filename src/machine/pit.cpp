// The interval timer, channel 0: the divisor the program sets and the
// ticks it gives at 1,193,182 Hz / divisor. The clock (clock.cpp) fires the
// ticks as virtual time passes them.
//
// Port map:
//   40h  channel 0 counter: low byte, then high byte of the divisor
//   43h  mode/command: 36h = channel 0, low then high byte, mode 3
// Channels 1 and 2 and reading back a count are not modelled: reads give 0.
#include "machine/internal.h"

namespace pc::detail {

namespace {

enum Port : std::uint16_t { kChannel0 = 0x40, kCommand = 0x43 };

constexpr std::int64_t kPitHz = 1193182;

std::int64_t divisor = 65536;  // a programmed 0 counts as 65,536
Nanos epoch = 0;               // when the divisor took effect
std::int64_t tick_index = 0;   // ticks since the epoch
Nanos next_tick = 0;
bool expect_high = false;
std::uint8_t low_byte = 0;

void schedule_tick() {
  next_tick = pit_tick_time(epoch, tick_index + 1, divisor);
}

}  // namespace

// The product of timer clocks and 10^9 outgrows 64 bits after about two hours
// at one divisor, so it is formed in 128 bits.
Nanos pit_tick_time(Nanos at, std::int64_t tick, std::int64_t div) {
  return at +
         static_cast<Nanos>((static_cast<__int128>(tick) * div * 1000000000 + kPitHz - 1) / kPitHz);
}

void pit_power_on() {
  divisor = 65536;
  epoch = 0;
  tick_index = 0;
  expect_high = false;
  schedule_tick();
}

Nanos pit_next_tick() {
  return next_tick;
}

void pit_tick_done() {
  ++tick_index;
  schedule_tick();
}

void pit_out(std::uint16_t port, std::uint8_t value) {
  if (port == kCommand) {
    // Only channel 0 with low/high byte access is modelled; the new divisor
    // takes effect when its high byte arrives.
    if ((value & 0xC0) == 0 && (value & 0x30) == 0x30) expect_high = false;
    return;
  }
  if (port != kChannel0) return;
  if (!expect_high) {
    low_byte = value;
    expect_high = true;
    return;
  }
  expect_high = false;
  std::int64_t d = low_byte | (value << 8);
  divisor = d == 0 ? 65536 : d;
  epoch = g_now;
  tick_index = 0;
  schedule_tick();
  clock_reschedule();
}

std::uint8_t pit_in(std::uint16_t) {
  return 0;
}

}  // namespace pc::detail
