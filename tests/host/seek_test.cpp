// Seeking by replay, on the demo itself: a run with --seek T writes from T on
// exactly what a whole run writes after T (frame records, sound, events).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/shared/options.h"
#include "host/shared/replay.h"
#include "host/shared/seek_steps.h"
#include "machine/control.h"
#include "machine/pc.h"
#include "machine/vga_timing.h"
#include "run_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::cat;
using host_test::quote;
using host_test::read_text;
using host_test::temp_dir;

TEST(SeekMoment, SecondsOrMinutesAndSeconds) {
  struct Case {
    const char* text;
    pc::Nanos t;  // -1: refused
  } cases[] = {
      {"75", 75'000'000'000},
      {"12.5", 12'500'000'000},
      {"1:15", 75'000'000'000},
      {"4:05.5", 245'500'000'000},
      {"0:00", 0},
      {"1:5", -1},
      {"1:60", -1},
      {":30", -1},
      {"1:30:00", -1},
      {"-5", -1},
      {"", -1},
      {"1:3x", -1},
  };
  for (const Case& c : cases) {
    std::optional<pc::Nanos> t = host::parse_moment(c.text);
    if (c.t < 0)
      EXPECT_FALSE(t) << c.text;
    else
      EXPECT_EQ(t, c.t) << c.text;
  }
}

TEST(SeekOption, NeedsTheMenusAnsweredAndATimeBeforeTheLimit) {
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "cobaltrune");
    return host::parse_command_line(static_cast<int>(args.size()), args.data());
  };
  EXPECT_EQ(parse({"--seek", "75", "--sound", "none"}).options.seek, 75'000'000'000);
  EXPECT_TRUE(parse({"--seek", "1:15", "--gus-port", "220"}).run);
  EXPECT_TRUE(parse({"--seek", "0"}).run);  // nothing to replay
  for (std::vector<const char*> bad : {std::vector<const char*>{"--seek", "75"},
                                       {"--seek", "75", "--sound", "gus"},
                                       {"--seek", "75", "--sound", "none", "--time-limit", "70"},
                                       {"--seek", "soon", "--sound", "none"}}) {
    host::ParsedCommandLine r = parse(bad);
    EXPECT_FALSE(r.run) << bad[1];
    EXPECT_EQ(r.exit_code, host::kExitUsage);
    EXPECT_NE(r.err.find("--seek"), std::string::npos) << r.err;
  }
  EXPECT_NE(host::usage_text().find("--seek T"), std::string::npos);
}

// A seek past the run's end, or past a key that ends it, says so and ends
// with 65 before any output is touched: an earlier file stays as it was.
// One within the run writes from there.
TEST(SeekOption, PastTheRunsEndWritesNothing) {
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--seek", "2", "show", "1"}, 65},
      {{"--seek", "1.5", "--keys", "1:esc", "clock"}, 65},
      {{"--seek", "0.5", "show", "1"}, 0},
  };
  for (const auto& c : cases) {
    const std::string dir = host_test::temp_dir("past-end");
    std::ofstream(dir + "/e.jsonl") << "earlier\n";
    std::vector<std::string> args = {"--headless",     "--sound", "none",        "--events",
                                     dir + "/e.jsonl", "--wav",   dir + "/a.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    host_test::Result r = host_test::run(args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 65) {
      EXPECT_NE(r.err.find("the run ends before it"), std::string::npos) << r.err;
      EXPECT_EQ(host_test::read_text(dir + "/e.jsonl"), "earlier\n");
      EXPECT_FALSE(fs::exists(dir + "/a.wav"));
    } else {
      EXPECT_EQ(host_test::exit_line_code(host_test::read_text(dir + "/e.jsonl")), 0);
      EXPECT_GT(fs::file_size(dir + "/a.wav"), 44u);
    }
  }
}

TEST(SeekStep, GoesByTimeByFrameAndByPart) {
  using host::SeekStep;
  constexpr pc::Nanos s = 1'000'000'000;
  const std::vector<host::PartStart> parts = {{0, "a"}, {46 * s, "b"}, {59 * s, "c"}};
  struct Case {
    SeekStep step;
    pc::Nanos from, to;
  } cases[] = {
      {SeekStep::Back5, 50 * s, 45 * s},
      {SeekStep::Back5, 3 * s, 0},
      {SeekStep::Forward30, 50 * s, 80 * s},
      {SeekStep::Back30, 50 * s, 20 * s},
      {SeekStep::Start, 50 * s, 0},
      // A frame is handed over a little after its time, at the next operation.
      {SeekStep::FrameForward, host::frame_handover(700) + 5000, host::frame_handover(701)},
      {SeekStep::FrameBack, host::frame_handover(700) + 5000, host::frame_handover(699)},
      {SeekStep::FrameBack, host::frame_handover(700), host::frame_handover(699)},
      {SeekStep::PreviousPart, 50 * s, 46 * s},     // the part shown
      {SeekStep::PreviousPart, 46 * s + s / 2, 0},  // just after its start: the one before
      {SeekStep::NextPart, 50 * s, 59 * s},
      {SeekStep::NextPart, 60 * s, host::kNextPart},  // not reached yet
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::seek_step_target(c.step, c.from, parts), c.to)
        << static_cast<int>(c.step) << " from " << c.from;
}

// Typed keys come again at the input poll they came at; a key typed after a
// seek back drops the ones logged after it.
TEST(SeekReplay, TypedKeysReplayAtTheirPoll) {
  pc::power_on(nullptr);
  host::Replay replay;
  replay.poll();
  replay.poll();
  replay.type({'a', 0x1E});
  replay.poll();
  replay.type({'b', 0x30});
  ASSERT_EQ(replay.typed().size(), 2u);
  EXPECT_EQ(replay.typed()[0].poll, 2u);
  EXPECT_EQ(replay.typed()[1].poll, 3u);

  replay.restart();
  pc::power_on(nullptr);
  replay.poll();
  EXPECT_FALSE(pc::kbhit());
  replay.poll();
  ASSERT_TRUE(pc::kbhit());
  EXPECT_EQ(pc::getch(), 'a');
  EXPECT_TRUE(replay.replaying_keys());
  replay.type({'c', 0x2E});  // instead of 'b'
  ASSERT_EQ(replay.typed().size(), 2u);
  EXPECT_EQ(replay.typed()[1].key.ascii, 'c');
  EXPECT_FALSE(replay.replaying_keys());
  pc::power_on(nullptr);
}

// Bytes the terminal gave the menus come again at their poll, in order, and
// the terminal is not read while some are still to come.
TEST(SeekReplay, TerminalBytesReplayAtTheirPoll) {
  host::Replay replay;
  replay.poll();
  replay.note_console_byte('2');
  replay.note_console_byte('\n');
  replay.poll();
  replay.note_console_byte('3');
  replay.restart();
  EXPECT_TRUE(replay.replaying_console());
  EXPECT_EQ(replay.replayed_console_byte(), -1);  // not yet
  replay.poll();
  EXPECT_EQ(replay.replayed_console_byte(), '2');
  EXPECT_EQ(replay.replayed_console_byte(), '\n');
  EXPECT_EQ(replay.replayed_console_byte(), -1);
  replay.poll();
  EXPECT_EQ(replay.replayed_console_byte(), '3');
  EXPECT_FALSE(replay.replaying_console());
}

#ifdef DEMO_PROGRAM

// What a run wrote: a digest of each frame record with its number, the sound
// samples and the event lines.
struct Written {
  int code = -1;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> frames;
  std::string wav;  // the samples, without the header
  std::vector<std::string> events;
};

// FNV-1a over 8-byte words (then the bytes left): a byte at a time took
// most of a whole run's check.
std::uint64_t digest(const char* p, std::size_t n) {
  std::uint64_t h = 14695981039346656037ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    h = (h ^ word) * 1099511628211ull;
  }
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}

// The demo with music, a key at 235 s (space, which ends it) and a limit of
// 240 s, from `seek` on, on `machine` (empty: the default).
Written run_demo(const std::string& name, const std::string& seek,
                 const std::string& machine = "") {
  const std::string dir = temp_dir(name);
  std::string cmd = cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
                        " --headless --sound gus --gus-port 220 --keys 235:space --time-limit 240"
                        " --record ",
                        dir, " --wav ", dir, "/sound.wav");
  if (!seek.empty()) cmd += cat(" --seek ", seek);
  if (!machine.empty()) cmd += cat(" --machine ", machine);
  cmd += cat(" >", dir, "/out 2>", dir, "/err </dev/null");
  const int status = std::system(cmd.c_str());
  Written w;
  w.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const host_test::MappedFile frames(dir + "/frames.idx");
  std::string error;
  for (const host_test::FrameRecord& r : host_test::frame_records(frames.text(), &error))
    w.frames.emplace_back(r.number, digest(r.shown.data(), r.shown.size()));
  EXPECT_TRUE(error.empty()) << error;
  w.wav = read_text(dir + "/sound.wav");
  w.wav.erase(0, std::min<std::size_t>(44, w.wav.size()));
  w.events = host_test::lines(read_text(dir + "/events.jsonl"));
  fs::remove_all(dir);
  return w;
}

// The first frame handed over at or after t: frame n is handed over when its
// last visible line has been drawn.
std::uint32_t first_frame_at(pc::Nanos t) {
  std::uint32_t n = 0;
  while (host::frame_handover(n) < t) ++n;
  return n;
}

double seconds_of(const std::string& event) {
  return std::stod(event.substr(event.find(':') + 1));
}

// `seek` (a run from t) wrote what `whole` wrote from t on.
void expect_written_from(const Written& whole, pc::Nanos t, const Written& seek) {
  EXPECT_EQ(seek.code, whole.code);
  // The seek's records start with the frame on screen at t (the whole run's
  // record of its picture, whichever frame first showed it), then go on as
  // the whole run's do.
  const auto shown = static_cast<std::uint32_t>(pc::vga::ns_to_dots(t) / pc::vga::kDotsPerFrame);
  const std::uint32_t first = first_frame_at(t);
  ASSERT_LE(shown, first);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> expected;
  for (const auto& f : whole.frames)
    if (f.first <= shown) expected = {{shown, f.second}};
  for (const auto& f : whole.frames)
    if (f.first > shown) expected.push_back(f);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(seek.frames.size(), expected.size());
  EXPECT_TRUE(seek.frames == expected);

  const auto from = static_cast<std::size_t>(
      4 * ((static_cast<std::uint64_t>(t) * 44100 + 999'999'999) / 1'000'000'000));
  ASSERT_LT(from, whole.wav.size());
  EXPECT_EQ(seek.wav.size(), whole.wav.size() - from);
  EXPECT_TRUE(seek.wav == whole.wav.substr(from));

  // The log's head, the machine's line, then the events from t on: the end
  // of the whole run's log, from an event at t or later (the log gives times
  // to the microsecond).
  ASSERT_GE(seek.events.size(), 2u);
  ASSERT_LE(seek.events.size(), whole.events.size());
  EXPECT_EQ(seek.events.front(), whole.events.front());
  EXPECT_NE(seek.events.front().find("\"event\":\"machine\""), std::string::npos);
  const std::size_t skipped = whole.events.size() - seek.events.size();
  EXPECT_TRUE(std::equal(seek.events.begin() + 1, seek.events.end(),
                         whole.events.begin() + static_cast<std::ptrdiff_t>(skipped) + 1));
  const double ts = static_cast<double>(t) / 1e9;
  EXPECT_GE(seconds_of(seek.events[1]), ts - 1e-6);
  if (skipped > 0) {
    EXPECT_LE(seconds_of(whole.events[skipped]), ts + 1e-6);
  }
}

// Around and between the parts' starts (46.2 s the logo, 59.0 s the star
// field, 84.9 s the slide show, 119.6 s the warp, 139.4 s the zoom, 140.8 s
// the title, 155.4 s the credits), inside the warp's unpaced drawing, and
// after the scripted key at 235 s.
TEST(SeekRun, WritesWhatTheWholeRunWritesFromThere) {
  const Written whole = run_demo("whole", "");
  ASSERT_EQ(whole.code, 0);
  ASSERT_GT(whole.frames.size(), 1000u);
  for (const char* moment :
       {"0.5", "46.213277", "59.05", "1:24.9", "2:05", "139.355584", "140.84", "155.3", "3:55.5"}) {
    SCOPED_TRACE(moment);
    expect_written_from(whole, *host::parse_moment(moment), run_demo("seek", moment));
  }
}

// On the 386 the warp turns back for most of two minutes: a seek into the
// slides and twice into that turn equals the 386's own whole run.
// Between the end screen's text mode and the exit (a few ms) a seek arrives
// at the text mode, as it did when the run was checked up front; just past the exit it
// ends with 65 and makes no file or folder.
TEST(SeekRun, IntoTheEndScreenWritesFromItsStartAndPastTheExitNothing) {
  const Written whole = run_demo("whole-end", "");
  ASSERT_EQ(whole.code, 0);
  std::size_t end_screen = 0;
  for (std::size_t i = 0; i < whole.events.size(); ++i)
    if (whole.events[i].find("\"event\":\"mode\",\"mode\":3") != std::string::npos) end_screen = i;
  ASSERT_GT(end_screen, 0u);
  const double from = seconds_of(whole.events[end_screen]), exit = seconds_of(whole.events.back());
  ASSERT_GT(exit - from, 0.002);

  const Written seek = run_demo("seek-end", std::to_string((from + exit) / 2));
  EXPECT_EQ(seek.code, 0);
  ASSERT_EQ(seek.events.size(), whole.events.size() - end_screen + 1);
  EXPECT_EQ(seek.events.front(), whole.events.front());
  EXPECT_TRUE(std::equal(seek.events.begin() + 1, seek.events.end(),
                         whole.events.begin() + static_cast<std::ptrdiff_t>(end_screen)));
  ASSERT_FALSE(seek.wav.empty());
  EXPECT_TRUE(whole.wav.ends_with(seek.wav));

  const std::string dir = temp_dir("past-exit");
  const std::string cmd =
      cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
          " --headless --sound gus --gus-port 220 --keys 235:space --time-limit 240 --record ", dir,
          "/R --report ", dir, "/P --wav ", dir, "/a.wav --seek ", std::to_string(exit + 0.01),
          " >/dev/null 2>", dir, "/err </dev/null");
  const int status = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 65);
  EXPECT_NE(read_text(dir + "/err").find("the run ends before it"), std::string::npos);
  for (const char* made : {"/R", "/P", "/a.wav"}) EXPECT_FALSE(fs::exists(dir + made)) << made;
  fs::remove_all(dir);
}

TEST(SeekRun, OnTheSlowestMachineWritesWhatItsWholeRunWrites) {
  const Written whole = run_demo("whole386", "", "386sx-16");
  ASSERT_EQ(whole.code, 0);
  for (const char* moment : {"1:27", "2:10.25", "3:20"}) {
    SCOPED_TRACE(moment);
    expect_written_from(whole, *host::parse_moment(moment),
                        run_demo("seek386", moment, "386sx-16"));
  }
}

#endif

}  // namespace
