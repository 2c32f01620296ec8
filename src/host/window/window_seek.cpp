#include "host/window/window_seek.h"

#include <algorithm>

#include "host/shared/seek_steps.h"

namespace host {

void WindowSeek::start(pc::Nanos from, pc::Nanos goal, std::uint64_t wall) {
  active_ = true;
  asked_ = wall;
  from_ = from;
  goal_ = goal;
}

bool WindowSeek::arrive() {
  active_ = false;
  const bool paused = resume_paused_;
  resume_paused_ = false;
  return paused;
}

bool WindowSeek::events_due(std::uint64_t wall) {
  if (wall - events_ < kRedraw) return false;
  events_ = wall;
  return true;
}

std::optional<double> WindowSeek::progress_due(pc::Nanos t, std::uint64_t wall) {
  if (wall - asked_ < kShowsAfter || wall - drawn_ < kRedraw) return std::nullopt;
  drawn_ = wall;
  const pc::Nanos span =
      goal_ == kNextPart ? kUnknownPartSpan : std::max<pc::Nanos>(goal_ - from_, 1);
  return static_cast<double>(t - from_) / static_cast<double>(span);
}

}  // namespace host
