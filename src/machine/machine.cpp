// Power-on, the run of the program, and its one exit path.
#include <span>
#include <vector>

#include "machine/gf1.h"
#include "machine/internal.h"

namespace pc {

namespace {

Host null_host;

// Carries the exit code from exit_program out to run(), unwinding the
// program's stack on the way, as DOS's exit would have dropped it.
struct ProgramExit {
  int code;
};

bool stop_asked = false;
int stop_code = 0;

std::vector<StateReset>& state_resets() {
  static std::vector<StateReset> resets;  // built before any program source registers
  return resets;
}

}  // namespace

Host* detail::g_host = &null_host;

bool register_state_reset(StateReset reset) {
  state_resets().push_back(reset);
  return true;
}

void power_on(Host* h, const Machine* machine) {
  detail::g_host = h ? h : &null_host;
  detail::select_machine(machine);
  stop_asked = false;
  stop_code = 0;
  detail::clock_power_on();
  detail::vga_power_on();
  detail::keyboard_power_on();
  detail::console_power_on();
  detail::heap_power_on();
  detail::files_power_on();
  gf1_power_on();
  for (StateReset reset : state_resets()) reset();
  // The first event of every run names the machine it runs on.
  log_event("machine", {{"name", pc::machine().name}, {"title", pc::machine().title}});
}

namespace detail {

void flush_audio() {
  gf1_render_until(now());
  // Straight from the card's queue: the host's audio() runs nothing of the
  // machine, so the queue stays as it is meanwhile.
  const std::span<const std::int16_t> queued = gf1_queued_audio();
  if (queued.empty()) return;
  host().audio(queued.data(), queued.size() / 2);
  gf1_drop_audio(queued.size() / 2);
}

[[noreturn]] void exit_now(int code) {
  throw ProgramExit{code};
}

void stop_if_requested() {
  if (stop_asked) exit_program(stop_code);
}

}  // namespace detail

void request_stop(int code) {
  if (stop_asked) return;
  stop_asked = true;
  stop_code = code;
  detail::g_next_event = detail::g_now;  // the next operation serves the clock
}

bool stop_requested() {
  return stop_asked;
}

void exit_program(int code) {
  log_event("exit", {{"code", code}});
  detail::exit_now(code);
}

int run(int (*program)(int argc, char** argv), int argc, char** argv) {
  int code;
  try {
    code = program(argc, argv);
    log_event("exit", {{"code", code}});
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  detail::flush_audio();
  host().finish(code);
  return code;
}

}  // namespace pc
