// The host of the runs with no output: the part scan and the end's search.
#include "host/shared/quiet_runs.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "host/shared/input_player.h"
#include "host/shared/run.h"
#include "machine/control.h"
#include "machine/host.h"

namespace host {

namespace {

// Runs the program with no output, its keys scripted and the automatic Enter
// used as `use` says, and notes where its parts begin and how it exits. A
// part scan (`stop_at_end_screen`) also stops at the text screen that
// follows the pictures (the end screen), and tells `calls` as it learns.
class QuietHost final : public pc::Host {
 public:
  QuietHost(const Options& o, AutoEnterUse use, bool stop_at_end_screen, const ScanCalls& calls)
      : input_(o.keys, use), stop_at_end_screen_(stop_at_end_screen), calls_(calls) {}
  bool wants_picture(std::uint64_t number) override {
    return wanted_ = input_.wants_picture(number);
  }
  void frame(const pc::Frame& f, std::uint64_t number) override {
    if (calls_.each_frame) calls_.each_frame();
    input_.frame(f, number, wanted_);
  }
  void poll_input(pc::Nanos now) override { input_.poll(now, nullptr); }
  pc::Nanos next_input_time() override { return input_.next_time(); }
  void console_out(std::string_view) override {}
  int console_in() override { return -1; }
  void warning(std::string_view) override {}
  void event(const pc::Event& e) override {
    const std::size_t known = replay_.part_starts().size();
    replay_.event(e);
    if (replay_.part_starts().size() > known && calls_.part) {
      // Parts come in time order from power-on: the new one is the last.
      const PartStart& p = replay_.part_starts().back();
      calls_.part(static_cast<int>(known), static_cast<double>(p.t) / 1e9, p.name);
    }
    const std::string_view name = e.name;
    if (name == "exit") {
      const pc::EventField* code = e.field("code");
      end_ = RunEnd{e.t, code && !code->is_text() ? static_cast<int>(code->number) : 0};
    }
    if (name != "mode" || !stop_at_end_screen_) return;
    const pc::EventField* mode = e.field("mode");
    if (!mode || mode->is_text()) return;
    if (mode->number != 3)
      graphics_ = true;
    else if (graphics_)
      pc::request_stop(0);
  }
  const std::vector<PartStart>& parts() const { return replay_.part_starts(); }
  const std::optional<RunEnd>& end() const { return end_; }

 private:
  InputPlayer input_;  // the scripted keys, and the automatic Enter
  bool stop_at_end_screen_;
  const ScanCalls& calls_;
  bool graphics_ = false;
  bool wanted_ = false;
  Replay replay_;
  std::optional<RunEnd> end_;
};

}  // namespace

std::optional<RunEnd> run_end_before(const Options& o, const Program& program,
                                     const std::string& data_dir, pc::Nanos t, bool auto_enter,
                                     const ScanCalls& calls) {
  auto host =
      std::make_unique<QuietHost>(o, auto_enter ? AutoEnterUse::PressUnsaid : AutoEnterUse::Off,
                                  false, calls);  // a frame is large
  Options quiet = o;
  quiet.time_limit = std::min(t, o.time_limit);
  run_program(program, quiet, data_dir, *host);
  pc::power_on(nullptr);
  const std::optional<RunEnd>& end = host->end();
  if (end && end->t < t) return end;
  return std::nullopt;
}

std::vector<PartStart> scan_part_starts(const Options& o, const Program& program,
                                        const std::string& data_dir, const ScanCalls& calls,
                                        pc::Nanos limit) {
  // It stops where a headless run would press a key by itself (the demo
  // waits for one and the picture is still).
  auto scan =
      std::make_unique<QuietHost>(o, AutoEnterUse::EndRun, true, calls);  // a frame is large
  Options scanned = o;
  scanned.time_limit = std::min(limit, o.time_limit);
  run_program(program, scanned, data_dir, *scan);
  if (calls.end) calls.end(static_cast<double>(pc::now()) / 1e9);
  pc::power_on(nullptr);
  return scan->parts();
}

}  // namespace host
