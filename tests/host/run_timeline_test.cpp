// The window's timeline: the lines of a run with --timeline read in the live
// run's time (later by as long as typed menus took), the keys a new scan is
// given, the run beside the window started, read and ended; and, against
// real runs of the demo whose menus are typed late, the length and the part
// starts the window shows.
#include "host/window/run_timeline.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/shared/input_player.h"
#include "host/shared/line_editor.h"
#include "host/shared/options.h"
#include "host/shared/program.h"
#include "host/shared/quiet_runs.h"
#include "host/shared/run.h"
#include "host/window/timeline_scan.h"
#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"

namespace {

using host::PartStart;
using host::RunTimeline;

constexpr pc::Nanos kFrame = 14'268'000;  // a frame at 70.086 a second, rounded up

const char* const kScanLines[] = {
    R"({"t":0.229995820,"event":"part_begin","name":"run_doom_plasma"})",
    "cobaltrune: not a line of the timeline",
    R"({"t":46.184741829,"event":"part_begin","name":"run_crazy_logo"})",
    R"({"t":299.500048000,"event":"exit","code":0})",
};

TEST(RunTimeline, ScannedTimesBecomeTheLiveRunsOnceTheTimeTheMenusTookIsKnown) {
  struct Case {
    bool menus_answered;
    pc::Nanos live_first;  // -1: the live run has not begun its first part
    pc::Nanos end;         // the length the window shows; 0: not known
    pc::Nanos second;      // where the second part begins in the live run
  };
  const Case cases[] = {
      {true, -1, 299'500'048'000, 46'184'741'829},
      {true, 229'995'820, 299'500'048'000, 46'184'741'829},
      {false, -1, 0, -1},
      // Typed in 5 s: everything 5 s later.
      {false, 5'229'995'820, 304'500'048'000, 51'184'741'829},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.menus_answered) + " " + std::to_string(c.live_first));
    RunTimeline t(c.menus_answered);
    int taken = 0;
    for (const char* line : kScanLines) taken += t.take_line(line);
    EXPECT_EQ(taken, 3);
    if (c.live_first >= 0) {
      t.live_first_part(c.live_first);
      t.live_first_part(c.live_first + 1'000'000'000);  // a replay's later one changes nothing
    }
    EXPECT_EQ(t.end(), c.end);
    EXPECT_EQ(t.known_to(), c.end > 0 ? c.end : -1);
    // The part the live run has seen comes once, as it saw it.
    const std::vector<PartStart> live = {
        {c.live_first >= 0 ? c.live_first + 3 : 1, "run_doom_plasma"}};
    const std::vector<PartStart> parts = t.parts(live);
    ASSERT_EQ(parts.size(), c.second >= 0 ? 2u : 1u);
    EXPECT_EQ(parts[0].t, live[0].t);
    if (c.second >= 0) {
      EXPECT_EQ(parts[1].t, c.second);
    }
  }
}

TEST(RunTimeline, ANewScanForgetsWhatTheOneBeforeToldFromTheKeyOn) {
  RunTimeline t(false);
  t.live_first_part(2'229'995'820);
  for (const char* line : kScanLines) t.take_line(line);
  t.forget_from(30'000'000'000);  // a key typed at 30 s of the live run
  EXPECT_EQ(t.end(), 301'500'048'000) << "the end before, as an estimate";
  EXPECT_TRUE(t.end_estimated());
  EXPECT_EQ(t.known_to(), 2'229'995'820);
  EXPECT_EQ(t.parts({}).size(), 1u);
  EXPECT_EQ(t.shift(), 2'000'000'000);  // still known without the scan's first part
  // The new scan tells its first part again, then the rest.
  t.take_line(kScanLines[0]);
  t.take_line(R"({"t":40.000000000,"event":"exit","code":0})");
  EXPECT_EQ(t.parts({}).size(), 1u);
  EXPECT_EQ(t.end(), 42'000'000'000);
  EXPECT_FALSE(t.end_estimated());
}

// A seek back starts the live run again. Back to before its first part (as
// Ctrl+Home does) the menus are answered anew, at another moment: the length
// and the parts move by the new time. Back to a later moment the replay
// answers them as before, and the shift stands meanwhile.
TEST(RunTimeline, ARunStartedAgainBeforeItsFirstPartTakesTheNewTimeOfTheMenus) {
  struct Case {
    pc::Nanos target;     // where the run started again goes on
    pc::Nanos replayed;   // its first part's start, told after the restart
    pc::Nanos end_after;  // the length shown before the replay tells it
    pc::Nanos end;        // and after
  };
  const Case cases[] = {
      // Ctrl+Home, the menus typed in 1 s instead of 9 s.
      {0, 1'229'995'820, 0, 300'500'048'000},
      // Back to 5 s, before the menus' answers: they come again as typed.
      {5'229'995'820, 9'229'995'820, 0, 308'500'048'000},
      // Back to 30 s: the replay types the menus as before.
      {30'000'000'000, 9'229'995'820, 308'500'048'000, 308'500'048'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RunTimeline t(false);
    for (const char* line : kScanLines) t.take_line(line);
    t.live_first_part(9'229'995'820);
    ASSERT_EQ(t.end(), 308'500'048'000);
    t.live_run_restarted(c.target);
    EXPECT_EQ(t.end(), c.end_after);
    t.live_first_part(c.replayed);
    EXPECT_EQ(t.end(), c.end);
    EXPECT_EQ(t.parts({}).at(1).t, 46'184'741'829 + c.end - 299'500'048'000);
  }
}

TEST(RunTimeline, TheScanGetsTheLiveRunsKeysAtItsOwnTimes) {
  const std::vector<host::ScriptedKey> scripted = {{1'000'000'000, {'1', 2}},
                                                   {90'000'000'000, {27, 1}}};
  const std::vector<host::TypedKey> typed = {{10, 4'000'000'000, {'\r', 0x1C}},
                                             {900, 60'500'000'000, {'A', 0x1E}},
                                             {950, 61'000'000'000, {1, 0x1E}}};  // Ctrl+A
  struct Case {
    bool menus_answered;
    const char* script;
  };
  const Case cases[] = {
      {true, "1.000000000:1,4.000000000:enter,60.500000000:A,90.000000000:esc"},
      // Typed menus, the first part at 5.229995820 s (0.229995820 s in the
      // scan): the keys before it went into the menus.
      {false, "55.500000000:A,85.000000000:esc"},
  };
  for (const Case& c : cases) {
    RunTimeline t(c.menus_answered);
    t.live_first_part(5'229'995'820);
    t.take_line(kScanLines[0]);
    bool complete = true;
    EXPECT_EQ(t.scan_keys(scripted, typed, &complete), c.script);
    EXPECT_FALSE(complete) << "Ctrl+A has no name to give the scan";
    EXPECT_TRUE(t.scan_keys(scripted, {typed[0]}, &complete).size() > 0);
    EXPECT_TRUE(complete);
  }
  EXPECT_EQ(host::key_script_name({'a', 0x1E}), "a");
  EXPECT_EQ(host::key_script_name({0, 0x44}), "f10");
  EXPECT_EQ(host::key_script_name({'a', 0x30}), "") << "a scan code that is not the letter's";
}

// ---------------------------------------------------------------- the run beside

bool process_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits (at most 10 s) until the scan's output has ended, taking its lines.
std::vector<std::string> all_lines(host::TimelineScan& scan) {
  std::vector<std::string> lines;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (scan.alive() && std::chrono::steady_clock::now() < give_up) {
    for (std::string& l : scan.take_lines()) lines.push_back(std::move(l));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return lines;
}

// Its pid, from the children of this process (the scan's only).
pid_t only_child() {
  std::FILE* f =
      std::fopen(("/proc/self/task/" + std::to_string(::getpid()) + "/children").c_str(), "r");
  long pid = -1;
  if (f) {
    if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
    std::fclose(f);
  }
  return static_cast<pid_t>(pid);
}

TEST(TimelineScan, TheRunBesideIsReadWithoutWaitingAndNeverOutlivesItsUse) {
  {  // One that ends by itself is waited for at the end of its output.
    host::TimelineScan scan;
    ASSERT_TRUE(scan.start({"/bin/sh", "-c", "echo one; sleep 0.3; printf 'two\\nthr'; echo ee"}));
    const pid_t pid = only_child();
    const auto before = std::chrono::steady_clock::now();
    std::vector<std::string> lines = scan.take_lines();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    for (std::string& l : all_lines(scan)) lines.push_back(std::move(l));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(scan.alive());
    EXPECT_TRUE(process_gone(pid)) << "no zombie left";
  }
  for (const std::string how : {"stop", "start again", "destroyed"}) {
    SCOPED_TRACE(how);
    pid_t pid = -1;
    {
      host::TimelineScan scan;
      ASSERT_TRUE(scan.start({"/bin/sleep", "30"}));
      pid = only_child();
      ASSERT_GT(pid, 0);
      if (how == "stop") scan.stop();
      if (how == "start again") {
        ASSERT_TRUE(scan.start({"/bin/true"}));
      }
      if (how != "destroyed") {
        EXPECT_TRUE(process_gone(pid)) << "killed and waited for";
      }
    }
    EXPECT_TRUE(process_gone(pid));
  }
  host::TimelineScan scan;
  EXPECT_FALSE(scan.start({"/nonexistent/program"}));
  EXPECT_FALSE(scan.alive());
}

// ---------------------------------------------------------------- real runs

// What a run of the demo did: its parts' starts and its exit.
struct RealRun {
  std::vector<PartStart> parts;
  pc::Nanos exit = -1;
};

// The demo with its menus typed as a person types them in the window: keys
// at virtual moments into the keyboard buffer, read as a line while the
// machine idles, as the window's console does; the automatic Enter at the
// end, as a headless run has it.
class TypedMenusHost final : public pc::Host {
 public:
  explicit TypedMenusHost(std::vector<host::ScriptedKey> keys)
      : input_(std::move(keys), host::AutoEnterUse::PressUnsaid) {}
  bool wants_picture(std::uint64_t number) override {
    return wanted_ = input_.wants_picture(number);
  }
  void frame(const pc::Frame& f, std::uint64_t number) override {
    input_.frame(f, number, wanted_);
  }
  void poll_input(pc::Nanos now) override { input_.poll(now, nullptr); }
  pc::Nanos next_input_time() override { return input_.next_time(); }
  void console_out(std::string_view) override {}
  void warning(std::string_view) override {}
  bool console_in_shown() const override { return typed_.shown(); }
  int console_in() override {
    typed_.begin_read();
    for (;;) {
      typed_.take_keys();
      if (int c = typed_.next(); c >= 0) return c;
      if (pc::stop_requested() || pc::now() > 60'000'000'000) return -1;
      pc::idle();
    }
  }
  void event(const pc::Event& e) override {
    const std::string_view name(e.name);
    const pc::EventField* field = e.field("name");
    if (name == "part_begin" && field && field->is_text()) run.parts.push_back({e.t, field->text});
    if (name == "exit") run.exit = e.t;
  }
  RealRun run;

 private:
  host::InputPlayer input_;
  host::LineEditor typed_;
  bool wanted_ = false;
};

RealRun typed_menus_run(const pc::Machine& machine, const std::string& keys) {
  host::Options o;
  o.machine = &machine;
  o.demo_args = {"cobaltrune", "0"};
  std::string error;
  EXPECT_TRUE(host::parse_key_script(keys, &o.keys, &error)) << error;
  auto h = std::make_unique<TypedMenusHost>(o.keys);  // a frame is large
  host::run_program(host::demo_program(), o, COBALT_DATA_DIR, *h);
  return h->run;
}

// What the window learns from the run beside it: the demo's own program
// with --timeline, as the window starts it, on the same machine.
RunTimeline scanned(const pc::Machine& machine) {
  RunTimeline t(false);
  host::TimelineScan scan;
  EXPECT_TRUE(scan.start({DEMO_PROGRAM, "--timeline", "--data", COBALT_DATA_DIR, "--sound", "none",
                          "--machine", machine.name, "--", "0"}));
  for (const std::string& line : all_lines(scan)) EXPECT_TRUE(t.take_line(line)) << line;
  return t;
}

TEST(RunTimeline, WithTheMenusTypedLateTheWindowKnowsTheRealRunsEndAndPartsWithinAFrame) {
  struct Case {
    const char* machine;
    const char* menus;  // typed: no sound; or the GUS at 220h
  };
  const Case cases[] = {
      {"486dx2-66", "5:1,5.1:enter"},
      {"486dx2-66", "7.3:2,7.35:enter,9.013:2,9.2:enter"},
      {"386sx-16", "5:1,5.1:enter"},
      {"pentium-90", "6.77:2,6.9:enter,7.5:2,7.6:enter"},
  };
  const host::Program demo = host::demo_program();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.menus);
    const pc::Machine& machine = *pc::find_machine(c.machine);
    const RealRun real = typed_menus_run(machine, c.menus);
    ASSERT_FALSE(real.parts.empty());
    ASSERT_GT(real.exit, 0);
    ASSERT_GT(real.parts.front().t, 5'000'000'000);

    RunTimeline t = scanned(machine);
    t.live_first_part(real.parts.front().t);
    EXPECT_NEAR(static_cast<double>(t.end()), static_cast<double>(real.exit), kFrame);
    const std::vector<PartStart> told = t.parts({});
    ASSERT_EQ(told.size(), real.parts.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].name, real.parts[i].name);
      EXPECT_NEAR(static_cast<double>(told[i].t), static_cast<double>(real.parts[i].t), kFrame);
    }
    // On the default machine the length is known before the scan has said
    // anything: the program's own for the start part, shifted the same way.
    if (&machine == &pc::default_machine()) {
      host::Recorder recorder;
      recorder.expect_length(demo.run_lengths[0], demo.first_parts[0]);
      const pc::EventField name("name", real.parts.front().name.c_str());
      recorder.replay().event(pc::Event{real.parts.front().t, 0, "part_begin", {&name, 1}});
      EXPECT_NEAR(static_cast<double>(recorder.run_length()), static_cast<double>(real.exit),
                  kFrame);
    }
  }
}

TEST(DemoLengths, TheProgramsOwnLengthsAreWhatRunsTake) {
  const host::Program demo = host::demo_program();
  ASSERT_EQ(demo.run_lengths.size(), 6u);
  ASSERT_EQ(demo.first_parts.size(), 6u);
  for (std::size_t start = 0; start < 6; ++start) {
    SCOPED_TRACE(start);
    host::Options o;
    o.sound = host::SoundChoice::None;
    o.demo_args = {"cobaltrune", std::to_string(start)};
    const std::vector<PartStart> parts = host::scan_part_starts(o, demo, COBALT_DATA_DIR);
    const std::optional<host::RunEnd> end =
        host::run_end_before(o, demo, COBALT_DATA_DIR, 1'200'000'000'000, true);
    ASSERT_FALSE(parts.empty());
    ASSERT_TRUE(end);
    // To the microsecond, as the event log gives them.
    EXPECT_EQ(end->t / 1000, demo.run_lengths[start] / 1000);
    EXPECT_EQ(parts.front().t / 1000, demo.first_parts[start] / 1000);
  }
}

}  // namespace
