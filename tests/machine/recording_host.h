// A host that keeps what the machine hands it, for the machine's tests.
#pragma once

#include <string>
#include <vector>

#include "machine/host.h"

struct RecordingHost : pc::Host {
  std::vector<pc::Frame> frames;
  std::vector<std::string> events;
  std::string console;
  std::string input;
  std::size_t input_pos = 0;
  bool keep_frames = true;

  void frame(const pc::Frame& f, std::uint64_t) override {
    if (keep_frames) frames.push_back(f);
  }
  void console_out(std::string_view text) override { console += text; }
  int console_in() override {
    return input_pos < input.size() ? static_cast<unsigned char>(input[input_pos++]) : -1;
  }
  void event(std::string_view json) override { events.emplace_back(json); }
};
