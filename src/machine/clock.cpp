// The virtual clock and its events: interval timer ticks (pit.cpp), the
// vertical retrace, the end of a frame's visible lines (vga_scanout.cpp), the
// time limit. IRQ 0 reaches the program through the interrupt controller
// (pic.cpp).
#include <algorithm>

#include "machine/gf1.h"
#include "machine/internal.h"
#include "machine/vga_timing.h"

namespace pc {

namespace detail {
Nanos g_now = 0;
Nanos g_next_event = 0;
}  // namespace detail

namespace {

using detail::g_next_event;
using detail::g_now;

using vga::dots_to_ns;
using vga::kDotsPerFrame;
using vga::kSyncDots;
using vga::kSyncStartDot;
using vga::ns_to_dots;

// Retrace.
std::uint64_t frames = 0;  // retraces since power-on
Nanos next_retrace_start = 0;
Nanos next_frame_done = kNever;  // after the last visible line of the frame being read
Nanos time_limit = kNever;
bool servicing = false;

// The next event a waiting program can see: a timer tick, a retrace start,
// the time limit.
Nanos next_seen_event() {
  return std::min({detail::pit_next_tick(), next_retrace_start, time_limit});
}

// The next event of all: those, and the end of a frame's visible lines.
Nanos earliest_event() {
  return std::min(next_seen_event(), next_frame_done);
}

void update_next_event() {
  g_next_event = earliest_event();
}

// The retrace latches frame number `frames`, whose visible lines are those of
// the next frame period.
void retrace() {
  ++frames;
  std::int64_t visible_dot = static_cast<std::int64_t>(frames) * kDotsPerFrame;
  detail::vga_retrace(visible_dot, host().wants_picture(frames));
  detail::keyboard_poll();
  next_retrace_start = dots_to_ns(visible_dot + kSyncStartDot);
  next_frame_done = dots_to_ns(visible_dot + vga::kVisibleEndDot);
}

// The frame's last visible line is drawn: it goes to the host, after the
// audio up to now.
void frame_done() {
  next_frame_done = kNever;
  const Frame& f = detail::vga_frame_done();
  detail::flush_audio();
  host().frame(f, frames);
}

}  // namespace

namespace detail {

void clock_power_on() {
  g_now = 0;
  pic_power_on();
  pit_power_on();
  frames = 0;
  next_retrace_start = dots_to_ns(kSyncStartDot);
  next_frame_done = kNever;
  g_scan_due = kNever;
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
    if (stop_requested()) {  // asked by the host in a callback of this loop
      servicing = false;
      stop_if_requested();
    }
    Nanos due = earliest_event();
    if (g_now < due) break;
    if (due == time_limit) {
      servicing = false;
      time_limit = kNever;
      log_event("timeout");
      exit_program(kTimeLimitExitCode);
    }
    if (due == pit_next_tick()) {
      pic_raise_irq0();
      pit_tick_done();
    } else if (due == next_frame_done) {
      frame_done();
    } else {
      retrace();
    }
  }
  update_next_event();
  servicing = false;
  deliver_interrupts();
}

}  // namespace detail

void idle() {
  // Jump to the next moment a waiting program can see a change: a tick, a
  // retrace edge, a scripted key or the time limit. (The end of the visible
  // lines changes nothing a program sees; it is served on the way.)
  std::int64_t dot = ns_to_dots(g_now);
  std::int64_t frame_base = dot - dot % kDotsPerFrame;
  std::int64_t sync_end = frame_base + kSyncStartDot + kSyncDots;
  if (sync_end <= dot) sync_end += kDotsPerFrame;
  const Nanos next_key = host().next_input_time();
  Nanos target = std::min({next_seen_event(), dots_to_ns(sync_end), next_key});
  if (target <= g_now) target = g_now + 1;
  g_now = target;
  // A scripted key goes into the buffer at its own time, so that the next
  // step looks past it instead of creeping up on it.
  if (next_key <= g_now) detail::keyboard_poll();
  detail::service_events();
}

std::uint64_t frame_count() {
  return frames;
}

void set_time_limit(Nanos t) {
  time_limit = t;
  update_next_event();
}

}  // namespace pc
