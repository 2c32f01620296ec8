// The live window's seeks: the keys' targets, the quiet run to them or the
// run started again, and the progress shown meanwhile.
#include <algorithm>

#include "host/shared/program.h"
#include "host/shared/seek_steps.h"
#include "host/window/live_host.h"
#include "machine/control.h"

namespace host {

// A seek key: from the frame on screen, by the steps of seek_step_target.
void LiveHost::seek(HostKey key) {
  static constexpr std::pair<HostKey, SeekStep> kSteps[] = {
      {HostKey::SeekBack5, SeekStep::Back5},
      {HostKey::SeekForward5, SeekStep::Forward5},
      {HostKey::SeekBack30, SeekStep::Back30},
      {HostKey::SeekForward30, SeekStep::Forward30},
      {HostKey::SeekPreviousPart, SeekStep::PreviousPart},
      {HostKey::SeekNextPart, SeekStep::NextPart},
      {HostKey::SeekStart, SeekStep::Start},
      {HostKey::FrameBack, SeekStep::FrameBack},
      {HostKey::FrameForward, SeekStep::FrameForward},
  };
  for (const auto& [k, step] : kSteps) {
    if (k != key) continue;
    const pc::Nanos position = shown_t_ >= 0 ? shown_t_ : pc::now();
    const std::vector<PartStart> parts = known_parts();
    // Nothing follows the demo's last part, which waits for a key: a seek
    // to the next part would run on quiet for ever.
    pc::Nanos target = seek_step_target(step, position, parts);
    if (step == SeekStep::NextPart && target == kNextPart) {
      // With the run's end known every part before it is known too: after
      // the last, the next stop is the end, where the demo waits for a key.
      if (const pc::Nanos end = known_end(); end > position) {
        start_seek(end);
        return;
      }
      const PartStart* playing = nullptr;
      for (const PartStart& p : parts)
        if (p.t <= position) playing = &p;
      if (playing && playing->name == std::end(kDemoParts)[-1].entry) return;
    }
    start_seek(target, step == SeekStep::NextPart && target != kNextPart);
    return;
  }
}

// Forward, the run in hand goes on quiet to the target; backward, it stops
// and the launcher starts it again (restart()). What was made ahead of the
// sound is dropped either way.
void LiveHost::start_seek(pc::Nanos target, bool at_part) {
  Replay& replay = recorder_.replay();
  if (pc::stop_requested() && !replay.pending()) return;
  // Past the run's end nothing more comes: the seek lands on the end (the
  // demo's last key wait), which the length tells; from there on, a seek on
  // stays where it is.
  const pc::Nanos end = known_end();
  if (end > 0 && target != kNextPart && target > end) {
    if ((shown_t_ >= 0 ? shown_t_ : pc::now()) >= end) return;
    target = end;
  }
  option_seek_ = false;
  recorder_.mark_seek(shown_t_ >= 0 ? shown_t_ : pc::now());
  seek_.start(pc::now(), target, wall_ns());
  // Past what the scan beside the run knows, this run goes there faster
  // than it would: it is ended, and started again at the target.
  if (scan_.running() && (target == kNextPart || target > timeline_.known_to())) {
    scan_.stop();
    rescan_at_target_ = true;
  }
  waiting_key_ = false;
  drop_pending();
  if (target == kNextPart || (at_part && target >= pc::now())) {
    // The part begins where the run now brings it, a few microseconds from
    // where the timeline shifted by the menus' time puts it: the seek
    // lands on its beginning, so the log has its part_begin after the seek.
    replay.skip_to_next_part();
    audio_.drop(false);
  } else if (target >= pc::now()) {
    replay.skip_to(target);
    audio_.drop(false);
  } else {
    replay.request(target);
  }
}

pc::Nanos LiveHost::known_end() const {
  return scan_told_all_ && !timeline_.end_estimated() ? timeline_.end() : 0;
}

void LiveHost::seek_to_known_end() {
  Replay& replay = recorder_.replay();
  const pc::Nanos end = known_end();
  if (!seek_.active() || replay.pending() || end <= 0 || !replay.quiet() ||
      replay.target() <= end || seek_.goal() == kNextPart || replay.target() == pc::kNever)
    return;  // (kNever: bound for a part's beginning, which lies before the end)
  if (option_seek_) {
    recorder_.seek_past_known_end(end);
    return;
  }
  seek_.retarget(end);
  if (end > pc::now())
    replay.skip_to(end);
  else
    replay.set_target(pc::now());
}

// Just short of --seek's target, nothing written yet: the run waits for the
// scan beside it to tell whether the run ends before the target (it may
// wait for a key there, and then never ends by itself).
void LiveHost::wait_for_scan_past(pc::Nanos target) {
  while (option_seek_ && scan_.running() && known_end() <= 0 && timeline_.known_to() < target &&
         !pc::stop_requested()) {
    handle_events();  // the timeline's lines are read too
    SDL_Delay(5);
  }
}

void LiveHost::restart() {
  recorder_.restart();
  timeline_.live_run_restarted(recorder_.replay().target());
  input_.restart();
  // The line editor of the menus starts afresh too.
  typed_ = LineEditor();
  drop_pending();
  audio_.drop(true);
  pacer_.restart();
  seek_.restart();
  key_wait_.restart();
}

void LiveHost::drop_pending() {
  while (!pending_.empty()) {
    spare_.push_back(std::move(pending_.front()));
    pending_.pop_front();
  }
}

// A frame the seek passes over: the window's events are read, and after a
// while the frame on screen shows the seek's progress along its bottom.
void LiveHost::seek_going(pc::Nanos t) {
  if (option_seek_ && recorder_.replay().near_target())
    wait_for_scan_past(recorder_.replay().target());
  const std::uint64_t wall = wall_ns();
  if (seek_.events_due(wall)) handle_events();
  if (!shown_ || !presenter_) return;
  const std::optional<double> done = seek_.progress_due(t, wall);
  if (!done) return;
  pc::Frame shown;
  if (current_) {
    shown = *current_;
  } else {
    shown.mode = 0x13;
    shown.dac[3 * 15] = shown.dac[3 * 15 + 1] = shown.dac[3 * 15 + 2] = 63;
  }
  draw_seek_progress(&shown, *done);
  present(shown);
}

// The first frame at the seek's target: the clock starts afresh there, and
// shows on the picture for a while. In a pause the frame is shown at once
// and the pause goes on (true: the frame has been dealt with).
bool LiveHost::seek_arrived(const pc::Frame& f, std::uint64_t number, pc::Nanos t) {
  const bool paused = seek_.arrive();
  option_seek_ = false;
  recorder_.seek_arrived();
  if (rescan_at_target_) {
    rescan_at_target_ = false;
    scan_timeline();
  }
  pacer_.restart();
  next_refresh_ = 0;
  box_.show_from(wall_ns());
  if (!paused) return false;
  shown_at(t, number);
  present(f);
  pause_loop();
  return true;
}

// In a pause, Right shows the next frame made already, if there is one.
bool LiveHost::show_next_pending() {
  if (pending_.empty()) return false;
  std::unique_ptr<Pending> next = std::move(pending_.front());
  pending_.pop_front();
  shown_at(next->t, next->number);
  box_.show_from(wall_ns());
  present(next->frame);
  spare_.push_back(std::move(next));
  return true;
}

}  // namespace host
