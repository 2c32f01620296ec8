#include "host/cli/timeline.h"

#include <sys/prctl.h>

#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/shared/quiet_runs.h"
#include "machine/control.h"

namespace host {

namespace {

// Virtual time the runs go on for at most: the demo on the slowest machine
// ends in under 13 minutes.
constexpr pc::Nanos kLongest = 3'600'000'000'000;

// Seconds to the nanosecond, so that a reader seeking to a part's start
// lands where the part begins.
std::string seconds(pc::Nanos t) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRId64 ".%09" PRId64, t / 1'000'000'000, t % 1'000'000'000);
  return text;
}

// One line, flushed at once so that the reader has it while the run goes on.
bool say(const std::string& line) {
  return std::fputs((line + "\n").c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

}  // namespace

int print_timeline(const Options& o, const Program& program, const std::string& data_dir) {
  // Started by a window, it ends with it, however the window ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Each part's start as the scan reaches it, so that the window has it at once.
  bool told = true;
  ScanCalls calls;
  calls.part = [&](int, double at, std::string_view name) {
    const auto t = static_cast<pc::Nanos>(std::llround(at * 1e9));
    told = told && say("{\"t\":" + seconds(t) + ",\"event\":\"part_begin\",\"name\":" +
                       nlohmann::json(std::string(name))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                       "}");
    if (!told) pc::request_stop(1);
  };
  // One run gives the parts and the end as a headless run has it: the
  // automatic Enter pressed where the demo waits for a key in vain, then its
  // end screen up to the exit.
  const std::optional<RunEnd> end =
      run_end_before(o, program, data_dir, kLongest, o.auto_key, calls);
  if (!told) return 1;
  if (end && !say("{\"t\":" + seconds(end->t) +
                  ",\"event\":\"exit\",\"code\":" + std::to_string(end->code) + "}"))
    return 1;
  return 0;
}

}  // namespace host
