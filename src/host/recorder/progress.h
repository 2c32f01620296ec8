// The progress of a headless run on stderr: virtual time, the expected total,
// frames and the demo part now running, with the share done and the time left
// when the run's end is known, rewritten in place a few times a second when
// stderr is a terminal, or one plain line every 10 virtual seconds when it is
// not (a log, CI); the encoders' own progress once the demo has finished
// before them; and the summary line at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/pc.h"

namespace host {

// What the event log of an earlier run tells about its length: the time of
// its exit when it ended by itself (exit code 0), and the part it began with.
struct PreviousRun {
  pc::Nanos length = 0;
  std::string first_part;
};
// A log that is not one of this program's is not used, and `warning` (when
// given) says so.
std::optional<PreviousRun> read_previous_run(const std::string& events_path,
                                             std::string* warning = nullptr);

class Progress {
 public:
  // `live_line`: draw the in-place line (stderr is a terminal); otherwise
  // write the plain lines.
  void start(bool live_line);
  // The run will end at `t` (a time limit); a run of the same start as
  // `previous` is expected to end where that one did.
  void expect_end(pc::Nanos t) { expected_end_ = t; }
  void expect_like(const PreviousRun& previous) { previous_ = previous; }
  void event(const pc::Event& e);
  void frame(pc::Nanos t, std::uint64_t frames);
  // After the demo: `done` of `total` frames through the encoders.
  void encoding(std::uint64_t done, std::uint64_t total);
  // Removes the line, so that other output starts on a clean line.
  void clear();
  // "cobaltrune: exit 0 after 245.310 s, 17193 frames (3.1 s, 79x real time)"
  std::string summary(int exit_code, pc::Nanos t, std::uint64_t frames) const;
  // The end the line counts towards, or 0 when unknown.
  pc::Nanos expected_end() const;
  // The in-place line's text: "  40.25 s of 330 s     2831 frames  slide show  12%, ...".
  std::string status(pc::Nanos t, std::uint64_t frames) const;
  // A plain line: "cobaltrune: 40 s, slide show, 12 %\n".
  std::string plain_line(pc::Nanos t) const;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr pc::Nanos kPlainInterval = 10'000'000'000;
  void draw(pc::Nanos t, std::uint64_t frames);
  bool live_ = false;
  bool shown_ = false;
  std::string part_;
  bool first_part_seen_ = false;
  pc::Nanos expected_end_ = 0;
  std::optional<PreviousRun> previous_;
  Clock::time_point started_;
  Clock::time_point next_draw_;
  pc::Nanos next_plain_ = kPlainInterval;
  bool encoding_ = false;
  Clock::time_point encoding_started_;
  std::uint64_t encoding_first_ = 0;
};

// "37%, about 1 min 12 s left": the share of the work done and the time left
// at the rate since `seconds_so_far` ago, when `from` was done; empty while
// too little is done to tell.
std::string share_and_time_left(double done, double total, double seconds_so_far, double from = 0);

}  // namespace host
