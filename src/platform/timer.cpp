// The timer interrupt and the two waits. The PIT runs at 1,193,182 Hz; the
// demo reprograms channel 0 to divisor 4244 (about 281.15 ticks a second) and
// puts back divisor 65535 (FFFFh, the usual 18.2 Hz) when it ends.
#include "platform/timer.h"

#include "machine/pc.h"

namespace {

constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint16_t kPitCommand = 0x43;
constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kInputStatus1 = 0x3DA;

constexpr std::uint8_t kPitSquareWaveLoHi = 0x36;  // channel 0, low then high byte, mode 3
constexpr std::uint8_t kEndOfIrq0 = 0x60;          // specific end-of-interrupt for IRQ 0
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr int kTimerVector = 8;

constexpr std::uint16_t kDemoDivisor = 4244;  // 1094h: one tick every 3.557 ms
// The standard rate, written as FFFFh rather than 0 (65536): the original put
// back 65535, which runs the BIOS clock a hair fast; kept on purpose.
constexpr std::uint16_t kRestoreDivisor = 0xFFFF;

pc::InterruptHandler saved_timer_vector = nullptr;

bool in_retrace() {
  return (pc::inp(kInputStatus1) & kRetraceBit) != 0;
}

void wait_until_retrace() {
  while (!in_retrace()) pc::idle();
}

void wait_while_retrace() {
  while (in_retrace()) pc::idle();
}

void program_pit(std::uint16_t divisor) {
  pc::outp(kPitCommand, kPitSquareWaveLoHi);
  pc::outp(kPitChannel0, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outp(kPitChannel0, static_cast<std::uint8_t>(divisor >> 8));
}

}  // namespace

volatile std::uint16_t timer_installed = 0;
volatile std::uint16_t tick_flag = 0;
TimerCallback timer_callback = nullptr;

// Hooks interrupt 8. The PIT keeps its old rate until start_timer; every tick
// from now on only raises tick_flag (and calls the callback once there is one).
void install_timer() {
  saved_timer_vector = pc::getvect(kTimerVector);
  pc::setvect(kTimerVector, timer_interrupt);
  timer_installed = 1;
}

// Sets the callback and starts the fast rate exactly at the beginning of a
// vertical retrace, two to three frames from now, with interrupts disabled the
// whole time so no tick sees a half-set state.
void start_timer(TimerCallback callback) {
  pc::cli();
  timer_callback = callback;
  wait_until_retrace();  // one already in progress counts
  wait_while_retrace();
  wait_until_retrace();
  wait_while_retrace();
  wait_until_retrace();
  program_pit(kDemoDivisor);
  pc::sti();
}

// Runs at every PIT tick with interrupts disabled. It never chains to the
// BIOS handler, so the time-of-day count stands still while the demo runs.
void timer_interrupt() {
  if (timer_callback) timer_callback();
  tick_flag = 1;
  pc::outp(kPicCommand, kEndOfIrq0);  // only after the callback has returned
}

// Puts the old handler and the standard rate back. timer_installed and the
// callback are left as they are.
void restore_timer() {
  pc::setvect(kTimerVector, saved_timer_vector);
  program_pit(kRestoreDivisor);
}

// Returns at the beginning of a vertical retrace; a retrace already in
// progress is let pass first.
void wait_retrace() {
  wait_while_retrace();
  wait_until_retrace();
}

// Waits for count raisings of tick_flag. Ticks that came while the flag was
// up have merged into one, and a flag raised before the call counts as the
// first. Nothing to wait for when count is 0 or negative.
void wait_ticks(std::int16_t count) {
  for (std::int16_t i = 0; i < count; ++i) {
    while (!tick_flag) pc::idle();
    tick_flag = 0;
  }
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  saved_timer_vector = nullptr;
  timer_installed = 0;
  tick_flag = 0;
  timer_callback = nullptr;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
