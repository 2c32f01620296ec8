// The three parts run whole on the machine, with the test standing in for
// the music: it raises the sync marks and presses the keys at retraces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fixture_files.h"
#include "machine/pc.h"
#include "music/player.h"
#include "part_host.h"
#include "parts/parts.h"
#include "platform/timer.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;

void no_sound() {}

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
    music_sync_flag = 0;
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
  seed_random(1);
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

// The first intro plasma and the first star frame of a run from the start,
// with our data files, fix the whole random sequence up to there. Set
// COBALT_REGENERATE_GOLDEN=1 to write new digests (and pictures to review);
// the test then fails, so a person looks before they are checked in.
TEST_F(PartRunTest, FirstPlasmaAndFirstStarFrameMatchTheirDigests) {
  if (!std::filesystem::exists(std::filesystem::path(COBALT_DATA_DIR) / "zt.008"))
    GTEST_SKIP() << "the data files are not generated in " << COBALT_DATA_DIR;
  pc::set_data_dir(COBALT_DATA_DIR);
  enum class Phase { Plasma, Stars } phase = Phase::Plasma;
  std::map<std::string, std::uint64_t> digests;
  bool handed = false;
  static std::map<std::string, pc::Frame> pictures;
  own_host.on_frame = [&](const pc::Frame& f, std::uint64_t) {
    const std::uint8_t* dac = f.dac;
    if (phase == Phase::Plasma) {
      // A mark handed over earlier and since taken: the plasma is complete
      // and the sweep has begun.
      if (handed && !music_sync_flag && !digests.count("intro_plasma")) {
        digests["intro_plasma"] = fnv1a(f.pixels, sizeof f.pixels);
        pictures["intro_plasma"] = f;
      }
      music_sync_flag = 1;  // every screen's mark is already there
      handed = true;
      return;
    }
    bool first_level = true;
    for (int n = 1; n < 64; ++n) first_level = first_level && dac_is(dac, n, 1, 1, 1);
    if (first_level && !digests.count("star_field")) {
      digests["star_field"] = fnv1a(f.pixels, sizeof f.pixels);
      pictures["star_field"] = f;
      pc::key_press(' ', 0x39);
    }
  };
  static Phase* shared_phase;
  shared_phase = &phase;
  seed_random(1);
  int code = pc::run(
      [](int, char**) {
        install_timer();
        start_timer(no_sound);
        run_doom_plasma();
        *shared_phase = Phase::Stars;
        music_sync_flag = 1;
        run_star_field();
        return 0;
      },
      0, nullptr);
  own_host.on_frame = nullptr;
  ASSERT_EQ(code, 0);
  ASSERT_EQ(digests.size(), 2u);
  // The pictures also depend on the font and the backdrop; their digests
  // tell a change of the data apart from a change of the sequence.
  for (const char* file : {"zt.012", "zt.008"}) {
    std::ifstream data(std::filesystem::path(COBALT_DATA_DIR) / file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    digests[file] = fnv1a(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  std::string golden_path = std::string(PARTS_GOLDEN_DIR) + "/first_frames.txt";
  if (std::getenv("COBALT_REGENERATE_GOLDEN")) {
    std::filesystem::create_directories(PARTS_GOLDEN_DIR);
    std::ofstream out(golden_path);
    ASSERT_TRUE(out) << golden_path;
    for (auto& [name, digest] : digests) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
      out << name << " " << hex << "\n";
      if (!pictures.count(name)) continue;
      const pc::Frame& f = pictures[name];
      // Heights and star levels as a grey ramp, so the picture can be judged.
      std::ofstream ppm(name + ".ppm", std::ios::binary);
      ppm << "P6 320 200 255\n";
      for (std::uint8_t px : f.pixels) {
        for (int k = 0; k < 3; ++k) {
          int grey = name == "intro_plasma" ? px : px * 4;
          ppm.put(
              static_cast<char>(name == "intro_plasma" || px < 64 ? grey : f.dac[3 * px + k] * 4));
        }
      }
    }
    FAIL() << "wrote " << golden_path << " and the pictures *.ppm in the working directory";
  }
  std::ifstream in(golden_path);
  ASSERT_TRUE(in) << golden_path;
  std::map<std::string, std::uint64_t> golden;
  std::string name, hex;
  while (in >> name >> hex) golden[name] = std::stoull(hex, nullptr, 16);
  ASSERT_EQ(golden.size(), digests.size());
  for (const char* file : {"zt.012", "zt.008"})
    ASSERT_EQ(digests[file], golden[file])
        << file << " has changed since the digests were made; if on purpose, run this test "
        << "with COBALT_REGENERATE_GOLDEN=1, look at the pictures and check in " << golden_path;
  EXPECT_EQ(digests["intro_plasma"], golden["intro_plasma"]);
  EXPECT_EQ(digests["star_field"], golden["star_field"]);
}

}  // namespace
