// The greetings: the text's layout, and whole runs on small fixture files
// that end through the farewell in each of their ways.
#include "parts/greetings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "part_host.h"
#include "parts/parts.h"
#include "pcx_fixture.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr const char* kFarewell = "\nThanx for watching Cobaltrune...\n\n";

void no_sound() {}

const std::string& line(int number) {  // from 1, as the text is laid out
  static std::vector<std::string> lines(greeting_lines, greeting_lines + kGreetingLineCount);
  return lines.at(static_cast<std::size_t>(number - 1));
}

int indent(const std::string& s) {
  return static_cast<int>(s.find_first_not_of(' ') == std::string::npos ? s.size()
                                                                        : s.find_first_not_of(' '));
}

TEST(GreetingText, HeadingsCountsAndIndentsAreLaidOut) {
  const std::pair<int, const char*> fixed[] = {
      {5, "Greetings to:"},
      {7, "Groups:"},
      {20, "Companies:"},
      {37, "Personal greetings:"},
      {142, "Special greetings to:"},
      {158, "Zentoro Software Group:"},
      {181, "ANIME / MANGA"},
      {182, "  FOREVER !"},
      {192, "Zentoro Software Group"},
      {193, "           1994"},
  };
  for (auto [n, text] : fixed) EXPECT_EQ(line(n), text) << n;

  // Ranges of lines that are empty, or all indented alike.
  struct Range {
    int first, last, indent;  // indent -1: empty
  };
  const Range ranges[] = {
      {1, 4, -1},    {6, 6, -1},     {8, 16, 2},     {17, 17, 4},    {18, 18, 2},    {19, 19, -1},
      {21, 34, 2},   {35, 36, -1},   {38, 38, -1},   {40, 52, 2},    {53, 53, -1},   {55, 69, 2},
      {70, 71, 4},   {72, 73, 2},    {74, 80, 4},    {81, 82, 2},    {83, 85, 4},    {86, 86, 2},
      {87, 87, 4},   {88, 88, -1},   {90, 95, 2},    {96, 96, -1},   {98, 116, 2},   {117, 117, -1},
      {119, 128, 2}, {129, 129, -1}, {131, 138, 2},  {139, 139, 4},  {140, 141, -1}, {143, 143, 2},
      {144, 145, 4}, {146, 146, 2},  {147, 149, 4},  {150, 150, 2},  {151, 151, 4},  {152, 152, 2},
      {153, 154, 4}, {155, 157, -1}, {159, 159, -1}, {177, 180, -1}, {183, 191, -1}, {194, 195, -1},
  };
  for (const Range& r : ranges)
    for (int n = r.first; n <= r.last; ++n) {
      if (r.indent < 0) {
        EXPECT_EQ(line(n), "") << n;
      } else {
        EXPECT_EQ(indent(line(n)), r.indent) << n;
        EXPECT_GT(line(n).size(), static_cast<std::size_t>(r.indent)) << n;
      }
    }

  // Six members: each block of personal greetings is headed by a handle and
  // ":", and the same handles in the same order come with their names.
  const int heads[] = {39, 54, 89, 97, 118, 130};
  for (int m = 0; m < 6; ++m) {
    const int at = 160 + 3 * m;
    SCOPED_TRACE(line(at));
    EXPECT_EQ(indent(line(at)), 0);
    EXPECT_EQ(line(heads[m]), line(at) + ":");
    EXPECT_EQ(indent(line(at + 1)), 4);
    EXPECT_GT(line(at + 1).size(), 4u);
    if (m < 5) {
      EXPECT_EQ(line(at + 2), "");
    }
  }

  for (int n = 1; n <= kGreetingLineCount; ++n) {
    EXPECT_LE(line(n).size(), static_cast<std::size_t>(kGreetingLineMax)) << n;
    for (char ch : line(n)) EXPECT_TRUE(ch >= 32 && ch <= 122) << n;  // the font's codes
  }
}

// The slate in the window and the frame around it differ from pixel to pixel,
// so a frame shows whether the slate was put back under the text.
std::uint8_t picture_pixel(int x, int y) {
  const bool window = x >= 35 && x <= 285 && y >= 25 && y <= 174;
  return static_cast<std::uint8_t>(window ? 100 + (x + 3 * y) % 100 : 1 + (x * y) % 90);
}

class GreetingRunTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path fixtures;
  PartHost host;
  // Set by the frame hook.
  int frames = 0;
  int key_frame = -1;    // the frame at which the test pressed its key
  int black_frame = -1;  // the first all-black frame after it
  pc::Nanos key_time = 0;
  std::vector<std::uint8_t> last_before_key;

  static void SetUpTestSuite() {
    fixtures =
        std::filesystem::temp_directory_path() / ("cobalt_greetings_" + std::to_string(getpid()));
    std::filesystem::create_directories(fixtures / "no_font");
    std::filesystem::create_directories(fixtures / "no_picture");
    std::vector<std::uint8_t> pixels(64000);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        pixels[static_cast<std::size_t>(y * 320 + x)] = picture_pixel(x, y);
    std::vector<std::uint8_t> palette(768);
    for (int i = 0; i < 768; ++i)
      palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 5) % 64);
    const auto pcx = encode_pcx(pixels, palette);
    write_bytes(fixtures / "zt.012", fixture_font());
    write_bytes(fixtures / "zt.015", pcx);
    write_bytes(fixtures / "no_font" / "zt.015", pcx);
    write_bytes(fixtures / "no_picture" / "zt.012", fixture_font());
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(fixtures); }

  void SetUp() override {
    pc::power_on(&host);
    pc::set_data_dir(fixtures.c_str());
    pc::set_time_limit(120 * kSecond);
  }
  void TearDown() override { pc::heap_fail_nth(0); }

  // Presses a key at frame `at` (none when negative) and notes what follows.
  void press_at(int at) {
    host.on_frame = [this, at](const pc::Frame& f, std::uint64_t) {
      ++frames;
      if (f.mode != 0x13) return;
      if (key_frame >= 0 && black_frame < 0) {
        bool black = true;
        for (std::uint8_t px : f.pixels) black = black && px == 0;
        if (black) black_frame = frames;
      }
      if (key_frame < 0) last_before_key.assign(f.pixels, f.pixels + 64000);
      if (frames == at) {
        pc::key_press(' ', 0x39);
        key_frame = frames;
        key_time = pc::now();
      }
    };
  }
  // Timer ticks from the key press to the program's end.
  double ticks_since_key() const {
    return static_cast<double>(pc::now() - key_time) * 1193182.0 / 4244.0 / 1e9;
  }
  static int run_part() {
    return pc::run(
        [](int, char**) {
          install_timer();
          start_timer(no_sound);
          set_graphics_mode();  // as the credits leave it
          run_greetings();
          return 0;
        },
        0, nullptr);
  }
};

TEST_F(GreetingRunTest, LoadFailuresEndWithTheirMessages) {
  struct Case {
    const char* dir;
    int failing_allocation;  // three screens, then the font
    const char* message;
  };
  const Case cases[] = {
      {"", 1, "Error loading image data"},  {"", 2, "Error loading image data"},
      {"", 3, "Error loading image data"},  {"", 4, "Error loading font"},
      {"no_font", 0, "Error loading font"}, {"no_picture", 0, "Error loading image data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + std::to_string(c.failing_allocation));
    pc::power_on(&host);
    host.console.clear();
    pc::set_data_dir((fixtures / c.dir).c_str());
    pc::heap_fail_nth(c.failing_allocation);
    EXPECT_EQ(run_part(), 255);
    EXPECT_TRUE(shows_fatal_error(host.console, c.message)) << host.console;
    EXPECT_EQ(host.console.find("Thanx"), std::string::npos);
    pc::heap_fail_nth(0);
  }
}

// After the text the part waits for a key, however long: the year stands 63
// rows above where it was drawn, and "Zentoro Software Group" 21 above that,
// on the slate as loaded. The key is read after a slow wipe.
TEST_F(GreetingRunTest, AfterTheTextAKeyIsAwaitedThenReadAfterTheWipe) {
  press_at(4400);  // the reveal and 195 x 21 scroll frames are over by then
  EXPECT_EQ(run_part(), 0);
  host.on_frame = nullptr;
  EXPECT_NE(host.console.find(kFarewell), std::string::npos) << host.console;
  EXPECT_FALSE(pc::kbhit());
  // Ten steps of 10 ticks, the last one after the screen is black.
  EXPECT_GT(black_frame, key_frame);
  EXPECT_NEAR(ticks_since_key(), 100, 2);

  std::vector<std::uint8_t> expected(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      expected[static_cast<std::size_t>(y * 320 + x)] = picture_pixel(x, y);
  // Shadow first, then the text a pixel right and up; the fixture's glyphs
  // are 6x8 blocks with advance 6.
  auto paint = [&](const char* text, int x, int y, std::uint8_t colour) {
    for (const char* p = text; *p; ++p, x += 6) {
      if (*p == ' ') continue;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 6; ++c)
          expected[static_cast<std::size_t>((y + r) * 320 + x + c)] = colour;
    }
  };
  for (auto [text, top] :
       {std::pair{"Zentoro Software Group", 175 - 84}, std::pair{"           1994", 175 - 63}}) {
    paint(text, 35, top + 1, 254);
    paint(text, 36, top, 253);
  }
  ASSERT_EQ(last_before_key.size(), 64000u);
  for (int i = 0; i < 64000; ++i)
    ASSERT_EQ(last_before_key[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
        << i % 320 << "," << i / 320;
}

// Without a key the part goes on waiting: only the time limit ends the run.
TEST_F(GreetingRunTest, WithoutAKeyTheRunEndsOnlyAtTheTimeLimit) {
  pc::set_time_limit(75 * kSecond);
  press_at(-1);
  EXPECT_EQ(run_part(), 124);
  host.on_frame = nullptr;
  EXPECT_EQ(host.console.find("Thanx"), std::string::npos);
  EXPECT_GT(frames, 5000);  // well past the last scroll frame
}

// A key during the scroll, or during the reveal before it, ends the program
// through the quick wipe after the current scroll step, and is left unread.
TEST_F(GreetingRunTest, KeyDuringTheScrollEndsAtOnceAndStaysUnread) {
  for (int at : {500, 5}) {
    SCOPED_TRACE(at);
    pc::power_on(&host);
    pc::set_data_dir(fixtures.c_str());
    frames = 0, key_frame = black_frame = -1;
    last_before_key.clear();
    bool whole_picture = false;
    press_at(at);
    auto noted = host.on_frame;
    host.on_frame = [&](const pc::Frame& f, std::uint64_t n) {
      bool all = f.mode == 0x13;
      for (int i = 0; i < 64000 && all; ++i) all = f.pixels[i] == picture_pixel(i % 320, i / 320);
      whole_picture = whole_picture || all;
      noted(f, n);
    };
    EXPECT_EQ(run_part(), 0);
    host.on_frame = nullptr;
    EXPECT_NE(host.console.find(kFarewell), std::string::npos) << host.console;
    EXPECT_TRUE(pc::kbhit());
    EXPECT_TRUE(whole_picture) << "the reveal runs to its end";
    ASSERT_GT(black_frame, 0);
    if (at == 500) {
      // The scroll step's frame is shown already; then ten steps of 4 ticks.
      EXPECT_NEAR(ticks_since_key(), 40, 2);
    }
  }
}

}  // namespace
