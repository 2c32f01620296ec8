// The BIOS keyboard buffer: int 16h's key test and key read, as the C
// runtime's kbhit() and getch() use them. A key is an ASCII code and a scan
// code; an extended key has ASCII 0 and reads as 0, then its scan code.
#include <deque>

#include "machine/internal.h"

namespace pc {

namespace {

constexpr std::size_t kBufferKeys = 15;  // the BIOS buffer's 32 bytes hold 15 keys

struct Key {
  std::uint8_t ascii;
  std::uint8_t scan;
};
std::deque<Key> buffer;
int pending_scan = -1;  // second code of an extended key already half read
std::uint64_t tests = 0;

int take_code() {
  int code;
  if (pending_scan >= 0) {
    code = pending_scan;
    pending_scan = -1;
  } else {
    Key k = buffer.front();
    buffer.pop_front();
    code = k.ascii;
    if (k.ascii == 0) pending_scan = k.scan;
  }
  log_event("key_read", {{"code", code}});
  return code;
}

}  // namespace

namespace detail {
void keyboard_power_on() {
  buffer.clear();
  pending_scan = -1;
  tests = 0;
}
void keyboard_poll() {
  host().poll_input(now());
}
}  // namespace detail

void key_press(std::uint8_t ascii, std::uint8_t scan, bool automatic) {
  if (automatic)
    log_event("key",
              {{"code", static_cast<int>(ascii)}, {"scan", static_cast<int>(scan)}, {"auto", 1}});
  else
    log_event("key", {{"code", static_cast<int>(ascii)}, {"scan", static_cast<int>(scan)}});
  if (buffer.size() < kBufferKeys) buffer.push_back({ascii, scan});
}

std::uint64_t key_tests() {
  return tests;
}

bool kbhit() {
  ++tests;
  spend(detail::g_cost.keyboard_test);
  detail::keyboard_poll();
  return pending_scan >= 0 || !buffer.empty();
}

int getch() {
  for (;;) {
    ++tests;
    spend(detail::g_cost.key_read);
    detail::keyboard_poll();
    if (pending_scan >= 0 || !buffer.empty()) return take_code();
    idle();
  }
}

}  // namespace pc
