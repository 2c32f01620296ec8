// The three parts run whole on the machine, with the test standing in for
// the music: it raises the sync marks and presses the keys at retraces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fixture_files.h"
#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "music/player.h"
#include "part_host.h"
#include "parts/parts.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;

class PartRunTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path fixtures;
  PartHost own_host;
  int retraces = 0;  // since the program started

  static void SetUpTestSuite() {
    fixtures = make_fixture_dir("cobalt_parts_" + std::to_string(getpid()));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(fixtures); }

  void SetUp() override {
    pc::power_on(&own_host);
    pc::set_data_dir(fixtures.c_str());
    pc::set_time_limit(120 * kSecond);
  }
  void TearDown() override { pc::heap_fail_nth(0); }

  // Calls act(n) at the nth retrace of the run, from 1.
  void at_retrace(std::function<void(int)> act) {
    own_host.on_frame = [this, act](const pc::Frame&, std::uint64_t) { act(++retraces); };
  }
  static int run(void (*part)()) {
    static void (*current)();
    current = part;
    return pc::run(
        [](int, char**) {
          current();
          return 0;
        },
        0, nullptr);
  }
  static bool dac_is(const std::uint8_t* dac, int index, int r, int g, int b) {
    return dac[3 * index] == r && dac[3 * index + 1] == g && dac[3 * index + 2] == b;
  }
};

// Every load failure ends the program with the part's own message.
TEST_F(PartRunTest, LoadFailuresEndWithThePartsMessage) {
  struct Case {
    void (*part)();
    const char* message;
  };
  const Case cases[] = {
      {run_doom_plasma, "Cannot read font file !"},
      {run_crazy_logo, "Error loading circle data"},
      {run_star_field, "Error loading image"},
  };
  auto empty = fixtures / "empty";
  std::filesystem::create_directories(empty);
  for (const Case& c : cases) {
    for (bool missing : {true, false}) {
      SCOPED_TRACE(std::string(c.message) + (missing ? " (missing file)" : " (no memory)"));
      pc::power_on(&own_host);
      own_host.console.clear();
      pc::set_data_dir(missing ? empty.c_str() : fixtures.c_str());
      if (!missing) pc::heap_fail_nth(1);
      EXPECT_EQ(run(c.part), 255);
      EXPECT_TRUE(shows_fatal_error(own_host.console, c.message)) << own_host.console;
      pc::heap_fail_nth(0);
    }
  }
}

// A key already waiting: the font comes and goes, nothing is drawn or drawn
// from the generator, and the key stays for the sequencer.
TEST_F(PartRunTest, IntroWithAKeyWaitingDrawsNothing) {
  pc::key_press(' ', 0x39);
  std::uint32_t heap = pc::heap_bytes_in_use();
  EXPECT_EQ(run(run_doom_plasma), 0);
  EXPECT_TRUE(pc::kbhit());
  EXPECT_EQ(pc::heap_bytes_in_use(), heap);
  EXPECT_EQ(random_below(32767), 346 - 1);  // still the first draw of the sequence
  for (unsigned at = 0; at < 64000; ++at)
    ASSERT_EQ(pc::vram_plane_byte(at & 3, static_cast<std::uint16_t>(at >> 2)), 0) << at;
}

// A sync mark or a key during the fade to white: the orbit still runs one
// frame (four box copies); a key cuts the fade-out after one step, a mark lets
// it run to black.
TEST_F(PartRunTest, CirclesRunOneFrameWhenTheLoopEndsDuringTheFadeIn) {
  for (bool key : {true, false}) {
    SCOPED_TRACE(key ? "key" : "sync mark");
    pc::power_on(&own_host);
    pc::set_data_dir(fixtures.c_str());
    own_host.trace = true;
    own_host.writes.clear();
    retraces = 0;
    music_sync_flag = 1;  // lets the part through its first wait at once
    at_retrace([key](int n) {
      if (n != 10) return;
      if (key)
        pc::key_press(' ', 0x39);
      else
        music_sync_flag = 1;
    });
    std::uint32_t heap = pc::heap_bytes_in_use();
    EXPECT_EQ(run(run_crazy_logo), 0);
    own_host.on_frame = nullptr;
    int box_copies = 0;
    for (const PortWrite& w : own_host.writes)
      if (w.port == 0x3C4 && w.word && (w.value & 0xFF) == 0x02) ++box_copies;
    EXPECT_EQ(box_copies, 4);
    EXPECT_EQ(pc::heap_bytes_in_use(), heap);
    EXPECT_EQ(music_sync_flag, 0);
    EXPECT_EQ(pc::kbhit(), key);
    // White, one step towards the target, one step of the fade-out.
    const std::uint8_t* dac = pc::dac_colours();
    if (key) {
      EXPECT_TRUE(dac_is(dac, 0, 61, 61, 61));
      EXPECT_TRUE(dac_is(dac, 3, 61, 61, 62));
      EXPECT_TRUE(dac_is(dac, 23, 61, 61, 62));  // colour 15
    } else {
      for (int reg : {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23})
        EXPECT_TRUE(dac_is(dac, reg, 0, 0, 0)) << reg;
    }
  }
}

// A key in either phase of the star field ends it at once: colours 0..63
// black, stars and picture gone, the key left waiting.
TEST_F(PartRunTest, KeyInEitherStarPhaseEndsThePart) {
  for (bool in_fade_out : {false, true}) {
    SCOPED_TRACE(in_fade_out ? "fade-out" : "fade-in");
    pc::power_on(&own_host);
    pc::set_data_dir(fixtures.c_str());
    retraces = 0;
    music_sync_flag = 1;
    at_retrace([in_fade_out](int n) {
      if (in_fade_out && n == 20) music_sync_flag = 1;
      if (n == (in_fade_out ? 40 : 20)) pc::key_press(' ', 0x39);
    });
    std::uint32_t heap = pc::heap_bytes_in_use();
    EXPECT_EQ(run(run_star_field), 0);
    own_host.on_frame = nullptr;
    EXPECT_TRUE(pc::kbhit());
    EXPECT_EQ(music_sync_flag, 0);
    EXPECT_EQ(pc::heap_bytes_in_use(), heap);
    for (int n = 0; n < 64; ++n) EXPECT_TRUE(dac_is(pc::dac_colours(), n, 0, 0, 0)) << n;
  }
}

}  // namespace
