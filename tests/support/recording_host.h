// A host for tests: it keeps the console output, feeds standard input from a
// string, records events (as text, event_text.h) and, when asked, every frame and every port
// access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "event_text.h"
#include "machine/host.h"

struct PortAccess {
  pc::Nanos t;
  pc::PortOp op;
  std::uint16_t port;
  std::uint16_t value;
  bool interrupts_enabled;
};

class RecordingHost : public pc::Host {
 public:
  std::string console;
  std::string input;
  std::size_t input_pos = 0;
  std::vector<std::string> events;
  std::vector<std::string> warnings;
  std::vector<PortAccess> ports;
  std::vector<pc::Frame> frames;
  std::uint64_t last_frame_number = 0;  // of the last frame shown
  bool keep_frames = false;
  bool want_pictures = true;  // what wants_picture() answers
  int exit_code = -1;

  void frame(const pc::Frame& f, std::uint64_t number) override {
    last_frame_number = number;
    if (keep_frames) frames.push_back(f);
  }
  bool wants_picture(std::uint64_t) override { return want_pictures; }

  void console_out(std::string_view text) override { console.append(text); }
  int console_in() override {
    if (input_pos >= input.size()) return -1;
    return static_cast<unsigned char>(input[input_pos++]);
  }
  void event(const pc::Event& e) override { events.push_back(event_text(e)); }
  void warning(std::string_view line) override { warnings.emplace_back(line); }
  void port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port, std::uint16_t value) override {
    ports.push_back({t, op, port, value, pc::interrupts_enabled()});
  }
  void finish(int code) override { exit_code = code; }

  // Writes to one port, in order, as (port, value) pairs.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> writes(std::size_t from = 0) const {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> w;
    for (std::size_t i = from; i < ports.size(); ++i)
      if (ports[i].op == pc::PortOp::Out8 || ports[i].op == pc::PortOp::Out16)
        w.emplace_back(ports[i].port, ports[i].value);
    return w;
  }
  // Index of the first event whose JSON holds every one of the given pieces,
  // or -1.
  int find_event(std::initializer_list<std::string_view> pieces, int from = 0) const {
    for (int i = from; i < static_cast<int>(events.size()); ++i) {
      bool all = true;
      for (std::string_view p : pieces)
        all = all && events[static_cast<std::size_t>(i)].find(p) != std::string::npos;
      if (all) return i;
    }
    return -1;
  }
};
