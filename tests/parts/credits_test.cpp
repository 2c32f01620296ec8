// The credits: their eased paths, the text panels, the dissolve mask, the
// two moves, the corner tiles, and whole runs on small fixture files.
#include "parts/credits.h"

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

namespace {

constexpr int kBand = 96;  // the panel's first screen column
constexpr std::uint8_t kUntouched = 9;

// Every picture row different, and every tile too.
std::uint8_t picture_pixel(int x, int y) {
  return static_cast<std::uint8_t>((x * 7 + y * 13) % 251 + 1);
}

std::vector<std::uint8_t> credit_picture_fixture() {
  std::vector<std::uint8_t> pixels(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      pixels[static_cast<std::size_t>(y * 320 + x)] = picture_pixel(x, y);
  std::vector<std::uint8_t> palette(768);
  for (int i = 0; i < 768; ++i)
    palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 64);
  return encode_pcx(pixels, palette);
}

// Tile n's pixel as a corner shows it: corner column x 0..79, tile row y 0..49.
std::uint8_t tile_pixel(int n, int x, int y) {
  return picture_pixel((n / 4) * 80 + x, (n % 4) * 50 + y);
}

bool in_corner(int x, int y) {
  return (x < 80 || x >= 240) && (y < 50 || y >= 150);
}

int corner_tile_row(int y) {
  return y < 50 ? y : y - 150;
}

// Panels and buffers of the tests' own, in place of the loaded ones.
class CreditTest : public ::testing::Test {
 protected:
  PartHost host;
  std::vector<std::uint8_t> font = fixture_font();
  std::vector<std::uint8_t> panels[2] = {std::vector<std::uint8_t>(kPanelBytes),
                                         std::vector<std::uint8_t>(kPanelBytes)};
  std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(kPanelBytes, 0);
  std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(64000);

  void SetUp() override { start(); }
  // Power on, mode 13h over an untouched screen, and the part's buffers on
  // the fixture's (power-on puts the part's pointers back to null).
  void start() {
    pc::power_on(&host);
    pc::bios_set_mode(0x13);
    pc::vmem_fill(0, kUntouched, 64000);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        picture[static_cast<std::size_t>(y * 320 + x)] = picture_pixel(x, y);
    credit_font = font.data();
    credit_panels[0] = panels[0].data();
    credit_panels[1] = panels[1].data();
    dissolve_mask = mask.data();
    credit_picture = picture.data();
    build_row_tables();
  }
};

TEST(CreditPaths, TablesHoldTheEasedRows) {
  const std::int16_t rise[64] = {136, 136, 135, 135, 135, 135, 134, 133, 133, 132, 131, 130, 129,
                                 128, 127, 126, 124, 123, 121, 120, 118, 117, 115, 113, 111, 109,
                                 108, 106, 104, 102, 100, 98,  96,  94,  92,  90,  88,  86,  84,
                                 82,  80,  78,  76,  75,  73,  71,  70,  68,  67,  65,  64,  63,
                                 61,  60,  59,  58,  58,  57,  56,  55,  55,  55,  54,  54};
  const std::int16_t fall[64] = {136, 136, 135, 135, 135, 134, 133, 132, 132, 131, 130, 129, 127,
                                 126, 125, 123, 122, 120, 119, 117, 115, 114, 112, 110, 108, 106,
                                 104, 102, 100, 98,  96,  94,  92,  90,  88,  86,  84,  82,  81,
                                 79,  77,  75,  73,  72,  70,  69,  67,  66,  64,  63,  62,  61,
                                 60,  59,  58,  57,  57,  56,  55,  55,  55,  55,  54,  54};
  build_row_tables();
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(rise_rows[i], rise[i]) << i;
    EXPECT_EQ(fall_rows[i], fall[i]) << i;
  }
}

// The fixture's glyphs are 6x8 blocks with advance 6; "/" goes 20 rows down
// to the line's start. Nothing is clipped at the right edge, and a glyph that
// would reach past the panel's end is left out.
TEST_F(CreditTest, TextBreaksLinesAndStartsFromAClearPanel) {
  struct Case {
    const char* text;
    std::vector<int> glyphs;  // panel offsets of the glyphs' top-left corners
  };
  std::vector<int> wide;
  for (int i = 0; i < 22; ++i) wide.push_back(6 * i);  // the last one wraps into row 1
  const Case cases[] = {
      {"AB/C", {0, 6, 20 * 128}},
      {"/ C", {20 * 128 + 6}},
      {"A//B", {0, 40 * 128}},
      {"", {}},
      {"AAAAAAAAAAAAAAAAAAAAAA", wide},
      {"//////A", {120 * 128}},  // rows 120..127: the last that fits
      {"///////A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::uint8_t> expected(kPanelBytes, 0);
    for (int at : c.glyphs)
      for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 6; ++x) expected[static_cast<std::size_t>(at + r * 128 + x)] = 255;
    std::fill(panels[0].begin(), panels[0].end(), 0x55);
    render_credit_text(panels[0].data(), c.text);
    EXPECT_EQ(panels[0], expected);
  }
}

// A reference generator: the 8192 draws go row by row from where the
// sequence stands, and row i keeps the outgoing pixel where a draw is i + 1
// or more.
TEST_F(CreditTest, DissolveMaskContinuesTheRandomSequence) {
  for (int i = 0; i < 5; ++i) random_below(10);  // an earlier part's draws
  build_dissolve_mask();
  std::uint32_t state = 1;
  auto draw = [&state] {
    state = state * 0x015A4E35u + 1;
    return static_cast<std::int32_t>((state >> 16) & 0x7FFF);
  };
  for (int i = 0; i < 5; ++i) draw();
  int kept_in_first_row = 0;
  for (int i = 0; i < 64; ++i) {
    for (int x = 0; x < 128; ++x) {
      const int r = draw() * 63 / 32768;
      ASSERT_EQ(mask[static_cast<std::size_t>(i * 128 + x)], r >= i + 1 ? 1 : 0) << i << "," << x;
      if (i == 0) kept_in_first_row += mask[static_cast<std::size_t>(x)];
      if (i >= 62) {
        ASSERT_EQ(mask[static_cast<std::size_t>(i * 128 + x)], 0);
      }
    }
  }
  EXPECT_GT(kept_in_first_row, 110);
  EXPECT_EQ(random_below(32767), draw() * 32767 / 32768);
}

// Both moves over 128 retraces: the first frame leaves the panel where it was
// shown, a gap opens a frame or two later as the leading row starts ahead of
// the next, the last frame shows exactly the incoming text at the other
// position, and every place the rows passed through is black. Mask rows 0..61 keep the
// outgoing text, so each row changes text only at its last step.
TEST_F(CreditTest, MovesEndOnTheIncomingTextWithoutAJump) {
  struct Case {
    bool up;
    int from, to;  // first screen row of the panel before and after
    int gap_frame, gap_row;
  };
  const Case cases[] = {{true, 136, 54, 2, 136}, {false, 54, 136, 3, 117}};
  for (int i = 0; i < 62 * 128; ++i) mask[static_cast<std::size_t>(i)] = 1;
  for (int k = 0; k < 128; ++k) {
    for (int x = 0; x < 128; ++x) {
      panels[0][static_cast<std::size_t>(k * 128 + x)] =
          static_cast<std::uint8_t>(1 + (k * 3 + x) % 100);
      panels[1][static_cast<std::size_t>(k * 128 + x)] =
          static_cast<std::uint8_t>(130 + (k + x * 5) % 100);
    }
  }
  static bool up;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up ? "raise" : "lower");
    start();
    up = c.up;
    static bool moving;
    moving = false;
    std::vector<std::uint8_t> first, gap;
    int frames = 0;
    host.on_frame = [&](const pc::Frame& f, std::uint64_t) {
      if (!moving) return;
      ++frames;
      if (frames == 1) first.assign(f.pixels, f.pixels + 64000);
      if (frames == c.gap_frame) gap.assign(f.pixels, f.pixels + 64000);
    };
    ASSERT_EQ(run_with_timer([] {
                wait_retrace();
                moving = true;
                if (up)
                  raise_panel(credit_panels[0], credit_panels[1]);
                else
                  lower_panel(credit_panels[0], credit_panels[1]);
              }),
              0);
    host.on_frame = nullptr;
    ASSERT_EQ(first.size(), 64000u);
    ASSERT_EQ(gap.size(), 64000u);
    for (int x = kBand; x < kBand + 128; ++x)
      EXPECT_EQ(gap[static_cast<std::size_t>(c.gap_row * 320 + x)], 0) << x;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool band = x >= kBand && x < kBand + 128;
        const int k_from = y - c.from, k_to = y - c.to;
        std::uint8_t want_first = kUntouched, want_last = kUntouched;
        if (band && k_from >= 0 && k_from < 64)
          want_first = panels[0][static_cast<std::size_t>(k_from * 128 + x - kBand)];
        if (band && y >= 54) want_last = 0;
        if (band && k_to >= 0 && k_to < 64)
          want_last = panels[1][static_cast<std::size_t>(k_to * 128 + x - kBand)];
        ASSERT_EQ(first[static_cast<std::size_t>(y * 320 + x)], want_first) << x << "," << y;
        ASSERT_EQ(screen_pixel(x, y), want_last) << x << "," << y;
      }
    }
  }
}

TEST_F(CreditTest, MoveTakes128Retraces) {
  static int frames;
  frames = 0;
  host.on_frame = [](const pc::Frame&, std::uint64_t) { ++frames; };
  static int during;
  ASSERT_EQ(run_with_timer([] {
              wait_retrace();
              const int before = frames;
              lower_panel(credit_panels[0], credit_panels[1]);
              during = frames - before;
            }),
            0);
  host.on_frame = nullptr;
  EXPECT_EQ(during, 128);
}

// Each corner ends with the whole tile, in 50 waits of 7 ticks; nothing else
// on the screen is touched.
TEST_F(CreditTest, TileFillsAllFourCorners) {
  for (std::int16_t n : {std::int16_t{0}, std::int16_t{6}, std::int16_t{13}, std::int16_t{15}}) {
    SCOPED_TRACE(n);
    start();
    static std::int16_t tile;
    static pc::Nanos took;
    tile = n;
    ASSERT_EQ(run_with_timer([] {
                wait_ticks(1);
                const pc::Nanos start = pc::now();
                reveal_tile(tile);
                took = pc::now() - start;
              }),
              0);
    const double tick = 4244.0 / 1193182.0 * 1e9;
    EXPECT_GT(took, 349 * tick);
    EXPECT_LT(took, 351 * tick);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t want =
            in_corner(x, y) ? tile_pixel(n, x % 240, corner_tile_row(y)) : kUntouched;
        ASSERT_EQ(screen_pixel(x, y), want) << x << "," << y;
      }
  }
}

// A name line moves down and pauses 250 ticks, a role line rises and changes
// the tile; a waiting key skips the step and leaves everything as it was.
TEST_F(CreditTest, CreditsAlternateDownAndUpAndSkipOnAKey) {
  static pc::Nanos took[3];
  static std::int16_t toggles[3];
  ASSERT_EQ(run_with_timer([] {
              const char* texts[3] = {"A", "B", "C"};
              const std::int16_t tiles[3] = {kNoTile, 3, kNoTile};
              for (int i = 0; i < 3; ++i) {
                if (i == 2) pc::key_press(' ', 0x39);
                wait_retrace();
                const pc::Nanos start = pc::now();
                show_credit(texts[i], tiles[i]);
                took[i] = pc::now() - start;
                toggles[i] = panel_toggle;
              }
            }),
            0);
  const double tick = 4244.0 / 1193182.0 * 1e9;
  const double frame = 1e9 / 70.086;
  EXPECT_EQ(toggles[0], 1);
  EXPECT_EQ(toggles[1], 0);
  EXPECT_EQ(toggles[2], 0);
  EXPECT_NEAR(static_cast<double>(took[0]), 128 * frame + 250 * tick, 2 * tick);
  EXPECT_NEAR(static_cast<double>(took[1]), 128 * frame + 350 * tick, 2 * tick);
  EXPECT_LT(took[2], tick);
  EXPECT_TRUE(pc::kbhit());
  // "B" at the top in panel 0, tile 3 in the corners, the bottom cleared.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint8_t want = kUntouched;
      if (in_corner(x, y)) want = tile_pixel(3, x % 240, corner_tile_row(y));
      if (x >= kBand && x < kBand + 128 && y >= 54) want = 0;
      if (x >= kBand && x < kBand + 6 && y >= 54 && y < 62) want = 255;
      ASSERT_EQ(screen_pixel(x, y), want) << x << "," << y;
    }
}

// Whole runs on the fixture files.
class CreditRunTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path fixtures;
  PartHost host;

  static void SetUpTestSuite() {
    fixtures =
        std::filesystem::temp_directory_path() / ("cobalt_credits_" + std::to_string(getpid()));
    std::filesystem::create_directories(fixtures / "no_font");
    write_bytes(fixtures / "zt.012", fixture_font());
    write_bytes(fixtures / "zt.002", credit_picture_fixture());
    write_bytes(fixtures / "no_font" / "zt.002", credit_picture_fixture());
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(fixtures); }

  void SetUp() override {
    pc::power_on(&host);
    pc::set_data_dir(fixtures.c_str());
    pc::set_time_limit(200'000'000'000);
  }
  void TearDown() override { pc::heap_fail_nth(0); }
  static int run_part() { return run_with_timer(run_credits); }
  // The screen as it stands: corners with tile n, the band with panel rows at
  // `top` (or nothing), black elsewhere.
  static void expect_screen(int n, const std::vector<std::uint8_t>* panel, int top) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        std::uint8_t want = 0;
        if (in_corner(x, y)) want = tile_pixel(n, x % 240, corner_tile_row(y));
        const int k = y - top;
        if (panel && x >= kBand && x < kBand + 128 && k >= 0 && k < 64)
          want = (*panel)[static_cast<std::size_t>(k * 128 + x - kBand)];
        ASSERT_EQ(screen_pixel(x, y), want) << x << "," << y;
      }
  }
  static std::vector<std::uint8_t> rendered(const char* text) {
    std::vector<std::uint8_t> font = fixture_font();
    std::vector<std::uint8_t> panel(kPanelBytes);
    credit_font = font.data();
    render_credit_text(panel.data(), text);
    credit_font = nullptr;
    return panel;
  }
};

TEST_F(CreditRunTest, LoadFailuresEndWithTheCreditsMessage) {
  struct Case {
    const char* dir;
    int failing_allocation;  // picture, font, panel 0, panel 1, mask
  };
  const Case cases[] = {{"missing", 0}, {"no_font", 0}, {"", 1}, {"", 2},
                        {"", 3},        {"", 4},        {"", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + std::to_string(c.failing_allocation));
    pc::power_on(&host);
    host.console.clear();
    pc::set_data_dir((fixtures / c.dir).c_str());
    pc::heap_fail_nth(c.failing_allocation);
    EXPECT_EQ(run_part(), 255);
    EXPECT_TRUE(shows_fatal_error(host.console, "Error loading credit data")) << host.console;
    pc::heap_fail_nth(0);
  }
}

// All 28 credits: the last name dissolves into an empty panel while it rises,
// tile 15 stays in the corners, everything is freed, and the mask took
// exactly 8192 draws from the sequence.
TEST_F(CreditRunTest, WholeRunEndsOnTheLastTileAndAnEmptyCentre) {
  const std::uint32_t heap = pc::heap_bytes_in_use();
  int frames = 0;
  host.on_frame = [&frames](const pc::Frame&, std::uint64_t) { ++frames; };
  ASSERT_EQ(run_part(), 0);
  host.on_frame = nullptr;
  EXPECT_EQ(pc::heap_bytes_in_use(), heap);
  EXPECT_EQ(panel_toggle, 0);
  EXPECT_FALSE(pc::kbhit());
  EXPECT_GE(frames, 28 * 128);
  expect_screen(15, nullptr, 0);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(pc::dac_colours()[i], i % 64) << i;
  const std::int16_t next = random_below(32767);
  seed_random(1);
  for (int i = 0; i < 8192; ++i) random_below(1);
  EXPECT_EQ(next, random_below(32767));
}

// A key stops the credits at the next step: pressed as the second tile
// completes, the role line stays at the top; pressed during the next move,
// that name line still arrives and pauses. The key stays for the sequencer.
TEST_F(CreditRunTest, KeyEndsTheCreditsAtTheNextStep) {
  struct Case {
    int frames_after_tile;
    const char* text;
    int top;
  };
  const Case cases[] = {{0, "Graphics by", 54}, {20, "TANZO/Harl", 136}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pc::power_on(&host);
    pc::set_data_dir(fixtures.c_str());
    const std::uint32_t heap = pc::heap_bytes_in_use();
    int since_tile = -1;
    host.on_retrace = [&](std::uint64_t) {
      if (since_tile < 0) {
        bool tile1 = true;
        for (int y = 0; y < 50 && tile1; ++y)
          for (int x = 0; x < 80 && tile1; ++x) tile1 = screen_pixel(x, y) == tile_pixel(1, x, y);
        if (!tile1) return;
        since_tile = 0;
      } else {
        ++since_tile;
      }
      if (since_tile == c.frames_after_tile) pc::key_press(' ', 0x39);
    };
    ASSERT_EQ(run_part(), 0);
    host.on_retrace = nullptr;
    EXPECT_TRUE(pc::kbhit());
    EXPECT_EQ(pc::heap_bytes_in_use(), heap);
    const std::vector<std::uint8_t> panel = rendered(c.text);
    expect_screen(1, &panel, c.top);
  }
}

}  // namespace
