// The progress line of a headless run on stderr: virtual time, frames and
// the demo part now running, rewritten in place a few times a second when
// stderr is a terminal; and the summary line at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/pc.h"

namespace host {

// The value of a string field of a flat JSON object ("event", "name"), or
// nothing; the machine writes its events without escapes in these fields.
std::optional<std::string> json_string_field(std::string_view json, std::string_view key);

class Progress {
 public:
  // `live_line`: draw the in-place line (stderr is a terminal).
  void start(bool live_line);
  void event(std::string_view json);
  void frame(pc::Nanos t, std::uint64_t frames);
  // Removes the line, so that other output starts on a clean line.
  void clear();
  // "cobaltrune: exit 0 after 245.310 s, 17193 frames (3.1 s, 79x real time)"
  std::string summary(int exit_code, pc::Nanos t, std::uint64_t frames) const;

 private:
  void draw(pc::Nanos t, std::uint64_t frames);
  bool live_ = false;
  bool shown_ = false;
  std::string part_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point next_draw_;
};

}  // namespace host
