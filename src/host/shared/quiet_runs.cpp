// The hosts of the runs with no output: the part scan's and the end's.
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

// Runs the program with no output and notes where its parts begin. It stops
// where a headless run would press a key by itself (the demo waits for one
// and the picture has been still for a while), or at the text screen that
// follows the pictures (the end screen). The picture is looked at every
// eighth frame only (AutoEnter::Watch).
class ScanHost final : public pc::Host {
 public:
  ScanHost(const Options& o, const ScanCalls& calls)
      : input_(o.keys, AutoEnterUse::EndRun), calls_(calls) {}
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
    if (std::string_view(e.name) != "mode") return;
    const pc::EventField* mode = e.field("mode");
    if (!mode || mode->is_text()) return;
    if (mode->number != 3)
      graphics_ = true;
    else if (graphics_)
      pc::request_stop(0);
  }
  const std::vector<PartStart>& parts() const { return replay_.part_starts(); }

 private:
  InputPlayer input_;  // the scripted keys, and the end where Enter would be pressed
  const ScanCalls& calls_;
  bool graphics_ = false;
  bool wanted_ = false;
  Replay replay_;
};

}  // namespace

namespace {

// Runs the program with no output, as a headless run goes, and notes its
// exit.
class EndHost final : public pc::Host {
 public:
  EndHost(const Options& o, bool auto_enter)
      : input_(o.keys, auto_enter ? AutoEnterUse::PressUnsaid : AutoEnterUse::Off) {}
  bool wants_picture(std::uint64_t number) override {
    return wanted_ = input_.wants_picture(number);
  }
  void frame(const pc::Frame& f, std::uint64_t number) override {
    input_.frame(f, number, wanted_);
  }
  void poll_input(pc::Nanos now) override { input_.poll(now, nullptr); }
  pc::Nanos next_input_time() override { return input_.next_time(); }
  void console_out(std::string_view) override {}
  int console_in() override { return -1; }
  void warning(std::string_view) override {}
  void event(const pc::Event& e) override {
    if (std::string_view(e.name) != "exit") return;
    const pc::EventField* code = e.field("code");
    end_ = RunEnd{e.t, code && !code->is_text() ? static_cast<int>(code->number) : 0};
  }
  const std::optional<RunEnd>& end() const { return end_; }

 private:
  InputPlayer input_;
  bool wanted_ = false;
  std::optional<RunEnd> end_;
};

}  // namespace

std::optional<RunEnd> run_end_before(const Options& o, const Program& program,
                                     const std::string& data_dir, pc::Nanos t, bool auto_enter) {
  auto host = std::make_unique<EndHost>(o, auto_enter);  // a frame is large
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
  auto scan = std::make_unique<ScanHost>(o, calls);  // a frame is large
  Options scanned = o;
  scanned.time_limit = std::min(limit, o.time_limit);
  run_program(program, scanned, data_dir, *scan);
  if (calls.end) calls.end(static_cast<double>(pc::now()) / 1e9);
  pc::power_on(nullptr);
  return scan->parts();
}

}  // namespace host
