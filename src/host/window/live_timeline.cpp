// The live window's timeline: the run of this program beside it with
// --timeline, its lines, and a new one when the run's keys change.
#include <cinttypes>
#include <cstdio>

#include "host/shared/options.h"
#include "host/window/live_host.h"
#include "machine/control.h"

namespace host {

namespace {

// Its lines are looked for this often (wall clock).
constexpr std::uint64_t kReadEvery = 20'000'000;

std::string seconds9(pc::Nanos t) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRId64 ".%09" PRId64, t / 1'000'000'000, t % 1'000'000'000);
  return text;
}

}  // namespace

void LiveHost::start_timeline(const Options& options, const std::string& data_dir) {
  timeline_ = RunTimeline(options_answer_menus(options));
  scripted_ = options.keys;
  // The program's own binary, as the kernel knows it (also when its file
  // has been replaced since); the menus answered at once (whatever the
  // answers, the sound keeps the run's timing); the same machine, limit
  // and start part.
  scan_args_ = {"/proc/self/exe", "--timeline", "--data",    data_dir,
                "--sound",        "none",       "--machine", options_machine(options).name};
  if (options.time_limit != pc::kNever) {
    scan_args_.push_back("--time-limit");
    scan_args_.push_back(seconds9(options.time_limit));
  }
  scan_tail_ = {"--"};
  scan_tail_.insert(scan_tail_.end(), options.demo_args.begin() + 1, options.demo_args.end());
  scan_timeline();
}

void LiveHost::scan_timeline() {
  if (scan_args_.empty()) return;
  const std::vector<TypedKey>& typed = recorder_.replay().typed();
  typed_seen_ = typed.size();
  last_typed_seen_ = typed.empty() ? -1 : typed.back().t;
  scan_keys_ = timeline_.scan_keys(scripted_, typed, &scan_told_all_);
  std::vector<std::string> args = scan_args_;
  if (!scan_keys_.empty()) {
    args.push_back("--keys");
    args.push_back(scan_keys_);
  }
  args.insert(args.end(), scan_tail_.begin(), scan_tail_.end());
  if (!scan_.start(args) && verbose_)
    std::fputs("cobaltrune: the run's timeline cannot be scanned beside it\n", stderr);
}

void LiveHost::read_timeline() {
  if (scan_args_.empty()) return;
  const std::uint64_t wall = wall_ns();
  if (wall - timeline_read_ < kReadEvery) return;
  timeline_read_ = wall;
  bool learnt = false;
  if (scan_.alive())
    for (const std::string& line : scan_.take_lines()) learnt |= timeline_.take_line(line);
  // A key the scan was not given (typed now, or scripted and moved by
  // the time the menus took, once that is known): the run may go another
  // way from there, and is scanned again.
  const std::vector<TypedKey>& typed = recorder_.replay().typed();
  const bool typed_changed =
      typed.size() != typed_seen_ || (typed.empty() ? -1 : typed.back().t) != last_typed_seen_;
  const bool shift_learnt = timeline_.shift_known() && !shift_seen_;
  shift_seen_ = timeline_.shift_known();
  if ((typed_changed || shift_learnt) && !rescan_at_target_) {
    bool all = true;
    const std::string keys = timeline_.scan_keys(scripted_, typed, &all);
    if (keys != scan_keys_ || all != scan_told_all_) {
      timeline_.forget_from(typed_changed && !typed.empty() ? typed.back().t : 0);
      scan_timeline();
      learnt = true;
    } else {
      typed_seen_ = typed.size();
      last_typed_seen_ = typed.empty() ? -1 : typed.back().t;
    }
  }
  if (verbose_ && !length_said_ && timeline_.end() > 0) {
    length_said_ = true;
    std::fprintf(stderr, "cobaltrune: the run's length, %.3f s, known %.2f s after launch\n",
                 static_cast<double>(timeline_.end()) / 1e9, static_cast<double>(wall) / 1e9);
  }
  if (learnt) {
    seek_to_known_end();
    update_title();
  }
}

std::vector<PartStart> LiveHost::known_parts() const {
  return timeline_.parts(recorder_.replay().part_starts());
}

}  // namespace host
