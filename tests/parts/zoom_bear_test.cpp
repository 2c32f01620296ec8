// The bear zoom: its magnifying copy, the windows of its 16 frames, and whole
// runs on the fixture bear with the pictures handed over as the slide show
// leaves them; last, the sequencer's key test after the zoom.
#include "parts/zoom_bear.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "music/player.h"
#include "part_host.h"
#include "parts/bear_pictures.h"
#include "parts/parts.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "still_fixtures.h"

namespace {

namespace fs = std::filesystem;
constexpr pc::Nanos kSecond = 1'000'000'000;

// Destination pixel d shows source pixel floor(d * 256 / step) of its row
// (and likewise for rows); nothing outside the rectangle is written.
TEST(ScaleBlit, MagnifiesByTheStepInsideTheRectangleOnly) {
  struct Case {
    std::int16_t sx, sy, x1, y1, x2, y2;
    std::uint16_t step;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 319, 199, 256},      // a plain copy
      {10, 20, 0, 0, 319, 199, 512},    // each pixel twice
      {5, 3, 7, 9, 300, 150, 384},      // 1.5: two, then one, then two...
      {147, 52, 0, 0, 319, 199, 4733},  // the last zoom frame
      {100, 100, 40, 30, 40, 30, 300},  // one pixel
  };
  std::vector<std::uint8_t> input(64000);
  for (int i = 0; i < 64000; ++i)
    input[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + i / 320);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::vector<std::uint8_t> out(64000, 0xEE);
    scale_blit(input.data(), out.data(), c.sx, c.sy, c.x1, c.y1, c.x2, c.y2, c.step);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int want = 0xEE;
        if (x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2) {
          const int sx = c.sx + (x - c.x1) * 256 / c.step;
          const int sy = c.sy + (y - c.y1) * 256 / c.step;
          want = input[static_cast<std::size_t>(sy * 320 + sx)];
        }
        ASSERT_EQ(out[static_cast<std::size_t>(y * 320 + x)], want) << x << "," << y;
      }
  }
}

// Each frame's window corner and step from z in single precision, the
// factor growing by 1.2 a frame.
TEST(ZoomWindow, SixteenFramesCloseInOnTheNose) {
  struct Row {
    std::uint16_t step;
    std::int16_t sx, sy;
  };
  const Row rows[kZoomFrames] = {
      {307, 22, 4},    {368, 44, 16},   {442, 63, 26},   {530, 78, 33},
      {637, 91, 39},   {764, 102, 44},  {917, 111, 48},  {1100, 118, 50},
      {1320, 124, 52}, {1585, 130, 53}, {1902, 134, 54}, {2282, 138, 54},
      {2739, 141, 54}, {3286, 143, 54}, {3944, 145, 53}, {4733, 147, 52},
  };
  float z = 1.2f;
  for (int i = 0; i < kZoomFrames; ++i) {
    const ZoomWindow w = zoom_window(static_cast<std::int16_t>(i), z);
    EXPECT_EQ(w.step, rows[i].step) << i;
    EXPECT_EQ(w.sx, rows[i].sx) << i;
    EXPECT_EQ(w.sy, rows[i].sy) << i;
    // The window lies inside the picture.
    EXPECT_LE(w.sx + 319 * 256 / w.step, 319) << i;
    EXPECT_LE(w.sy + 199 * 256 / w.step, 199) << i;
    z = next_zoom(z);
  }
  int used = 0;
  for (int i = 0; i < 33; ++i) used += cell_delays[i];
  EXPECT_EQ(used, 236);
}

class ZoomBearTest : public ::testing::Test {
 protected:
  static inline fs::path fixtures;
  PartHost host;
  std::uint32_t heap_before = 0;

  static void SetUpTestSuite() {
    fixtures = make_still_dir("cobalt_bear_" + std::to_string(getpid()));
  }
  static void TearDownTestSuite() { fs::remove_all(fixtures); }

  // Mode 13h and the two pictures in far blocks, as the parts before leave them.
  void SetUp() override {
    pc::power_on(&host);
    pc::set_data_dir(fixtures.c_str());
    pc::set_time_limit(60 * kSecond);
    pc::bios_set_mode(0x13);
    heap_before = pc::heap_bytes_in_use();
    static std::uint8_t palette[768];
    bear_picture = static_cast<ScreenBuffer*>(pc::farmalloc(64000));
    bear_cells = static_cast<ScreenBuffer*>(pc::farmalloc(64000));
    ASSERT_TRUE(load_pcx("zt.001", bear_picture, palette));
    ASSERT_TRUE(load_pcx("zt.011", bear_cells, palette));
  }
  void TearDown() override { pc::heap_fail_nth(0); }

  static int run() {
    return pc::run(
        [](int, char**) {
          install_timer();
          start_timer([] {});
          run_zoom_bear();
          restore_timer();
          return 0;
        },
        0, nullptr);
  }
  void expect_all_freed() {
    EXPECT_EQ(pc::heap_bytes_in_use(), heap_before);
    EXPECT_EQ(bear_picture, nullptr);
    EXPECT_EQ(bear_cells, nullptr);
  }
};

// Run to its end, the screen holds the last frame: the window from
// (147, 52) magnified 4733 / 256 times, and all four buffers are gone.
TEST_F(ZoomBearTest, WholeRunEndsOnTheLastZoomFrameAndFreesEverything) {
  int retraces = 0;
  host.on_frame = [&](const pc::Frame&, std::uint64_t) { ++retraces; };
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(screen_pixel(0, 0), bear_pixel(147, 52));
  EXPECT_EQ(screen_pixel(18, 18), bear_pixel(147, 52));
  EXPECT_EQ(screen_pixel(19, 19), bear_pixel(148, 53));
  EXPECT_EQ(screen_pixel(319, 199), bear_pixel(147 + 319 * 256 / 4733, 52 + 199 * 256 / 4733));
  // 33 cells after their delays and a retrace each, 16 frames of two.
  EXPECT_GE(retraces, 33 + 32);
  EXPECT_LE(retraces, 236 * 70 / 281 + 33 + 32 + 2);
  expect_all_freed();
}

// A key during the animation: the rest of it and the whole zoom are skipped,
// the last cell stays drawn over the picture with its colour-0 border letting
// the picture through, the buffers are freed and the key is left waiting.
TEST_F(ZoomBearTest, KeyDuringTheAnimationSkipsTheZoomAndStillFrees) {
  int retraces = 0;
  host.on_frame = [&](const pc::Frame&, std::uint64_t) {
    if (++retraces == 5) pc::key_press(' ', 0x39);
  };
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(pc::kbhit());
  int cell = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 133 && x < 183 && y >= 26 && y < 46;
      if (!inside) {
        ASSERT_EQ(screen_pixel(x, y), bear_pixel(x, y)) << x << "," << y;
        continue;
      }
      if (cell < 0) cell = screen_pixel(x, y) - 200;
      ASSERT_EQ(screen_pixel(x, y), 200 + cell) << x << "," << y;
    }
  EXPECT_GE(cell, 0);
  EXPECT_LT(cell, 11);
  expect_all_freed();
}

// A key already waiting: nothing is drawn and nothing freed.
TEST_F(ZoomBearTest, KeyWaitingAtEntryLeavesEverything) {
  pc::key_press(' ', 0x39);
  const std::uint32_t heap = pc::heap_bytes_in_use();
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(pc::kbhit());
  EXPECT_EQ(pc::heap_bytes_in_use(), heap);
  EXPECT_NE(bear_picture, nullptr);
  EXPECT_NE(bear_cells, nullptr);
  for (int y = 0; y < 200; y += 3)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(screen_pixel(x, y), 0) << x << "," << y;
}

TEST_F(ZoomBearTest, EitherAllocationFailingEndsWithItsMessage) {
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    SetUp();
    host.console.clear();
    pc::heap_fail_nth(n);
    EXPECT_EQ(run(), 255);
    EXPECT_TRUE(shows_fatal_error(host.console, "Error loading image data")) << host.console;
    pc::heap_fail_nth(0);
  }
}

// With our data and the module: a key in the slide show's second still or
// in the zoom ends the demo after the zoom with the message of that point.
TEST(ZoomBearDemo, KeyInTheSlideShowOrTheZoomEndsTheDemoAfterTheZoom) {
  if (!fs::exists(fs::path(COBALT_DATA_DIR) / "zt.00d"))
    GTEST_SKIP() << "the data files are not generated in " << COBALT_DATA_DIR;
  struct KeyHost : PartHost {
    const char* in_part = nullptr;
    int after = 0;
    bool in = false;
    int frames = 0;
    std::vector<std::string> parts;
    void event(const pc::Event& e) override {
      if (std::string_view(e.name) != "part_begin") return;
      parts.emplace_back(e.field("name")->text);
      in = parts.back() == in_part;
    }
    void frame(const pc::Frame&, std::uint64_t) override {
      if (in && ++frames == after) pc::key_press('q', 0x10);
    }
  };
  struct Case {
    const char* part;
    int after;  // frames into it
  };
  for (const Case& c : {Case{"run_cross_fader", 500}, Case{"run_zoom_bear", 40}}) {
    SCOPED_TRACE(c.part);
    KeyHost host;
    host.in_part = c.part;
    host.after = c.after;
    pc::power_on(&host);
    pc::set_data_dir(COBALT_DATA_DIR);
    pc::set_time_limit(120 * kSecond);
    pc::con_queue_answer("1");
    char name[] = "cobaltrune", start[] = "3";
    char* argv[] = {name, start, nullptr};
    EXPECT_EQ(pc::run(run_demo, 2, argv), 0);
    EXPECT_EQ(host.parts.back(), "run_zoom_bear");
    const std::string tail = "\nDon't quit on us, please !!\n\n";
    EXPECT_NE(host.console.find(tail), std::string::npos) << host.console;
  }
}

}  // namespace
