// A host for the parts' tests: keeps the console, lets a test act at every
// retrace (raise a sync mark, press a key) and look at every frame once its
// visible lines are drawn (just before the next retrace), and records port
// writes when asked to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "platform/timer.h"

struct PortWrite {
  std::uint16_t port;
  std::uint16_t value;
  bool word;
};

struct PartHost : pc::Host {
  std::string console;
  std::function<void(const pc::Frame&, std::uint64_t)> on_frame;
  std::function<void(std::uint64_t)> on_retrace;  // with the retraces since power-on
  std::vector<PortWrite> writes;

  void frame(const pc::Frame& f, std::uint64_t number) override {
    if (on_frame) on_frame(f, number);
  }
  // The machine asks for keys at every retrace, first thing.
  void poll_input(pc::Nanos) override {
    if (pc::frame_count() == retraces_seen_) return;
    retraces_seen_ = pc::frame_count();
    if (on_retrace) on_retrace(retraces_seen_);
  }
  void console_out(std::string_view text) override { console += text; }
  int console_in() override { return -1; }
  void port_access(pc::Nanos, pc::PortOp op, std::uint16_t port, std::uint16_t value) override {
    if (op == pc::PortOp::Out8 || op == pc::PortOp::Out16)
      writes.push_back({port, value, op == pc::PortOp::Out16});
  }

 private:
  std::uint64_t retraces_seen_ = 0;
};

// Pixel (x, y) of mode 13h as it stands in video memory.
inline std::uint8_t screen_pixel(int x, int y) {
  const unsigned at = static_cast<unsigned>(y * 320 + x);
  return pc::vram_plane_byte(static_cast<int>(at & 3), static_cast<std::uint16_t>(at >> 2));
}

// Whether the console shows the demo's fatal error box with this message.
inline bool shows_fatal_error(const std::string& console, const std::string& message) {
  return console.find("-- Fatal Error --\n\n" + message + "\n\n") != std::string::npos;
}

// Runs body on the machine with the demo's timer going and no sound.
inline int run_with_timer(void (*body)()) {
  static void (*current)();
  current = body;
  return pc::run(
      [](int, char**) {
        install_timer();
        start_timer([] {});
        current();
        return 0;
      },
      0, nullptr);
}
