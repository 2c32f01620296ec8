// The bear texture view: the frame drawer's geometry and warp, the angle and
// zoom arithmetic, the loader, and whole runs of the part with a stand-in
// player that raises its marks at chosen timer ticks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "music/player.h"
#include "part_host.h"
#include "parts/parts.h"
#include "parts/warp_bear.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr std::int32_t kTexel = 65536;  // one texel in 16.16

// Texel (u, v) of the fixture texture, and its palette byte k.
std::uint8_t fixture_texel(int u, int v) {
  return static_cast<std::uint8_t>(u * 7 + v * 3);
}
std::uint8_t fixture_palette_byte(int k) {
  return static_cast<std::uint8_t>((k * 5) % 64);
}

std::vector<std::uint8_t> fixture_bear_file(std::size_t size) {
  std::vector<std::uint8_t> data(65536 + 768);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) data[static_cast<std::size_t>(v * 256 + u)] = fixture_texel(u, v);
  for (int k = 0; k < 768; ++k) data[static_cast<std::size_t>(65536 + k)] = fixture_palette_byte(k);
  data.resize(size);
  return data;
}

// The texel coordinates seen at screen column x, row y, with a texture whose
// texels say their own u, then one that says v.
struct Seen {
  int u, v;
};
template <typename Draw>
std::vector<Seen> draw_and_read(Draw draw) {
  std::vector<Seen> seen(kWarpColumns * kWarpRows);
  for (int pass = 0; pass < 2; ++pass) {
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 256; ++u)
        bear_texture[v * 256 + u] = static_cast<std::uint8_t>(pass ? v : u);
    draw();
    for (int y = 0; y < kWarpRows; ++y)
      for (int x = 0; x < kWarpColumns; ++x) {
        const auto at = static_cast<std::uint16_t>(y * 320 + 2 * x);
        const std::uint8_t left = pc::vram_plane_byte(at & 3, static_cast<std::uint16_t>(at >> 2));
        const std::uint8_t right =
            pc::vram_plane_byte((at + 1) & 3, static_cast<std::uint16_t>((at + 1) >> 2));
        EXPECT_EQ(left, right) << "the two pixels of column " << x << " row " << y;
        (pass ? seen[static_cast<std::size_t>(y * kWarpColumns + x)].v
              : seen[static_cast<std::size_t>(y * kWarpColumns + x)].u) = left;
      }
  }
  return seen;
}

class WarpTest : public ::testing::Test {
 protected:
  PartHost own_host;
  void SetUp() override {
    pc::power_on(&own_host);
    pc::bios_set_mode(0x13);
    std::memset(warp_row_table, 0, sizeof warp_row_table);
    std::memset(warp_column_table, 0, sizeof warp_column_table);
    warp_origin_u = 0;
    warp_origin_v = 0;
  }
};

TEST_F(WarpTest, SineTablesTruncateTowardZero) {
  fill_warp_tables();
  // Entry 127 is -3215.7 texel units: truncation keeps -3215 where a floor
  // or rounding would give -3216.
  const std::pair<int, std::int32_t> cases[] = {{0, 0},  {16, 46340},  {32, 65536},
                                                {64, 0}, {96, -65536}, {127, -3215}};
  for (auto [i, value] : cases) {
    EXPECT_EQ(warp_row_table[i], value) << i;
    EXPECT_EQ(warp_column_table[i], value) << i;
  }
}

// Each case: the drawer's arguments and tables, and the texel coordinates
// expected at a few screen cells.
TEST_F(WarpTest, FrameGeometry) {
  struct Point {
    int x, y, u, v;
  };
  struct Case {
    const char* name;
    std::int32_t origin_u, origin_v, col_u, col_v, row_u, row_v;
    std::int32_t row_table_0, row_table_1, column_table_0;
    std::vector<Point> points;
  };
  const Case cases[] = {
      {"one texel a cell",
       0,
       0,
       kTexel,
       0,
       0,
       kTexel,
       0,
       0,
       0,
       {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {159, 99, 159, 99}}},
      // The part's first view: 32 texels left of the texture's edge, two
      // texels a cell; coordinates wrap at 256.
      {"start view",
       static_cast<std::int32_t>(0xFFE00000u),
       0,
       2 * kTexel,
       0,
       0,
       2 * kTexel,
       0,
       0,
       0,
       {{0, 0, 224, 0}, {16, 0, 0, 0}, {159, 0, 30, 0}, {0, 99, 224, 198}}},
      {"quarter turn",
       0,
       0,
       0,
       kTexel,
       -kTexel,
       0,
       0,
       0,
       0,
       {{0, 0, 0, 0}, {5, 0, 0, 5}, {0, 3, 253, 0}, {7, 2, 254, 7}}},
      // Row steps keep 8 fraction bits: half a texel a row shows every row
      // twice, and a step under 1/256 texel is lost.
      {"half texel rows",
       0,
       0,
       kTexel,
       0,
       0xFF,
       kTexel / 2,
       0,
       0,
       0,
       {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 1}, {3, 99, 3, 49}}},
      // The row table adds to each row's v step (5 texels after row 0, -3
      // after row 1); the column table to each column's u step, and columns
      // 128..159 take entries 0..31 again.
      {"warp tables",
       0,
       0,
       kTexel,
       0,
       0,
       kTexel,
       5 * kTexel,
       -3 * kTexel,
       10 * kTexel,
       {{0, 0, 0, 0},
        {0, 1, 0, 6},
        {0, 2, 0, 4},
        {0, 99, 0, 101},
        {1, 0, 11, 0},
        {128, 0, 138, 0},
        {129, 0, 149, 0},
        {159, 0, 179, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    warp_origin_u = c.origin_u;
    warp_origin_v = c.origin_v;
    warp_row_table[0] = c.row_table_0;
    warp_row_table[1] = c.row_table_1;
    warp_column_table[0] = c.column_table_0;
    auto seen = draw_and_read([&] { draw_warp_frame(c.col_u, c.col_v, c.row_u, c.row_v); });
    for (const Point& p : c.points) {
      EXPECT_EQ(seen[static_cast<std::size_t>(p.y * kWarpColumns + p.x)].u, p.u)
          << "u at " << p.x << "," << p.y;
      EXPECT_EQ(seen[static_cast<std::size_t>(p.y * kWarpColumns + p.x)].v, p.v)
          << "v at " << p.x << "," << p.y;
    }
  }
}

// Only the top 100 rows are written, each 16-bit store two equal pixels.
TEST_F(WarpTest, FrameWritesOnlyTheTopHundredRows) {
  pc::vmem_fill(0, 0xEE, 64000);
  for (auto& t : bear_texture) t = 0x11;
  draw_warp_frame(kTexel, 0, 0, kTexel);
  for (int at = 0; at < 64000; ++at)
    ASSERT_EQ(pc::vram_plane_byte(at & 3, static_cast<std::uint16_t>(at >> 2)),
              at < 100 * 320 ? 0x11 : 0xEE)
        << at;
}

// The view floors sine and cosine times the scale: half a turn has a sine
// just below zero, which floors to -1 and tilts v by one texel from the
// second column on.
TEST_F(WarpTest, ViewFloorsItsSteps) {
  auto level = draw_and_read([] { draw_warp_view(0, 65536.0); });
  EXPECT_EQ(level[1 * kWarpColumns + 1].u, 1);
  EXPECT_EQ(level[1 * kWarpColumns + 1].v, 1);
  auto half = draw_and_read([] { draw_warp_view(512, 65536.0); });
  EXPECT_EQ(half[0 * kWarpColumns + 1].u, 255);
  EXPECT_EQ(half[0 * kWarpColumns + 1].v, 255);
  EXPECT_EQ(half[1 * kWarpColumns + 0].u, 0);
  EXPECT_EQ(half[1 * kWarpColumns + 0].v, 255);
  EXPECT_EQ(half[1 * kWarpColumns + 1].u, 255);
  EXPECT_EQ(half[1 * kWarpColumns + 1].v, 254);
}

// Scales that no 32-bit step can hold give the FPU's 80000000h, not
// undefined behaviour (the sanitizer build checks the conversions).
TEST_F(WarpTest, ViewOfAnyScaleIsDefined) {
  EXPECT_EQ(fpu_to_int32(2147483647.0), INT32_MAX);
  EXPECT_EQ(fpu_to_int32(-2147483648.0), INT32_MIN);
  EXPECT_EQ(fpu_to_int32(-3.0), -3);
  for (double s : {2147483648.0, 1e300, -1e300, HUGE_VAL, std::nan("")}) {
    EXPECT_EQ(fpu_to_int32(s), INT32_MIN) << s;
    draw_warp_view(100, s);
  }
}

TEST(WarpAngle, AdvancesByTheTruncatedSumInSixteenBits) {
  struct Case {
    std::int16_t n;
    double w;
    std::int16_t next;
    bool wrapped;
  };
  const Case cases[] = {
      {0, 1.0, 1, false},
      {0, 0.99, 0, false},   // under one step a frame the angle stands
      {5, -0.5, 4, false},   // backwards
      {-3, 0.5, -2, false},  // toward zero, not down
      {1023, 1.0, 0, true},
      {1020, 13.5, 9, true},
      {1000, 3000.0, 2976, true},  // 1024 comes off once only
      {-32760, -0.5, -32760, false},
      {-32768, -1.0, 31743, true},  // below -32768 it comes out at 32767
  };
  for (const Case& c : cases) {
    std::int16_t n = c.n;
    EXPECT_EQ(advance_angle(&n, c.w), c.wrapped) << c.n << " + " << c.w;
    EXPECT_EQ(n, c.next) << c.n << " + " << c.w;
  }
}

TEST(WarpZoom, SpinStepComesBackInTheTicksLeft) {
  struct Case {
    const char* name;
    double s;
    std::uint16_t ticks_since_mark;
    std::uint32_t tick_sum;
    std::uint16_t frames;
    double step;
  };
  const Case cases[] = {
      // Two ticks a frame, 3500 ticks left: 1750 frames.
      {"planned", 262144.0, 100, 1000, 500, -131072.0 / 1750},
      {"zoomed in", 65536.0, 0, 300, 200, 65536.0 / 2400},
      // A count past 3600 leaves 65536 + 3600 - count ticks.
      {"late", 262144.0, 3700, 1000, 500, -131072.0 / (65436 / 2.0)},
      {"no frame counted", 262144.0, 100, 0, 0, 0.0},
      {"no tick counted", 262144.0, 100, 0, 500, 0.0},
      {"no tick left", 262144.0, 3600, 1000, 500, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(spin_zoom_step(c.s, c.ticks_since_mark, c.tick_sum, c.frames), c.step)
        << c.name;
}

// ---------------------------------------------------------------- whole runs

// Stands in for the player: counts music_tick_count up every tick and raises
// a mark (flag up, count back to 0) at the listed ticks of the fast timer.
struct FakePlayer {
  static inline std::vector<std::uint32_t> marks;
  static inline std::uint32_t ticks = 0;
  static inline std::uint32_t sample_tick = 0;  // warp_scale is noted at this tick
  static inline double sampled_scale = 0;
  static void tick() {
    ++ticks;
    music_tick_count = static_cast<std::uint16_t>(music_tick_count + 1);
    for (std::uint32_t m : marks)
      if (m == ticks) {
        music_sync_flag = 1;
        music_tick_count = 0;
      }
    if (ticks == sample_tick) sampled_scale = warp_scale;
  }
};

struct EventHost : PartHost {
  int sync_waits = 0;
  void event(const pc::Event& e) override {
    if (std::string_view(e.name) == "wait_sync_begin") ++sync_waits;
  }
};

class WarpRunTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path fixtures;
  EventHost own_host;

  static void SetUpTestSuite() {
    fixtures = std::filesystem::temp_directory_path() / ("cobalt_warp_" + std::to_string(getpid()));
    std::filesystem::create_directories(fixtures / "short");
    write_bytes(fixtures / "zt.000", fixture_bear_file(65536 + 768));
    write_bytes(fixtures / "short" / "zt.000", fixture_bear_file(65536 + 767));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(fixtures); }

  void SetUp() override {
    pc::power_on(&own_host);
    pc::set_data_dir(fixtures.c_str());
    pc::set_time_limit(120 * kSecond);
    FakePlayer::marks.clear();
    FakePlayer::ticks = 0;
    FakePlayer::sample_tick = 0;
  }

  // The part as the sequencer finds it after the slide show: the planar
  // mode, the fast timer running with the stand-in player.
  static int run(std::int16_t extra_sync, bool with_timer = true) {
    static std::int16_t flag;
    static bool timer;
    flag = extra_sync;
    timer = with_timer;
    return pc::run(
        [](int, char**) {
          set_graphics_mode();
          enter_planar_mode();
          if (timer) {
            install_timer();
            start_timer(FakePlayer::tick);
          }
          run_warp_bear(flag);
          return 0;
        },
        0, nullptr);
  }
  void expect_handed_back() {
    EXPECT_EQ(pc::crtc_register(9) & 0x1F, 1);   // rows two scan lines high
    EXPECT_EQ(pc::sequencer_register(4), 0x0E);  // chained
    EXPECT_EQ(music_sync_flag, 0);
    EXPECT_EQ(std::memcmp(pc::dac_colours(), bear_palette, 768), 0);
    EXPECT_EQ(pc::heap_bytes_in_use(), 0u);
  }
};

TEST_F(WarpRunTest, LoadFailuresEndWithThePartsMessage) {
  for (const char* dir : {"missing", "short"}) {
    SCOPED_TRACE(dir);
    pc::power_on(&own_host);
    own_host.console.clear();
    const auto where = fixtures / dir;
    pc::set_data_dir(where.c_str());
    EXPECT_EQ(run(1, false), 255);
    EXPECT_TRUE(shows_fatal_error(own_host.console, "Error loading bear data")) << own_host.console;
  }
}

TEST_F(WarpRunTest, LoaderReadsTextureHalvesAndPalette) {
  std::memset(bear_texture, 0, sizeof bear_texture);
  ASSERT_EQ(load_bear_data("zt.000"), 1);
  for (int at : {0, 32767, 32768, 65535})
    EXPECT_EQ(bear_texture[at], fixture_texel(at & 255, at >> 8)) << at;
  for (int k : {0, 767}) EXPECT_EQ(bear_palette[k], fixture_palette_byte(k)) << k;
  EXPECT_EQ(load_bear_data("zt.999"), 0);
}

// A key waiting on entry (an extended key passes the sequencer's test after
// the slide show): no load, no wait, no pixel drawn, the key stays for the
// sequencer, and the slide show's planar mode on page 1 is left as the end
// steps leave it: chained mode 13h, display start 0, rows of two lines.
TEST_F(WarpRunTest, KeyWaitingOnEntryReturnsAtOnceInMode13h) {
  static std::vector<PortWrite>* writes;
  writes = &own_host.writes;
  own_host.trace = true;
  int code = pc::run(
      [](int, char**) {
        set_graphics_mode();
        enter_planar_mode();
        pc::vmem_fill(0, 0x5A, 64000);
        show_planar_page(1);
        pc::outpw(0x3D4, 0x0309);
        pc::key_press(0, 0x4D);  // right arrow
        writes->clear();
        run_warp_bear(1);
        return 0;
      },
      0, nullptr);
  own_host.trace = false;
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(pc::kbhit());
  EXPECT_EQ(own_host.sync_waits, 0);
  EXPECT_EQ(pc::vram_plane_byte(0, 0), 0x5A);
  for (const PortWrite& w : own_host.writes)
    EXPECT_TRUE(w.port == 0x3C4 || w.port == 0x3D4 || w.port == 0x3D5) << w.port;
  EXPECT_EQ(pc::getch(), 0);
  EXPECT_EQ(pc::getch(), 0x4D);
  EXPECT_EQ(pc::sequencer_register(4), 0x0E);
  EXPECT_EQ(pc::crtc_register(0x0C), 0);
  EXPECT_EQ(pc::crtc_register(0x0D), 0);
  EXPECT_EQ(pc::crtc_register(0x09), 0x01);
  EXPECT_EQ(pc::crtc_register(0x14), 0x40);
  EXPECT_EQ(pc::crtc_register(0x17), 0xA3);
}

// A full run with the marks where the music puts them: 16 rows between the
// two waits, 32 rows of zooming in, 112 rows of spin. The spin's zoom, planned
// from the frames of the first phase, is back at two texels a column 3600
// ticks after the mark that ended that phase.
TEST_F(WarpRunTest, SpinZoomReturnsOnTimeAndThePartHandsBackMode13h) {
  own_host.trace = true;
  const std::uint32_t first = 100, flash = first + 16 * 33, spin = flash + 32 * 33;
  FakePlayer::marks = {first, flash, spin, spin + 112 * 33};
  FakePlayer::sample_tick = spin + 3600;
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(own_host.sync_waits, 2);
  EXPECT_NEAR(FakePlayer::sampled_scale, 131072.0, 1310.0);
  expect_handed_back();
  for (int i = 0; i < kWarpTableSize; ++i) {
    ASSERT_EQ(warp_row_table[i], 0) << i;
    ASSERT_EQ(warp_column_table[i], 0) << i;
  }

  // The flash hides the change of mode behind a white colour 0; the palette
  // comes once the rows are four scan lines high; the last write puts them
  // back at two.
  std::vector<std::uint16_t> flow;
  for (const PortWrite& w : own_host.writes) {
    if (w.port == 0x3D4 && w.word && (w.value & 0xFF) == 9) flow.push_back(w.value);
    if (w.port == 0x3C8) flow.push_back(static_cast<std::uint16_t>(0xC800 | w.value));
  }
  const std::vector<std::uint16_t> expected = {0xC800, 0xC800, 0xC800, 0x0309, 0xC800, 0x0109};
  EXPECT_EQ(flow, expected);
  ASSERT_FALSE(own_host.writes.empty());
  EXPECT_EQ(own_host.writes.back().port, 0x3D4);
  EXPECT_EQ(own_host.writes.back().value, 0x0109);
}

TEST_F(WarpRunTest, ExtraSyncChoosesOneOrTwoWaits) {
  for (std::int16_t extra : {std::int16_t{0}, std::int16_t{1}, std::int16_t{-1}}) {
    SCOPED_TRACE(extra);
    pc::power_on(&own_host);
    pc::set_data_dir(fixtures.c_str());
    own_host.sync_waits = 0;
    FakePlayer::ticks = 0;
    FakePlayer::marks = {50, 100, 400, 800};
    EXPECT_EQ(run(extra), 0);
    EXPECT_EQ(own_host.sync_waits, extra ? 2 : 1);
  }
}

// A key in the zoom-in or the spin ends that phase and every later one at
// once: the part is back within the frame being drawn and one retrace, and
// the key stays waiting.
TEST_F(WarpRunTest, KeyEndsEveryPhaseAtOnce) {
  for (double key_at : {1.0, 6.0}) {
    SCOPED_TRACE(key_at);
    pc::power_on(&own_host);
    pc::set_data_dir(fixtures.c_str());
    FakePlayer::ticks = 0;
    FakePlayer::marks = {50, 100, 600, 60000};  // phase 1 ends about 1.8 s in
    static pc::Nanos key_time, end_time;
    key_time = static_cast<pc::Nanos>(key_at * kSecond);
    int code = pc::run(
        [](int, char**) {
          set_graphics_mode();
          enter_planar_mode();
          install_timer();
          start_timer([] {
            FakePlayer::tick();
            if (pc::now() >= key_time && !pc::kbhit()) pc::key_press(' ', 0x39);
          });
          run_warp_bear(1);
          end_time = pc::now();
          return 0;
        },
        0, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(pc::kbhit());
    EXPECT_LT(end_time - key_time, 25'000'000);  // 6 ms of frame, 14.3 ms to a retrace
    expect_handed_back();
  }
}

// A mark pending when the zoom-in starts: no frame is counted, so there is
// no frame time to plan with, and the part must not fault. The zoom-out then
// starts at one step a frame and slows; the angle stands, turns backwards and
// ends the phase only when it runs below -32768 and wraps. The spin's mark
// comes during the zoom-out and stays pending, so the spin ends at once.
TEST_F(WarpRunTest, NoFrameInTheZoomInStillEnds) {
  FakePlayer::marks = {50, 100, 110, 400};
  EXPECT_EQ(run(1), 0);
  const double zoom_out_frames = (warp_scale - 131072.0) / 32768.0;
  EXPECT_GT(zoom_out_frames, 2000);  // about 0.005 k^2 = 32768 steps backwards
  EXPECT_LT(zoom_out_frames, 4000);
  expect_handed_back();
}

}  // namespace
