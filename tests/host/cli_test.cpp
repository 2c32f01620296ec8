// Whole runs of the test program through the program's real command line:
// what the options produce, exit codes, and that a run is repeatable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::cat;
using host_test::exit_line_code;
using host_test::lines;
using host_test::output_of;
using host_test::quote;
using host_test::read_text;
using host_test::Result;
using host_test::run;
using host_test::temp_dir;

// Every character of `s` is one of `set`, and there is at least one.
bool made_of(std::string_view s, std::string_view set) {
  return !s.empty() && s.find_first_not_of(set) == std::string_view::npos;
}
constexpr std::string_view kDigits = "0123456789";

// {"t":<seconds>,"frame":<n>,"event":"<name>"...}: returns the name, or "".
std::string event_name(std::string_view e) {
  auto take = [&](std::string_view prefix, std::string_view set) {
    if (e.substr(0, prefix.size()) != prefix) return false;
    e.remove_prefix(prefix.size());
    std::size_t n = e.find_first_not_of(set);
    if (n == 0 || n == std::string_view::npos) return false;
    e.remove_prefix(n);
    return true;
  };
  if (!take("{\"t\":", kDigits) || !take(".", kDigits) || !take(",\"frame\":", kDigits) ||
      e.back() != '}')
    return "";
  std::string_view prefix = ",\"event\":\"";
  if (e.substr(0, prefix.size()) != prefix) return "";
  e.remove_prefix(prefix.size());
  std::size_t end = e.find('"');
  std::string_view name = e.substr(0, end);
  return end != std::string_view::npos && made_of(name, "abcdefghijklmnopqrstuvwxyz_")
             ? std::string(name)
             : "";
}

// <ns> <out8|out16|in8|in16> <port hex> <value hex>
bool is_trace_line(const std::string& l) {
  std::vector<std::string> f;
  std::istringstream in(l);
  for (std::string w; in >> w;) f.push_back(w);
  return f.size() == 4 && cat(f[0], " ", f[1], " ", f[2], " ", f[3]) == l &&
         made_of(f[0], kDigits) &&
         (f[1] == "out8" || f[1] == "out16" || f[1] == "in8" || f[1] == "in16") &&
         made_of(f[2], "0123456789abcdef") && made_of(f[3], "0123456789abcdef");
}

TEST(HeadlessRun, TwoIdenticalRunsRecordIdenticalFiles) {
  std::string a = temp_dir("same-a"), b = temp_dir("same-b");
  const std::vector<std::string> common = {"--headless", "--keys", "1.5:space", "show"};
  std::vector<std::string> args_a = common, args_b = common;
  args_a.insert(args_a.begin(), {"--record", a});
  args_b.insert(args_b.begin(), {"--record", b});
  Result ra = run(args_a), rb = run(args_b);
  ASSERT_EQ(ra.code, 0) << ra.err;
  ASSERT_EQ(rb.code, 0) << rb.err;
  std::string frames = read_text(a + "/frames.idx"), events = read_text(a + "/events.jsonl");
  EXPECT_FALSE(frames.empty());
  EXPECT_FALSE(events.empty());
  EXPECT_TRUE(frames == read_text(b + "/frames.idx"));
  EXPECT_EQ(events, read_text(b + "/events.jsonl"));
}

// With no terminal and no option to answer it, the menu's read ends the
// demo; one line before the demo's own error names the options that answer.
TEST(HeadlessRun, AnUnansweredMenuNamesTheOptionsThatAnswerIt) {
  Result r = run({"--headless", "menu"});
  EXPECT_NE(r.err.find("no answer for the menu on standard input; --sound none, or --sound gus "
                       "--gus-port 220, answers the menus"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(run({"--headless", "--sound", "none", "menu"}).err.find("no answer"),
            std::string::npos);
}

#ifdef DEMO_PROGRAM
// Every data file that is missing or is a folder is named with its path
// before the banner; the demo itself goes on as it would.
TEST(HeadlessRun, MissingDataFilesAreNamedAtStartUp) {
  const std::string dir = temp_dir("data");
  for (const auto& e : fs::directory_iterator(fs::path(DEMO_PROGRAM).parent_path() / "../../data"))
    if (e.path().filename().string().rfind("zt.", 0) == 0)
      fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
  fs::remove(fs::path(dir) / "zt.000");
  fs::remove(fs::path(dir) / "zt.013");
  fs::create_directory(fs::path(dir) / "zt.013");
  const std::string cmd =
      cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM), " --headless --data ", dir,
          " --sound none --time-limit 1 >", dir, "/out 2>", dir, "/err </dev/null");
  const int status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 124);
  const std::vector<std::string> err = lines(read_text(dir + "/err"));
  ASSERT_GE(err.size(), 2u);
  EXPECT_EQ(err[0], cat("cobaltrune: warning: data file ", dir, "/zt.000 is missing"));
  EXPECT_EQ(err[1], cat("cobaltrune: warning: data file ", dir, "/zt.013 is a folder, not a file"));
  EXPECT_EQ(read_text(dir + "/out").rfind("\nCobaltrune demo", 0), 0u);

  // A link loop, a device and a FIFO in the place of data files: each is
  // named, and the font's FIFO ends the run with the demo's own error at
  // once rather than waiting for a writer.
  fs::create_symlink("zt.001", fs::path(dir) / "zt.001x");
  fs::remove(fs::path(dir) / "zt.001");
  fs::rename(fs::path(dir) / "zt.001x", fs::path(dir) / "zt.001");
  fs::remove(fs::path(dir) / "zt.002");
  fs::create_symlink("/dev/urandom", fs::path(dir) / "zt.002");
  fs::remove(fs::path(dir) / "zt.012");
  ASSERT_EQ(mkfifo((dir + "/zt.012").c_str(), 0600), 0);
  const std::string odd = cat("env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 ", quote(DEMO_PROGRAM),
                              " --headless --data ", dir, " --sound none --time-limit 30 >", dir,
                              "/out 2>", dir, "/err </dev/null");
  EXPECT_EQ(WEXITSTATUS(std::system(odd.c_str())), 255);
  const std::string odd_err = read_text(dir + "/err");
  for (const std::string& line :
       {cat("data file ", dir, "/zt.001 cannot be reached: Too many levels of symbolic links"),
        cat("data file ", dir, "/zt.002 is not a regular file"),
        cat("data file ", dir, "/zt.012 is not a regular file"),
        cat("cobaltrune: zt.012: ", dir, "/zt.012 is not a regular file")})
    EXPECT_NE(odd_err.find(line), std::string::npos) << line << "\n" << odd_err;
  EXPECT_NE(read_text(dir + "/out").find("Cannot read font file !"), std::string::npos);
}

// The demo's first 40 seconds with music, twice: the same frames, the same
// events, the same sound.
TEST(HeadlessRun, TheDemoRecordsIdenticallyTwice) {
  std::string dir[2] = {temp_dir("demo-a"), temp_dir("demo-b")};
  int codes[2];
  for (int i = 0; i < 2; ++i) {
    std::string cmd =
        cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
            " --headless --sound gus --gus-port 220 --time-limit 40 --record ", dir[i], " --wav ",
            dir[i], "/sound.wav >", dir[i], "/out 2>", dir[i], "/err </dev/null");
    int status = std::system(cmd.c_str());
    codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  EXPECT_EQ(codes[0], codes[1]);
  // The time limit (124) or the end of the demo (0); a fatal error is a failure.
  EXPECT_TRUE(codes[0] == 0 || codes[0] == 124) << codes[0] << "\n" << read_text(dir[0] + "/err");
  for (const char* file : {"/frames.idx", "/events.jsonl", "/sound.wav", "/out"}) {
    std::string a = read_text(dir[0] + file);
    if (std::string_view(file) == "/events.jsonl") {
      EXPECT_FALSE(a.empty());
    }
    EXPECT_TRUE(a == read_text(dir[1] + file)) << file << " differs between the runs";
  }
}
#endif

TEST(HeadlessRun, RecordHoldsChangedFramesFromTheGraphicsModeOnAndTheEvents) {
  std::string dir = temp_dir("record");
  Result r = run({"--headless", "--record", dir + "/rec", "show", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string frames = read_text(dir + "/rec/frames.idx");
  std::string error;
  const std::vector<host_test::FrameRecord> records = host_test::frame_records(frames, &error);
  ASSERT_TRUE(error.empty()) << error;
  // The picture changes every 35 frames: about 70 frames a second for one
  // second gives two or three different frames, never one a retrace.
  EXPECT_GE(records.size(), 2u);
  EXPECT_LE(records.size(), 4u);
  std::uint32_t previous = 0;
  for (const host_test::FrameRecord& record : records) {
    EXPECT_GT(record.number, previous);
    previous = record.number;
    EXPECT_EQ(record.pixels[0], 1);  // top-left quadrant: index 1
    EXPECT_EQ(record.dac[3], 63);    // whose DAC entry is pure red
  }
  std::vector<std::string> events = lines(read_text(dir + "/rec/events.jsonl"));
  std::string names;
  for (const std::string& e : events) {
    std::string name = event_name(e);
    EXPECT_FALSE(name.empty()) << e;
    names += name + " ";
  }
  EXPECT_NE(names.find("mode part_begin part_end mode exit"), std::string::npos) << names;
}

TEST(HeadlessRun, ScriptedKeysArriveAtTheirVirtualTime) {
  std::string dir = temp_dir("keys");
  Result r = run({"--headless", "--events", dir + "/e.jsonl", "--keys", "0.75:right"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string events = read_text(dir + "/e.jsonl");
  std::size_t key = events.find("\"event\":\"key\",\"code\":0,\"scan\":77");
  ASSERT_NE(key, std::string::npos) << events;
  std::size_t line = events.rfind('\n', key) + 1;  // npos + 1 is the start
  double t = std::stod(events.substr(line + 5));
  EXPECT_GE(t, 0.75);
  EXPECT_LT(t, 0.76);
  // The extended key reads as 0, then its scan code.
  EXPECT_NE(events.find("\"key_read\",\"code\":0}"), std::string::npos);
  EXPECT_NE(events.find("\"key_read\",\"code\":77}"), std::string::npos);
}

// A headless run whose program waits for a key in vain gets Enter once the
// picture has been still for 3 s of continual key tests; a single key test
// after a long still, a key the script will still give, or --no-auto-key
// keep it from coming.
TEST(HeadlessRun, EnterComesByItselfWhenTheProgramWaitsForAKeyInVain) {
  struct Case {
    std::vector<std::string> args;
    int code;
    double key_at;  // virtual seconds; 0: no key
    bool automatic;
  };
  const Case cases[] = {
      {{"wait"}, 0, 3.0, true},
      {{"wait", "4"}, 0, 7.0, true},
      {{"--keys", "10:enter", "wait"}, 0, 10.0, false},
      {{"--no-auto-key", "--time-limit", "5", "wait"}, 124, 0, false},
  };
  for (const Case& c : cases) {
    std::string dir = temp_dir("auto-key");
    std::vector<std::string> args = {"--headless", "--events", dir + "/e.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run(args);
    std::string what = cat(c.args.back(), " ", c.args.front());
    EXPECT_EQ(r.code, c.code) << what << r.err;
    std::string events = read_text(dir + "/e.jsonl");
    std::size_t key = events.find("\"event\":\"key\",");
    EXPECT_EQ(r.err.find("pressing Enter") != std::string::npos, c.automatic) << what << r.err;
    if (c.key_at == 0) {
      EXPECT_EQ(key, std::string::npos) << what << events;
      continue;
    }
    ASSERT_NE(key, std::string::npos) << what << events;
    std::size_t line = events.rfind('\n', key) + 1;
    std::string entry = events.substr(line, events.find('\n', key) - line);
    // Within about five frames: the picture is still from the first frame
    // that shows it whole, and the key comes at a frame.
    EXPECT_NEAR(std::stod(entry.substr(5)), c.key_at, 0.075) << what << entry;
    EXPECT_EQ(entry.find("\"code\":13,\"scan\":28") != std::string::npos, true) << entry;
    EXPECT_EQ(entry.find("\"auto\":1") != std::string::npos, c.automatic) << what << entry;
    EXPECT_EQ(events.find("\"event\":\"key\",", key + 1), std::string::npos) << what << events;
  }
}

TEST(HeadlessRun, TimeLimitEndsTheRunWith124) {
  std::string dir = temp_dir("limit");
  Result r = run({"--headless", "--events", dir + "/e.jsonl", "--time-limit", "0.5"});
  EXPECT_EQ(r.code, 124) << r.err;
  std::vector<std::string> events = lines(read_text(dir + "/e.jsonl"));
  ASSERT_GE(events.size(), 2u);
  const std::string& timeout = events[events.size() - 2];
  EXPECT_NE(timeout.find("\"timeout\""), std::string::npos) << timeout;
  EXPECT_NE(timeout.find("\"t\":0.5"), std::string::npos) << timeout;
  EXPECT_NE(events.back().find("\"exit\",\"code\":124"), std::string::npos) << events.back();
  // The summary line ends every headless run.
  EXPECT_NE(r.err.find("cobaltrune: exit 124 after 0.500 s"), std::string::npos) << r.err;
}

// Standard error that is not a terminal gets one plain line every 10
// virtual seconds, with no carriage returns or escape codes, before the
// summary line.
TEST(HeadlessRun, ProgressIsAPlainLineEveryTenSecondsWithoutATerminal) {
  Result r = run({"--headless", "--time-limit", "25", "show"});
  EXPECT_EQ(r.code, 124) << r.err;
  EXPECT_EQ(r.err.find_first_of("\r\x1b"), std::string::npos) << r.err;
  const std::vector<std::string> expected = {
      "cobaltrune: 10 s, test_picture, 40 %",
      "cobaltrune: 20 s, test_picture, 80 %",
  };
  std::vector<std::string> err = lines(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_EQ(std::vector<std::string>(err.begin(), err.begin() + 2), expected);
  EXPECT_EQ(err[2].rfind("cobaltrune: exit 124 after 25.000 s, ", 0), 0u) << err[2];
  // Shorter than the interval: the summary alone.
  EXPECT_EQ(lines(run({"--headless", "show", "9.5"}).err).size(), 1u);
}

// A file that cannot be written is exit 1 however the run ended, and the
// last line of standard error says what failed.
TEST(HeadlessRun, AnOutputFailureOutweighsHowTheRunEnded) {
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {{{"--headless", "--events", "/dev/full", "--time-limit", "0.5"}},
                        {{"--headless", "--events", "/dev/full", "fail"}},
                        {{"--headless", "--wav", "/dev/full", "--time-limit", "0.5"}}};
  for (const Case& c : cases) {
    Result r = run(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.code, 1) << r.err;
    std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.back().find("exit 1"), std::string::npos) << err.back();
    EXPECT_NE(err.back().find("cannot write '/dev/full'"), std::string::npos) << err.back();
  }
}

// A picture that cannot be written is exit 1 too, and the last line names
// it: a folder in the way of the end screen, or a picture whose write fails
// while the run goes on.
TEST(HeadlessRun, APictureFailureIsExitOneNamingIt) {
  struct Case {
    const char* what;
    const char* name;  // in the --png folder
    const char* message;
  };
  const Case cases[] = {{"folder in the way", "end-screen.png", "cannot create '"},
                        {"disk full", "frame-000035.png", "cannot write '"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = temp_dir("png-fails");
    const std::string picture = dir + "/" + c.name;
    if (std::string_view(c.name) == "end-screen.png")
      fs::create_directory(picture);
    else
      fs::create_symlink("/dev/full", picture);
    Result r = run({"--headless", "--png", dir, "--every", "35", "--time-limit", "2"});
    EXPECT_EQ(r.code, 1) << r.err;
    std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.back().find("exit 1"), std::string::npos) << err.back();
    EXPECT_NE(err.back().find(cat(c.message, picture, "'")), std::string::npos) << err.back();
  }
}

TEST(HeadlessRun, PortTracePngAndWav) {
  std::string dir = temp_dir("outputs");
  Result r = run({"--headless", "--trace-ports", dir + "/ports.txt", "--png", dir + "/png",
                  "--every", "35", "--wav", dir + "/sound.wav", "fail"});
  // The program ends through the fatal exit path; every file is finished.
  EXPECT_EQ(r.code, 255) << r.err;
  std::vector<std::string> trace = lines(read_text(dir + "/ports.txt"));
  ASSERT_FALSE(trace.empty());
  for (const std::string& l : trace) ASSERT_TRUE(is_trace_line(l)) << l;
  EXPECT_NE(
      std::find_if(trace.begin(), trace.end(),
                   [](const std::string& l) { return l.find(" out8 3c8 1") != std::string::npos; }),
      trace.end());
  std::size_t pngs = 0;
  // The screen the run ended on, as it stood: the program ends before a
  // frame shows its last words.
  EXPECT_TRUE(fs::is_regular_file(dir + "/png/end-screen.png"));
  for (const auto& e : fs::directory_iterator(dir + "/png")) {
    std::string name = e.path().filename().string();
    if (name == "end-screen.png") continue;
    ASSERT_EQ(name.size(), 16u) << name;
    EXPECT_EQ(name.substr(0, 6), "frame-");
    EXPECT_TRUE(made_of(name.substr(6, 6), kDigits)) << name;
    EXPECT_EQ(name.substr(12), ".png");
    int number = std::stoi(name.substr(6, 6));
    EXPECT_EQ(number % 35, 0);
    ++pngs;
  }
  EXPECT_GE(pngs, 1u);
  std::string wav = read_text(dir + "/sound.wav");
  ASSERT_GE(wav.size(), 44u);
  auto le32 = [&](std::size_t at) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(wav.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
  };
  EXPECT_EQ(le32(4), wav.size() - 8);
  EXPECT_EQ(le32(40), wav.size() - 44);
}

// The sound card's output reaches the WAV whole: as long as the run, and the
// tone at the pitch its frequency control gives.
TEST(HeadlessRun, WavHoldsTheCardsToneForTheWholeRun) {
  std::string dir = temp_dir("tone");
  Result r = run({"--headless", "--wav", dir + "/tone.wav", "tone", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string wav = read_text(dir + "/tone.wav");
  ASSERT_GT(wav.size(), 44u);
  std::size_t frames = (wav.size() - 44) / 4;
  EXPECT_NEAR(static_cast<double>(frames) / 44100, 2.0, 0.02);
  auto left = [&](std::size_t i) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[44 + 4 * i]) |
                                     static_cast<std::uint8_t>(wav[45 + 4 * i]) << 8);
  };
  std::vector<std::size_t> rises;
  for (std::size_t i = 1; i < frames; ++i)
    if (left(i - 1) < 0 && left(i) >= 0) rises.push_back(i);
  ASSERT_GE(rises.size(), 100u);
  double hz = static_cast<double>(rises.size() - 1) * 44100 /
              static_cast<double>(rises.back() - rises.front());
  EXPECT_NEAR(hz, 44100.0 * 97 / 512 / 64, 0.2);  // about 130.5 Hz
}

TEST(HeadlessRun, MenuAnswersComeFromTheOptions) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--sound", "none"}, "answers 1 0"},
      {{"--gus-port", "240"}, "answers 2 4"},
      {{"--sound", "gus", "--gus-port", "210"}, "answers 2 1"},
  };
  for (const auto& [opts, answer] : cases) {
    std::vector<std::string> args = opts;
    args.insert(args.begin(), "--headless");
    args.push_back("menu");
    Result r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(answer), std::string::npos) << r.out;
  }
  // Without the options the menu reads standard input, here at its end.
  EXPECT_EQ(run({"--headless", "menu"}).code, 3);
}

TEST(CommandLine, ExitCodesAndMessages) {
  Result help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--record DIR"), std::string::npos);
  EXPECT_TRUE(help.err.empty());

  Result unknown = run({"--bogus"});
  EXPECT_EQ(unknown.code, 64);
  EXPECT_EQ(lines(unknown.err).size(), 2u) << unknown.err;
  EXPECT_TRUE(unknown.out.empty());

  Result no_data = run({"--headless", "--data", "/nonexistent/cobalt"});
  EXPECT_EQ(no_data.code, 64);
  EXPECT_NE(no_data.err.find("no such folder"), std::string::npos) << no_data.err;
  Result file_data = run({"--headless", "--data", "/dev/null"});
  EXPECT_EQ(file_data.code, 64);
  EXPECT_EQ(file_data.err, "cobaltrune: --data '/dev/null': is not a folder\n");

  Result no_name = run({"--headless", "--video", "out/.mp4"});
  EXPECT_EQ(no_name.code, 64);
  EXPECT_NE(no_name.err.find("--video 'out/.mp4' needs a name before its .mp4"), std::string::npos)
      << no_name.err;
}

// Where the outputs go is checked before anything is written: a folder that
// is not there is named and not made, and two outputs that would write one
// file (links followed, and the files --record and --png write counted) are
// refused, naming both. Exit 64, and nothing is created.
TEST(CommandLine, OutputsNeverMakeFoldersOrShareAFile) {
  const std::string d = temp_dir("paths");
  std::ofstream(d + "/file") << "x";
  fs::create_directory(d + "/real");
  fs::create_directory_symlink(d + "/real", d + "/link");
  // Links to files not there yet: the run would create their targets.
  fs::create_symlink("real/x.wav", d + "/wl");
  fs::create_symlink(d + "/g", d + "/el");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--wav", d + "/real/x.wav", "--trace-ports", d + "/wl"},
       cat("--trace-ports '", d, "/wl' and --wav '", d, "/real/x.wav' would both write '", d,
           "/real/x.wav'")},
      {{"--wav", d + "/g", "--events", d + "/el"},
       cat("--events '", d, "/el' and --wav '", d, "/g' would both write '", d, "/g'")},
      {{"--video", d + "/no/dir/v.mp4"},
       cat("--video '", d, "/no/dir/v.mp4': the folder '", d, "/no/dir' does not exist")},
      {{"--wav", d + "/no/a.wav"},
       cat("--wav '", d, "/no/a.wav': the folder '", d, "/no' does not exist")},
      {{"--record", d + "/no/rec"},
       cat("--record '", d, "/no/rec': the folder '", d, "/no' does not exist")},
      {{"--events", d + "/file/e.jsonl"},
       cat("--events '", d, "/file/e.jsonl': '", d, "/file' is not a folder")},
      {{"--png", d + "/file"}, cat("--png '", d, "/file': is not a folder")},
      {{"--wav", d + "/f", "--events", d + "/f"},
       cat("--events '", d, "/f' and --wav '", d, "/f' would both write '", d, "/f'")},
      {{"--wav", d + "/f", "--trace-ports", d + "/real/../f"},
       cat("--trace-ports '", d, "/real/../f' and --wav '", d, "/f' would both write '", d, "/f'")},
      {{"--record", d + "/r", "--wav", d + "/r/frames.idx"},
       cat("--wav '", d, "/r/frames.idx' and --record '", d, "/r' would both write '", d,
           "/r/frames.idx'")},
      {{"--record", d + "/r", "--events", d + "/r/events.jsonl"},
       cat("--events '", d, "/r/events.jsonl' and --record '", d, "/r' would both write '", d,
           "/r/events.jsonl'")},
      {{"--video", d + "/v.mp4", "--wav", d + "/v.mp4"},
       cat("--wav '", d, "/v.mp4' and --video '", d, "/v.mp4' would both write '", d, "/v.mp4'")},
      {{"--png", d + "/real", "--wav", d + "/link/end-screen.png"},
       cat("--wav '", d, "/link/end-screen.png' and --png '", d, "/real' would both write '", d,
           "/real/end-screen.png'")},
      {{"--png", d + "/real", "--wav", d + "/real/frame-000035.png"},
       cat("--wav '", d, "/real/frame-000035.png' and --png '", d, "/real' would both write '", d,
           "/real/frame-000035.png'")},
      {{"--report", d + "/no/page"},
       cat("--report '", d, "/no/page': the folder '", d, "/no' does not exist")},
      {{"--report", d + "/real", "--events", d + "/link/index.html"},
       cat("--events '", d, "/link/index.html' and --report '", d, "/real' would both write '", d,
           "/real/index.html'")},
      {{"--report", d + "/p", "--png", d + "/p/report"},
       cat("--png '", d, "/p/report' and --report '", d, "/p' would both write '", d,
           "/p/report/end-screen.png'")},
      {{"--report", d + "/p", "--wav", d + "/p/report/spectrogram.png"},
       cat("--wav '", d, "/p/report/spectrogram.png' and --report '", d, "/p' would both write '",
           d, "/p/report/spectrogram.png'")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--time-limit", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run(args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.err, "cobaltrune: " + c.message + "\n");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(d))
      left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"el", "file", "link", "real", "wl"}));
  }
  // Devices take any number of writers.
  EXPECT_EQ(run({"--headless", "--wav", "/dev/null", "--events", "/dev/null", "show", "0.2"}).code,
            0);
}

// A file inside a folder that another option makes works: the folders are
// made before the files are opened. A WAV into the standard output is a
// stream, and the console's text keeps out of it.
TEST(CommandLine, FilesInsideAFolderAnOptionMakesAndTheStandardOutput) {
  const struct {
    const char* folder_option;
    const char* file_option;
  } cases[] = {{"--report", "--wav"},
               {"--report", "--events"},
               {"--report", "--trace-ports"},
               {"--png", "--events"},
               {"--record", "--wav"}};
  for (const auto& c : cases) {
    const std::string x = temp_dir("made") + "/X";
    Result r = run({"--headless", c.folder_option, x, c.file_option, x + "/f", "show", "0.3"});
    EXPECT_EQ(r.code, 0) << c.folder_option << " " << c.file_option << ": " << r.err;
    EXPECT_TRUE(fs::is_regular_file(x + "/f")) << c.folder_option << " " << c.file_option;
  }
  const std::string dir = temp_dir("stdout");
  const int status =
      std::system(cat(quote(TEST_PROGRAM), " --headless --wav /dev/stdout show 0.5 2>", dir,
                      "/err | cat >", dir, "/a.wav")
                      .c_str());
  EXPECT_EQ(status, 0) << read_text(dir + "/err");
  const std::string wav = read_text(dir + "/a.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ((wav.size() - 44) % 4, 0u);
  EXPECT_EQ(read_text(dir + "/err").find("Illegal seek"), std::string::npos);
}

TEST(CommandLine, WithoutADisplayTheRunIsHeadlessAndSaysSoOnce) {
  Result r = run({"show", "0.2"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::size_t first = r.err.find("running headless");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("running headless", first + 1), std::string::npos);
  EXPECT_EQ(run({"--headless", "show", "0.2"}).err.find("running headless"), std::string::npos);
}

// Ctrl-C (exit 130), a kill (exit 143) or a terminal that closed (SIGHUP,
// exit 129) ends a run cleanly: the event log ends with the exit, the WAV
// header counts every sample written, and the video is made.
TEST(HeadlessRun, SignalsEndTheRunAndFinishTheFiles) {
  const bool video = std::system("command -v ffprobe >/dev/null 2>&1") == 0;
  for (auto [sig, code] :
       {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    std::string dir = temp_dir("signal-" + std::to_string(sig));
    // The run never ends by itself.
    std::vector<std::string> args = {"--headless", "--wav", dir + "/a.wav", "--events",
                                     dir + "/e.jsonl"};
    if (video) args.insert(args.end(), {"--video", dir + "/v.mkv"});
    const pid_t pid = host_test::start_in_background(args, dir + "/err");
    ASSERT_GE(pid, 0);
    // Wait until the run is under way (its first events are written at the
    // end of the buffer, so watch for the WAV instead), then signal it.
    for (int i = 0; i < 500 && !fs::exists(dir + "/a.wav"); ++i) usleep(10000);
    usleep(200000);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), code) << read_text(dir + "/err");
    std::vector<std::string> events = lines(read_text(dir + "/e.jsonl"));
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().find(cat("\"exit\",\"code\":", std::to_string(code))),
              std::string::npos)
        << events.back();
    std::string wav = read_text(dir + "/a.wav");
    ASSERT_GE(wav.size(), 44u);
    const auto* p = reinterpret_cast<const std::uint8_t*>(wav.data() + 40);
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24, wav.size() - 44);
    if (video) {
      EXPECT_NE(output_of(cat("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 ",
                              quote(dir + "/v.mkv"))),
                "")
          << sig;
      EXPECT_FALSE(fs::exists(dir + "/v.mkv.parts"));
    }
  }
}

// An output that is a FIFO with no reader: the run says it waits for one,
// and Ctrl-C ends the wait with 130.
TEST(HeadlessRun, AFifoWithoutAReaderIsSaidAndCtrlCEndsTheWait) {
  std::string dir = temp_dir("fifo");
  ASSERT_EQ(mkfifo((dir + "/e").c_str(), 0600), 0);
  const pid_t pid =
      host_test::start_in_background({"--headless", "--events", dir + "/e"}, dir + "/err");
  ASSERT_GE(pid, 0);
  for (int i = 0; i < 1000 && read_text(dir + "/err").find("waiting") == std::string::npos; ++i)
    usleep(10000);
  EXPECT_EQ(read_text(dir + "/err"),
            cat("cobaltrune: waiting for a reader of the FIFO '", dir, "/e' (Ctrl-C gives up)\n"));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(read_text(dir + "/err").find("no reader came for the FIFO"), std::string::npos);
}

// One run at a time on an output: a second run on any file or folder the
// first writes (by another option or a link too) stops at once with 64,
// naming the first run's process and the path, and the first run's files
// stay its own. A lock left by a killed run is taken over.
TEST(HeadlessRun, ASecondRunOnTheSameOutputsStopsAtOnce) {
  std::string dir = temp_dir("two-runs");
  const std::string r = dir + "/R";
  fs::create_directory(r);
  const pid_t first =
      host_test::start_in_background({"--headless", "--record", r, "--wav", r + "/a.wav",
                                      "--events", r + "/e.jsonl", "--report", r},
                                     dir + "/err");
  ASSERT_GE(first, 0);
  for (int i = 0; i < 500 && !fs::exists(r + "/a.wav"); ++i) usleep(10000);
  usleep(200000);
  fs::create_symlink(r + "/e.jsonl", dir + "/link");
  const struct {
    std::vector<std::string> args;
    std::string path;
  } seconds[] = {
      {{"--wav", r + "/a.wav"}, r + "/a.wav"},
      {{"--events", dir + "/link"}, r + "/e.jsonl"},
      {{"--events", r + "/events.jsonl"}, r + "/events.jsonl"},
      {{"--record", r}, r + "/frames.idx"},
      {{"--report", dir + "/R/"}, r + "/index.html"},
      {{"--wav", dir + "/b.wav", "--png", r}, r},
  };
  for (const auto& second : seconds) {
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), second.args.begin(), second.args.end());
    args.insert(args.end(), {"show", "0.2"});
    Result again = run(args);
    EXPECT_EQ(again.code, 64) << second.args[1];
    EXPECT_NE(again.err.find(cat("'", second.path, "' is being written by another run (process ",
                                 std::to_string(first), ")")),
              std::string::npos)
        << again.err;
    EXPECT_FALSE(fs::exists(dir + "/b.wav"));
  }
  kill(first, SIGINT);
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << read_text(dir + "/err");
  // The first run's files are whole and its own: one exit line, a WAV
  // header that counts the file, whole frame records.
  const std::string events = read_text(r + "/e.jsonl");
  EXPECT_EQ(exit_line_code(events), 130);
  EXPECT_EQ(events, read_text(r + "/events.jsonl"));
  std::string wav = read_text(r + "/a.wav");
  ASSERT_GE(wav.size(), 44u);
  const auto* p = reinterpret_cast<const std::uint8_t*>(wav.data() + 40);
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24, wav.size() - 44);
  std::string error;
  host_test::frame_records(read_text(r + "/frames.idx"), &error);
  EXPECT_EQ(error, "");

  // A run killed outright leaves its lock behind; the next run takes it.
  const pid_t killed = host_test::start_in_background({"--headless", "--wav", r + "/a.wav"});
  ASSERT_GE(killed, 0);
  usleep(300000);
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  Result next = run({"--headless", "--wav", r + "/a.wav", "show", "0.2"});
  EXPECT_EQ(next.code, 0) << next.err;
}

// The lock file a killed run left is taken over also while another run
// holds it for a moment to remove it (as a run sweeping away left lock files
// does): the run waits for that instead of stopping with 64.
TEST(HeadlessRun, ALeftLockHeldForAMomentIsWaitedFor) {
  const std::string dir = temp_dir("swept");
  const std::string locks = dir + "/cobaltrune-locks";
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  const pid_t killed = host_test::start_in_background({"--headless", "--wav", dir + "/a.wav"});
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_GE(killed, 0);
  for (int i = 0; i < 500 && !fs::exists(dir + "/a.wav"); ++i) usleep(10000);
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(locks)) left.push_back(e.path().string());
  ASSERT_EQ(left.size(), 1u);
  const int fd = open(left[0].c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  std::thread sweep([&] {
    usleep(500000);
    unlink(left[0].c_str());
    close(fd);
  });
  Result next =
      run({"--headless", "--wav", dir + "/a.wav", "show", "0.2"}, "XDG_RUNTIME_DIR=" + dir);
  sweep.join();
  EXPECT_EQ(next.code, 0) << next.err;
}

// Lock files that runs killed outright left behind do not pile up: once
// there are more than a few, the next run removes those no run holds.
TEST(HeadlessRun, LeftLockFilesAreRemoved) {
  const std::string dir = temp_dir("runtime");
  const std::string locks = dir + "/cobaltrune-locks";
  fs::create_directory(locks);
  fs::permissions(locks, fs::perms::owner_all);
  for (int i = 0; i < 100; ++i) std::ofstream(cat(locks, "/left-", std::to_string(i), ".lock"));
  Result r = run({"--headless", "--wav", dir + "/a.wav", "show", "0.2"}, "XDG_RUNTIME_DIR=" + dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_empty(locks));
}

TEST(HeadlessRun, CtrlCEndsAWaitForAMenuAnswer) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::freopen("/dev/null", "w", stderr);
    execl(TEST_PROGRAM, TEST_PROGRAM, "--headless", "menu", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Ctrl-C only once the program asks, so that it surely waits for a line
  // that never comes (on a loaded machine it may take a while to get there).
  std::string seen;
  char buf[256];
  while (seen.find("sound card? ") == std::string::npos) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_NE(seen.find("sound card? "), std::string::npos) << seen;
  usleep(100000);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

// An earlier log that this program did not write (a field of another type)
// does not stop the run: one warning, and the run goes on to its own end.
TEST(HeadlessRun, AnEarlierLogItCannotUseIsIgnoredWithOneWarning) {
  for (const char* earlier : {R"({"event":5})", R"({"event":"part_begin","name":7})",
                              R"({"event":"exit","code":"0","t":1})"}) {
    std::string dir = temp_dir("odd-log");
    std::ofstream(dir + "/e.jsonl") << earlier << "\n";
    Result r = run({"--headless", "--time-limit", "2", "--events", dir + "/e.jsonl"});
    EXPECT_EQ(r.code, 124) << r.err;
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], cat("cobaltrune: warning: line 1 of '", dir,
                          "/e.jsonl' is not an event this program writes: the earlier run's log "
                          "is not used"));
    EXPECT_EQ(exit_line_code(read_text(dir + "/e.jsonl")), 124);
  }
}

// The exit line gives the code the run ends with, also when an output fails
// only at the end, and a standard output that cannot be written (full, or
// closed) is such a failure.
TEST(HeadlessRun, TheExitLineAgreesWithTheExitCode) {
  std::string dir = temp_dir("exit-line");
  fs::create_directory(dir + "/png");
  fs::create_symlink("/dev/full", dir + "/png/end-screen.png");
  Result r = run({"--headless", "--png", dir + "/png", "--every", "1000", "--time-limit", "0.5",
                  "--events", dir + "/e.jsonl"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(exit_line_code(read_text(dir + "/e.jsonl")), 1);

  for (const char* out : {">/dev/full", ">&-"}) {
    SCOPED_TRACE(out);
    std::string cmd =
        cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(TEST_PROGRAM), " --headless --events ", dir,
            "/e.jsonl show 0.2 ", out, " 2>", dir, "/err </dev/null");
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = read_text(dir + "/err");
    EXPECT_NE(err.find("cannot write the standard output: "), std::string::npos) << err;
    EXPECT_EQ(lines(err).size(), 2u) << err;  // said once, and the summary
    EXPECT_EQ(exit_line_code(read_text(dir + "/e.jsonl")), 1);
  }
}

// A run killed at any moment leaves whole lines in its logs, whole records
// in frames.idx (a reader may find a last record cut short), a WAV whose
// header counts all but at most 2 s of the sound in it, and whole pictures.
TEST(HeadlessRun, AKilledRunLeavesWholeLinesRecordsAndPictures) {
  for (int delay_ms : {60, 150, 400}) {
    SCOPED_TRACE(delay_ms);
    std::string dir = temp_dir(cat("killed-", std::to_string(delay_ms)));
    const pid_t pid = host_test::start_in_background(
        {"--headless", "--record", dir + "/rec", "--events", dir + "/e.jsonl", "--wav",
         dir + "/a.wav", "--png", dir + "/png", "--every", "3", "--trace-ports", dir + "/ports",
         "fade"});
    ASSERT_GE(pid, 0);
    for (int i = 0; i < 500 && !fs::exists(dir + "/a.wav"); ++i) usleep(10000);
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    for (const std::string& log : {dir + "/e.jsonl", dir + "/rec/events.jsonl"}) {
      std::string text = read_text(log);  // empty if killed before the first event
      if (!text.empty()) {
        EXPECT_EQ(text.back(), '\n') << log;
      }
      for (const std::string& l : lines(text)) EXPECT_NE(event_name(l), "") << l;
    }
    std::string trace = read_text(dir + "/ports");
    if (!trace.empty()) {
      EXPECT_EQ(trace.back(), '\n');
    }
    for (const std::string& l : lines(trace)) ASSERT_TRUE(is_trace_line(l)) << l;
    std::string frames = read_text(dir + "/rec/frames.idx");
    std::string error;
    for (const host_test::FrameRecord& r : host_test::frame_records(frames, &error))
      for (int i = 0; i < 768; ++i) ASSERT_LT(r.dac[i], 64u) << "a DAC byte of frame " << r.number;
    std::string wav = read_text(dir + "/a.wav");
    ASSERT_GE(wav.size(), 44u);
    const auto* h = reinterpret_cast<const unsigned char*>(wav.data());
    std::uint32_t counted = h[40] | h[41] << 8 | h[42] << 16 | std::uint32_t{h[43]} << 24;
    EXPECT_LE(counted, wav.size() - 44);
    EXPECT_LE(wav.size() - 44 - counted, 2u * 44100 * 4);
    int pictures = 0;
    for (const auto& e : fs::directory_iterator(dir + "/png")) {
      if (e.path().extension() != ".png") continue;
      std::string png = read_text(e.path().string());
      ++pictures;
      ASSERT_GE(png.size(), 12u) << e.path();
      EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << e.path();
    }
    EXPECT_GT(pictures, 0);
  }
}

// A run stopped while the music loads ends like any other (the sanitizer
// build also finds no memory left behind).
TEST(HeadlessRun, ARunStoppedDuringTheModuleLoadEndsWith124) {
  const std::string cmd = cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
                              " --headless --sound gus --gus-port 220 --time-limit 0.1 "
                              ">/dev/null 2>/dev/null </dev/null");
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 124);
}

// A first run (no earlier log) counts its progress towards the demo's length
// from its start part, not towards the time limit, and ends near 100 %.
TEST(HeadlessRun, AFirstRunsProgressCountsTowardsTheDemosLength) {
  for (int part = 0; part <= 5; ++part) {
    SCOPED_TRACE(part);
    const std::string sound = part == 0 ? "--sound gus --gus-port 220" : "--sound none";
    const std::string dir = temp_dir("length");
    const std::string cmd =
        cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM), " --headless ", sound,
            " --time-limit 1200 ", std::to_string(part), " >/dev/null 2>", dir, "/err </dev/null");
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    int last = -1;
    for (const std::string& l : lines(read_text(dir + "/err")))
      if (l.size() > 2 && l.ends_with(" %")) last = std::atoi(l.c_str() + l.rfind(", ") + 2);
    EXPECT_GE(last, 90) << read_text(dir + "/err");
    EXPECT_LE(last, 100);
  }
}

}  // namespace
