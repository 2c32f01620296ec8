// The virtual clock and its events: interval timer ticks, the vertical
// retrace, the time limit; the interrupt flag and the delivery of IRQ 0.
//
// Port map:
//   20h  interrupt controller command: 20h (non-specific) or 60h (specific,
//        IRQ 0) ends the interrupt in service
//   21h  interrupt mask (kept, IRQ 0 masked when bit 0 is set)
//   40h  timer channel 0 counter: low byte, then high byte of the divisor
//   43h  timer mode/command: 36h = channel 0, low then high byte, mode 3
#include <algorithm>

#include "machine/gf1.h"
#include "machine/internal.h"

namespace pc {

namespace detail {
Nanos g_now = 0;
Nanos g_next_event = 0;
}  // namespace detail

namespace {

using detail::g_next_event;
using detail::g_now;

constexpr std::int64_t kPitHz = 1193182;

// VGA timing of modes 03h, 0Dh and 13h: 25.175 MHz dot clock, 800 dots a
// line, 449 lines a frame; the vertical sync pulse covers lines 412 and 413.
constexpr std::int64_t kDotsPerLine = 800;
constexpr std::int64_t kDotsPerFrame = 800 * 449;
constexpr std::int64_t kSyncStartDot = 412 * kDotsPerLine;
constexpr std::int64_t kSyncDots = 2 * kDotsPerLine;
// One dot lasts 1e9 / 25,175,000 ns = 40000 / 1007 ns.
Nanos dots_to_ns(std::int64_t dots) {
  return (dots * 40000 + 1006) / 1007;
}  // rounded up
std::int64_t ns_to_dots(Nanos t) {
  return t * 1007 / 40000;
}

// Interrupts and the controller.
bool if_flag = true;           // the CPU's interrupt flag
bool irq0_pending = false;     // a tick is waiting for delivery (several merge)
bool irq0_in_service = false;  // delivered, no end-of-interrupt yet
bool in_handler = false;
std::uint8_t pic_mask = 0;
InterruptHandler vectors[256];
std::uint32_t bios_ticks = 0;

// Timer channel 0.
std::int64_t pit_divisor = 65536;  // a programmed 0 counts as 65,536
Nanos pit_epoch = 0;               // when the divisor took effect
std::int64_t pit_tick_index = 0;   // ticks since the epoch
Nanos next_tick = 0;
bool pit_expect_high = false;
std::uint8_t pit_low = 0;

// Retrace.
std::uint64_t frames = 0;  // retraces since power-on
Nanos next_retrace_start = 0;
Nanos time_limit = kNever;
bool servicing = false;

Frame frame;

// Timer clocks since the epoch times 10^9 pass 2^63 after about 2 h 9 min of
// virtual time, so the product is formed in 128 bits.
void schedule_tick() {
  next_tick = detail::pit_tick_time(pit_epoch, pit_tick_index + 1, pit_divisor);
}

void update_next_event() {
  g_next_event = std::min({next_tick, next_retrace_start, time_limit});
}

// The BIOS's own timer handler: advances the time-of-day count and ends the
// interrupt.
void bios_timer_handler() {
  ++bios_ticks;
  outp(0x20, 0x20);
}

void retrace() {
  ++frames;
  detail::vga_retrace(frame);
  detail::flush_audio();
  host().frame(frame, frames);
  detail::keyboard_poll();
  next_retrace_start =
      dots_to_ns(static_cast<std::int64_t>(frames) * kDotsPerFrame + kSyncStartDot);
}

void deliver_interrupts() {
  while (irq0_pending && if_flag && !irq0_in_service && !in_handler && !(pic_mask & 1)) {
    irq0_pending = false;
    irq0_in_service = true;
    if_flag = false;
    in_handler = true;
    if (vectors[8])
      vectors[8]();
    else
      irq0_in_service = false;  // no handler: nothing would ever end it
    in_handler = false;
    if_flag = true;
  }
}

}  // namespace

namespace detail {

// The product of timer clocks and 10^9 outgrows 64 bits after about two hours
// at one divisor, so it is formed in 128 bits.
Nanos pit_tick_time(Nanos epoch, std::int64_t tick, std::int64_t divisor) {
  return epoch + static_cast<Nanos>(
                     (static_cast<__int128>(tick) * divisor * 1000000000 + kPitHz - 1) / kPitHz);
}

void clock_power_on() {
  g_now = 0;
  if_flag = true;
  irq0_pending = irq0_in_service = in_handler = false;
  pic_mask = 0;
  std::fill(std::begin(vectors), std::end(vectors), nullptr);
  vectors[8] = bios_timer_handler;
  bios_ticks = 0;
  pit_divisor = 65536;
  pit_epoch = 0;
  pit_tick_index = 0;
  pit_expect_high = false;
  schedule_tick();
  frames = 0;
  next_retrace_start = dots_to_ns(kSyncStartDot);
  time_limit = kNever;
  servicing = false;
  update_next_event();
}

void service_events() {
  if (servicing) return;
  servicing = true;
  for (;;) {
    Nanos due = std::min({next_tick, next_retrace_start, time_limit});
    if (g_now < due) break;
    if (due == time_limit) {
      servicing = false;
      time_limit = kNever;
      log_event("timeout");
      exit_program(124);
    }
    if (due == next_tick) {
      irq0_pending = true;
      ++pit_tick_index;
      schedule_tick();
    } else {
      retrace();
    }
  }
  update_next_event();
  servicing = false;
  deliver_interrupts();
}

void pit_out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x43) {
    // Only channel 0 with low/high byte access is modelled; the new divisor
    // takes effect when its high byte arrives.
    if ((value & 0xC0) == 0 && (value & 0x30) == 0x30) pit_expect_high = false;
    return;
  }
  if (port != 0x40) return;
  if (!pit_expect_high) {
    pit_low = value;
    pit_expect_high = true;
    return;
  }
  pit_expect_high = false;
  std::int64_t divisor = pit_low | (value << 8);
  pit_divisor = divisor == 0 ? 65536 : divisor;
  pit_epoch = g_now;
  pit_tick_index = 0;
  schedule_tick();
  update_next_event();
}

std::uint8_t pit_in(std::uint16_t) {
  return 0;
}

void pic_out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x21) {
    pic_mask = value;
    return;
  }
  if (value == 0x20 || value == 0x60) irq0_in_service = false;
}

std::uint8_t pic_in(std::uint16_t port) {
  return port == 0x21 ? pic_mask : 0;
}

std::uint8_t vga_status() {
  std::int64_t dot = ns_to_dots(g_now) % kDotsPerFrame;
  std::uint8_t status = 0;
  if (dot >= kSyncStartDot && dot < kSyncStartDot + kSyncDots) status |= 0x08;
  if (dot >= 400 * kDotsPerLine || dot % kDotsPerLine >= 640) status |= 0x01;
  return status;
}

}  // namespace detail

void idle() {
  // Jump to the next moment anything can change: a tick, a retrace edge, a
  // scripted key or the time limit.
  std::int64_t dot = ns_to_dots(g_now);
  std::int64_t frame_base = dot - dot % kDotsPerFrame;
  std::int64_t sync_end = frame_base + kSyncStartDot + kSyncDots;
  if (sync_end <= dot) sync_end += kDotsPerFrame;
  Nanos target = std::min(
      {next_tick, next_retrace_start, time_limit, dots_to_ns(sync_end), host().next_input_time()});
  if (target <= g_now) target = g_now + 1;
  g_now = target;
  detail::service_events();
}

void cli() {
  if_flag = false;
}
void sti() {
  if_flag = true;
  deliver_interrupts();
}
bool interrupts_enabled() {
  return if_flag;
}

Nanos next_retrace() {
  return next_retrace_start;
}
std::uint64_t frame_count() {
  return frames;
}

void set_time_limit(Nanos t) {
  time_limit = t;
  update_next_event();
}

InterruptHandler getvect(int vector) {
  return vectors[vector & 0xFF];
}
void setvect(int vector, InterruptHandler handler) {
  vectors[vector & 0xFF] = handler;
}
std::uint32_t bios_tick_count() {
  return bios_ticks;
}

}  // namespace pc
