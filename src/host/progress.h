// The progress line of a headless run on stderr: virtual time, frames and
// the demo part now running, rewritten in place a few times a second when
// stderr is a terminal; and the summary line at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "machine/pc.h"

namespace host {

class Progress {
 public:
  // `live_line`: draw the in-place line (stderr is a terminal).
  void start(bool live_line);
  void event(const pc::Event& e);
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
