// The virtual clock and its events: interval timer ticks (pit.cpp), the
// vertical retrace, the time limit. IRQ 0 reaches the program through the
// interrupt controller (pic.cpp).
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

// Retrace.
std::uint64_t frames = 0;  // retraces since power-on
Nanos next_retrace_start = 0;
Nanos time_limit = kNever;
bool servicing = false;

Frame frame;

void update_next_event() {
  g_next_event = std::min({detail::pit_next_tick(), next_retrace_start, time_limit});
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

}  // namespace

namespace detail {

void clock_power_on() {
  g_now = 0;
  pic_power_on();
  pit_power_on();
  frames = 0;
  next_retrace_start = dots_to_ns(kSyncStartDot);
  time_limit = kNever;
  servicing = false;
  update_next_event();
}

void clock_reschedule() {
  update_next_event();
}

void service_events() {
  if (servicing) return;
  servicing = true;
  for (;;) {
    Nanos next_tick = pit_next_tick();
    Nanos due = std::min({next_tick, next_retrace_start, time_limit});
    if (g_now < due) break;
    if (due == time_limit) {
      servicing = false;
      time_limit = kNever;
      log_event("timeout");
      exit_program(124);
    }
    if (due == next_tick) {
      pic_raise_irq0();
      pit_tick_done();
    } else {
      retrace();
    }
  }
  update_next_event();
  servicing = false;
  deliver_interrupts();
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
  Nanos target = std::min({detail::pit_next_tick(), next_retrace_start, time_limit,
                           dots_to_ns(sync_end), host().next_input_time()});
  if (target <= g_now) target = g_now + 1;
  g_now = target;
  detail::service_events();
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

}  // namespace pc
