// Runs with no output at all, before a host's own run: the scan of the
// parts' start times, and the search for a run's end before a seek's target.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/options.h"
#include "host/shared/program.h"
#include "host/shared/replay.h"
#include "machine/pc.h"

namespace host {

// What a part scan tells as it learns, each as soon as the run reaches it
// (any may be empty): part `index` of the run (0: its first) begins at
// `seconds` of virtual time, its entry named `name`; the scan stops at
// `seconds` (the program's end, its end screen, the key wait at its end, or
// the limit); `each_frame` runs once a frame (a page lets the browser breathe
// there).
struct ScanCalls {
  std::function<void(int index, double seconds, std::string_view name)> part;
  std::function<void(double seconds)> end;
  std::function<void()> each_frame;
};

// The parts' start times of a run with these options (menus answered by
// them, scripted keys pressed), found by a run with no output at all to the
// end of the program, its end screen, or `limit`. Powers the machine on; a
// host starts its own run afterwards. `calls` hears of each part as the run
// reaches it and of where the scan stopped.
std::vector<PartStart> scan_part_starts(const Options& o, const Program& program,
                                        const std::string& data_dir, const ScanCalls& calls = {},
                                        pc::Nanos limit = 1'200'000'000'000);

// How a run ended: its exit's virtual time and code.
struct RunEnd {
  pc::Nanos t = 0;
  int code = 0;
};
// Where a run with these options ends, when it ends before `t`: found by a
// run with no output up to `t`, with the automatic Enter of a headless run
// when `auto_enter` says so. Nothing when the run reaches `t`. Powers the
// machine on; a host starts its own run afterwards. `calls` hears of each
// part as the run reaches it.
std::optional<RunEnd> run_end_before(const Options& o, const Program& program,
                                     const std::string& data_dir, pc::Nanos t, bool auto_enter,
                                     const ScanCalls& calls = {});

}  // namespace host
