// The program's control: menus, start part, the sequence and both endings.
#include "demo/demo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/sequencer.h"
#include "demo/sound.h"
#include "ending/ending.h"
#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "music/player.h"
#include "music/s3m.h"
#include "parts/parts.h"
#include "parts/star_field.h"
#include "platform/timer.h"
#include "recording_host.h"

namespace {

using Writes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

const char kMenu[] =
    "Please select the soundcard you want to use:\n\n"
    "1. No music\n"
    "2. Gravis UltraSound (recommended)\n"
    "3. Soundblaster (not implemented)\n"
    "4. Soundblaster Pro (not implemented)\n\n";

const char kBanner[] =
    "\nCobaltrune demo / Zentoro Software Group\n"
    "version 1.1\n\n"
    "This demo runs with GUS only and needs at least 512Kb of free\n"
    "main RAM as well as 512Kb of GUS memory.\n\n";

const char kGroupAndContact[] =
    "---+++ Zentoro Software Group +++---\n"
    "email: zentoro@example.org\n"
    "snail: Mira Okonkwo / Quillfeather / Zentoro Software Group\n"
    "       12 Example Lane\n"
    "       00000 Sampleton\n"
    "       Nowhereland\n"
    "phone: +1 555 0100\n"
    "fax  : +1 555 0199\n\n"
    "CU.\n\n";

std::string end_screen(const std::string& message) {
  return "\n" + message + "\n\n" + kGroupAndContact;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Presses a key as soon as the named part begins: the part returns early and
// the run ends at the key test after it (the greetings end it themselves).
class DemoHost : public RecordingHost {
 public:
  const char* key_at = nullptr;
  void event(const pc::Event& e) override {
    RecordingHost::event(e);
    if (key_at && std::string_view(e.name) == "part_begin" &&
        std::string_view(e.field("name")->text).find(key_at) != std::string_view::npos)
      pc::key_press(' ', 0x39);
  }
};

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::power_on(&host);
    pc::set_data_dir(COBALT_DATA_DIR);
    bios_vector = pc::getvect(8);
  }
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "cobaltrune");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return pc::run(run_demo, static_cast<int>(args.size()), argv.data());
  }
  std::vector<std::string> part_order() const {
    std::vector<std::string> names;
    for (const std::string& e : host.events) {
      if (e.find("part_begin") == std::string::npos) continue;
      const std::size_t at = e.find("run_");
      names.push_back(e.substr(at, e.find('"', at) - at));
    }
    return names;
  }
  DemoHost host;
  pc::InterruptHandler bios_vector = nullptr;
};

TEST_F(DemoTest, SoundCardMenuRepeatsThePromptUntilOneToFour) {
  host.input = "0\n5\n-3\nabc\n2\n";
  const int choice =
      pc::run([](int, char**) { return static_cast<int>(choose_sound_card()); }, 0, nullptr);
  EXPECT_EQ(choice, 2);
  std::string expected = kMenu;
  for (int i = 0; i < 4; ++i) expected += "Choice (1..4) >*** type 1..4 ***\n";
  expected += "Choice (1..4) >";
  EXPECT_EQ(host.console, expected);
}

// Answers given on the command line are read like typed ones, before
// standard input.
TEST_F(DemoTest, QueuedAnswerIsReadFirst) {
  pc::con_queue_answer("7");
  pc::con_queue_answer("1");
  host.input = "2\n";
  EXPECT_EQ(pc::run([](int, char**) { return static_cast<int>(choose_sound_card()); }, 0, nullptr),
            1);
  EXPECT_NE(host.console.find("*** type 1..4 ***\nChoice (1..4) >"), std::string::npos);
}

TEST_F(DemoTest, EndOfInputAtTheMenuIsFatal) {
  for (const char* input : {"", "abc", "7\n  \n"}) {
    SCOPED_TRACE(input);
    pc::power_on(&host);
    host.console.clear();
    host.input = input;
    host.input_pos = 0;
    EXPECT_EQ(
        pc::run([](int, char**) { return static_cast<int>(choose_sound_card()); }, 0, nullptr),
        255);
    EXPECT_TRUE(ends_with(host.console, "Choice (1..4) >-- Fatal Error --\n\nNo answer given\n\n"))
        << host.console;
  }
}

TEST_F(DemoTest, BannerThenMenuThenSequenceToTheEndScreen) {
  host.input = "1\n";
  host.key_at = "run_greetings";
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(host.console.substr(0, sizeof kBanner - 1), kBanner);
  EXPECT_EQ(host.console.substr(sizeof kBanner - 1, sizeof kMenu - 1), kMenu);
  EXPECT_TRUE(ends_with(host.console, end_screen("Thanx for watching Cobaltrune...")))
      << host.console;
  EXPECT_EQ(part_order(),
            (std::vector<std::string>{"run_doom_plasma", "run_crazy_logo", "run_star_field",
                                      "run_cross_fader", "run_warp_bear", "run_zoom_bear",
                                      "run_title", "run_credits", "run_greetings"}));
  EXPECT_EQ(ticks_per_row, 55);
  EXPECT_EQ(pc::getvect(8), bios_vector);
  EXPECT_EQ(pc::bios_video_mode(), 0x03);
}

// A run cut off in the star field leaves the demo's state behind (timer
// installed, music playing, a module and stars loaded, the generator moved
// on); the next power-on puts it all back as at program start, so a second
// run in the same process is the first one again, event for event.
TEST_F(DemoTest, PowerOnPutsTheProgramsOwnStateBack) {
  const auto cut_run = [this] {
    host.input = "1\n";
    pc::set_time_limit(70'000'000'000);
    return run({});
  };
  ASSERT_EQ(cut_run(), 124);
  const std::vector<std::string> first_events = host.events;
  const std::string first_console = host.console;
  ASSERT_EQ(timer_installed, 1);
  ASSERT_NE(pattern_table[0], nullptr);

  host = DemoHost{};
  pc::power_on(&host);
  pc::set_data_dir(COBALT_DATA_DIR);
  EXPECT_EQ(timer_installed, 0);
  EXPECT_EQ(timer_callback, nullptr);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(music_sync_flag, 0);
  EXPECT_EQ(ticks_per_row, 33);
  EXPECT_EQ(sound_card, 0);
  for (PatternGrid* grid : pattern_table) EXPECT_EQ(grid, nullptr);
  EXPECT_EQ(star_backdrop, nullptr);
  EXPECT_EQ(random_below(32767), 345);  // the first draw from the start seed

  host = DemoHost{};
  pc::power_on(&host);  // the draw above put back too
  pc::set_data_dir(COBALT_DATA_DIR);
  ASSERT_EQ(cut_run(), 124);
  EXPECT_EQ(host.events, first_events);
  EXPECT_EQ(host.console, first_console);
}

// A key waiting from the start ends the run at the first key test, with that
// test's message: which one shows where the run started.
TEST_F(DemoTest, StartPartArgument) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* first_part;  // null: none runs
    const char* message;
  };
  const Case cases[] = {
      {{}, 0, "run_doom_plasma", "Come on, watch the whole thing !!!"},
      {{"0"}, 0, "run_doom_plasma", "Come on, watch the whole thing !!!"},
      {{"1"}, 0, "run_crazy_logo", "Please, you liked the DizuVovove..."},
      {{"2xyz"},
       0,
       "run_star_field",
       "OK, the stars are a bit old, but you haven't seen what's next."},
      {{"65538"},
       0,
       "run_star_field",
       "OK, the stars are a bit old, but you haven't seen what's next."},
      {{"  +2", "9"},
       0,
       "run_star_field",
       "OK, the stars are a bit old, but you haven't seen what's next."},
      {{"3"}, 0, "run_cross_fader", "Don't quit on us, please !!"},
      {{"4"}, 0, "run_title", ""},
      {{"5"}, 0, "run_credits", ""},
      {{"abc"}, 0, "run_doom_plasma", "Come on, watch the whole thing !!!"},
      {{"6"}, 255, nullptr, nullptr},
      {{"-1"}, 255, nullptr, nullptr},
      {{"65542"}, 255, nullptr, nullptr},
      {{"65541"}, 0, "run_credits", ""},
      // A long of 32 bits saturates: 2^32 + 2 is not 2.
      {{"4294967298"}, 255, nullptr, nullptr},
      {{"99999999999999999999"}, 255, nullptr, nullptr},
      {{"-4294967296"}, 0, "run_doom_plasma", "Come on, watch the whole thing !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    SetUp();
    host = DemoHost{};
    host.input = "1\n";
    pc::key_press('q', 0x10);
    EXPECT_EQ(run(c.args), c.exit_code);
    const std::vector<std::string> parts = part_order();
    if (c.first_part) {
      ASSERT_FALSE(parts.empty());
      EXPECT_EQ(parts.front(), c.first_part);
      EXPECT_TRUE(ends_with(host.console, end_screen(c.message))) << host.console;
    } else {
      EXPECT_TRUE(parts.empty());
      // Reported after the menus, with the timer already hooked.
      EXPECT_TRUE(
          ends_with(host.console, "Choice (1..4) >-- Fatal Error --\n\nCannot start there\n\n"))
          << host.console;
    }
  }
}

// Started at the slide show or at the title, the sequencer sets mode 13h
// itself right before that part; in a longer run the part before leaves it.
TEST_F(DemoTest, SlideShowFlagAndModeSetDependOnWhereTheRunStarts) {
  struct Case {
    const char* arg;
    const char* part;
    const char* flag;  // null: the part takes none
    bool mode_set;
  };
  const Case cases[] = {
      {"2", "run_cross_fader", "\"flag\":1", false},
      {"3", "run_cross_fader", "\"flag\":0", true},
      {"3", "run_title", nullptr, false},
      {"4", "run_title", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arg) + " " + c.part);
    SetUp();
    host = DemoHost{};
    host.input = "1\n";
    host.key_at = c.part;
    EXPECT_EQ(run({c.arg}), 0);
    const int begin = host.find_event({"part_begin", c.part});
    ASSERT_GE(begin, 1);
    if (c.flag) {
      EXPECT_NE(host.events[static_cast<std::size_t>(begin)].find(c.flag), std::string::npos)
          << host.events[static_cast<std::size_t>(begin)];
      EXPECT_NE(host.find_event({"part_begin", "run_warp_bear", "\"flag\":1"}, begin), -1);
    }
    // The events since the part before ended (or since the start).
    int from = begin - 1;
    while (from > 0 &&
           host.events[static_cast<std::size_t>(from)].find("part_end") == std::string::npos)
      --from;
    bool mode_set = false;
    for (int i = from; i < begin; ++i)
      mode_set = mode_set || host.events[static_cast<std::size_t>(i)].find(
                                 "\"event\":\"mode\",\"mode\":19") != std::string::npos;
    EXPECT_EQ(mode_set, c.mode_set);
  }
}

TEST_F(DemoTest, ExtendedKeyIsLetPassAndEndsTheNextKeyTest) {
  host.input = "1\n";
  pc::key_press(0, 0x48);  // cursor up: 0, then its scan code
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(ends_with(host.console, end_screen("Please, you liked the DizuVovove...")))
      << host.console;
  EXPECT_EQ(part_order(), (std::vector<std::string>{"run_doom_plasma", "run_crazy_logo"}));
}

TEST_F(DemoTest, EndScreenAfterAKeyReadsTopToBottom) {
  host.input = "2\n2\n";  // the GUS, at 220h
  pc::key_press('x', 0x2D);
  host.trace = true;
  EXPECT_EQ(run({}), 0);
  const std::string port_menu =
      "Please select the base I/O address for the GUS:\n\n"
      "1. 210h\n2. 220h\n3. 230h\n4. 240h\n5. 250h\n6. 260h\n\n"
      "Choice (1..6) >\nInitialising GUS...\n";
  EXPECT_EQ(host.console, std::string(kBanner) + kMenu + "Choice (1..4) >" + port_menu +
                              end_screen("Come on, watch the whole thing !!!"));
  EXPECT_EQ(pc::bios_video_mode(), 0x03);
  EXPECT_EQ(pc::getvect(8), bios_vector);
  // The module is freed (the part has freed its own buffers), the timer goes
  // back, and only then is the card reset: no timer write follows the card's.
  EXPECT_EQ(pc::heap_bytes_in_use(), 0u);
  const Writes w = host.writes();
  const Writes restore = {{0x43, 0x36}, {0x40, 0xFF}, {0x40, 0xFF}};
  const auto at = std::search(w.begin(), w.end(), restore.begin(), restore.end());
  ASSERT_NE(at, w.end());
  const auto is_gus = [](const auto& p) { return p.first >= 0x220 && p.first <= 0x327; };
  EXPECT_TRUE(std::any_of(at, w.end(), is_gus));
  EXPECT_TRUE(std::none_of(at + 3, w.end(),
                           [](const auto& p) { return p.first == 0x43 || p.first == 0x40; }));
}

TEST_F(DemoTest, FatalErrorRestoresTheTimerOnlyOnceHooked) {
  struct Case {
    const char* what;
    int (*program)(int, char**);
    bool restores;
  };
  const Case cases[] = {
      {"before install_timer",
       [](int, char**) -> int { fatal_error("s3m_init for not-existing soundcard"); }, false},
      {"hooked, not started",
       [](int, char**) -> int {
         install_timer();
         fatal_error("s3m_init for not-existing soundcard");
       },
       true},
      {"running",
       [](int, char**) -> int {
         install_timer();
         start_timer(nullptr);
         wait_ticks(5);
         fatal_error("s3m_init for not-existing soundcard");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    host = DemoHost{};
    host.trace = true;
    EXPECT_EQ(pc::run(c.program, 0, nullptr), 255);
    EXPECT_EQ(host.console, "-- Fatal Error --\n\ns3m_init for not-existing soundcard\n\n");
    EXPECT_EQ(pc::getvect(8), bios_vector);
    EXPECT_EQ(pc::bios_video_mode(), 0x03);
    // The timer ports are touched only to restore, and only when hooked.
    Writes timer;
    for (const auto& w : host.writes())
      if (w.first == 0x43 || w.first == 0x40) timer.push_back(w);
    const Writes restore = {{0x43, 0x36}, {0x40, 0xFF}, {0x40, 0xFF}};
    if (c.restores) {
      ASSERT_GE(timer.size(), 3u);
      EXPECT_EQ(Writes(timer.end() - 3, timer.end()), restore);
    } else {
      EXPECT_TRUE(timer.empty());
    }
  }
}

// Either module missing from the data folder ends the run after the timer
// is hooked: it is put back, and the exit code is 255.
TEST_F(DemoTest, MissingModuleIsFatalAndRestoresTheTimer) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("cobalt_demo_" + std::to_string(::getpid()));
  struct Case {
    const char* what;
    std::vector<const char*> files;
  };
  const Case cases[] = {
      {"no modules", {}},
      {"no second module", {"zt.00d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : c.files) fs::copy_file(fs::path(COBALT_DATA_DIR) / f, dir / f);
    SetUp();
    host = DemoHost{};
    pc::set_data_dir(dir.c_str());
    host.input = "1\n";
    host.trace = true;
    EXPECT_EQ(run({"5"}), 255);
    EXPECT_TRUE(ends_with(host.console, "-- Fatal Error --\n\nerror loading music\n\n"))
        << host.console;
    EXPECT_EQ(pc::getvect(8), bios_vector);
    const Writes w = host.writes();
    const Writes restore = {{0x43, 0x36}, {0x40, 0xFF}, {0x40, 0xFF}};
    EXPECT_NE(std::search(w.begin(), w.end(), restore.begin(), restore.end()), w.end());
  }
  fs::remove_all(dir);
}

}  // namespace
