// The window's seek in hand: where it goes, from where and since when, and
// when the window reads its events and shows the seek's progress on the way.
// The replay does the seeking; this is what the window keeps of it.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/pc.h"

namespace host {

class WindowSeek {
 public:
  // A seek that takes longer than this shows its progress, redrawn this
  // often; the window's events are read this often meanwhile.
  static constexpr std::uint64_t kShowsAfter = 200'000'000;
  static constexpr std::uint64_t kRedraw = 30'000'000;
  // A seek to the next part's start before it is known (goal kNextPart):
  // the progress fills over this much of the run.
  static constexpr pc::Nanos kUnknownPartSpan = 60'000'000'000;

  // A seek to `goal` (a virtual time, or kNextPart) from virtual time `from`,
  // asked for at wall clock `wall`.
  void start(pc::Nanos from, pc::Nanos goal, std::uint64_t wall);
  bool active() const { return active_; }
  pc::Nanos goal() const { return goal_; }
  // The seek in hand goes to `goal` instead (the run's end, found short of it).
  void retarget(pc::Nanos goal) { goal_ = goal; }
  // Asked for in a pause: at the target the pause goes on.
  void resume_paused() { resume_paused_ = true; }
  // The run has reached the target: the seek is over. True when the pause it
  // was asked from goes on there.
  bool arrive();
  // A new run from power-on: the quiet run starts from its beginning.
  void restart() { from_ = 0; }

  // At a frame the seek passes over, at wall clock `wall`: whether the
  // window's events are due.
  bool events_due(std::uint64_t wall);
  // At the same frame, made at virtual time `t`, with a picture on screen:
  // the part of the way done (0..1, not clamped) when its progress is to be
  // drawn now; nothing for a young seek or one drawn lately.
  std::optional<double> progress_due(pc::Nanos t, std::uint64_t wall);

 private:
  bool active_ = false;
  bool resume_paused_ = false;
  pc::Nanos from_ = 0;        // virtual time the quiet run started from
  pc::Nanos goal_ = 0;        // its target, or kNextPart
  std::uint64_t asked_ = 0;   // wall clock when the seek was asked for
  std::uint64_t events_ = 0;  // wall clock when the events were last read
  std::uint64_t drawn_ = 0;   // wall clock when the progress was last drawn
};

}  // namespace host
