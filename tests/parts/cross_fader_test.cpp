// The slide show on small fixture files, with the test standing in for the
// music: it raises each mark a few retraces after the part begins to wait
// for it, and looks at the screen just before.
#include "parts/cross_fader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "music/player.h"
#include "part_host.h"
#include "parts/bear_pictures.h"
#include "parts/parts.h"
#include "still_fixtures.h"

namespace {

namespace fs = std::filesystem;
constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr std::uint16_t kPageBytes = 16000;

// What the screen showed when a mark came.
struct AtMark {
  std::vector<std::uint8_t> pixels, dac;
  std::uint16_t start;               // display start address
  std::vector<std::uint8_t> hidden;  // the first bytes of the other page, plane by plane
};

std::uint16_t display_start() {
  return static_cast<std::uint16_t>(pc::crtc_register(0x0C) << 8 | pc::crtc_register(0x0D));
}

// Raises a mark three retraces into every wait for one.
struct MarkHost : PartHost {
  bool waiting = false;
  int waited = 0;
  std::vector<AtMark> marks;
  std::function<void(int)> after_mark;  // retraces since the last mark, from 1
  int since_mark = 0;

  void event(const pc::Event& e) override {
    if (std::string_view(e.name) == "wait_sync_begin") waiting = true, waited = 0;
  }
  void frame(const pc::Frame& f, std::uint64_t n) override {
    PartHost::frame(f, n);
    if (!marks.empty() && after_mark) after_mark(++since_mark);
    if (!waiting || ++waited < 3) return;
    AtMark m{{f.pixels, f.pixels + sizeof f.pixels}, {f.dac, f.dac + 768}, display_start(), {}};
    const std::uint16_t other = m.start == kPageBytes ? 0 : kPageBytes;
    for (int i = 0; i < 8; ++i)
      m.hidden.push_back(pc::vram_plane_byte(i % 4, static_cast<std::uint16_t>(other + i / 4)));
    marks.push_back(std::move(m));
    music_sync_flag = 1;
    waiting = false;
    since_mark = 0;
  }
};

bool uniform(const std::vector<std::uint8_t>& dac, int level) {
  for (std::uint8_t c : dac)
    if (c != level) return false;
  return true;
}

bool shows_still(const AtMark& m, int s) {
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 320; ++x)
      if (m.pixels[static_cast<std::size_t>(y * 320 + x)] != still_pixel(s, x, y)) return false;
  return true;
}

class CrossFaderTest : public ::testing::Test {
 protected:
  static inline fs::path fixtures;
  MarkHost host;

  static void SetUpTestSuite() {
    fixtures = make_still_dir("cobalt_stills_" + std::to_string(getpid()));
  }
  static void TearDownTestSuite() { fs::remove_all(fixtures); }

  void SetUp() override { start(fixtures); }
  void TearDown() override { pc::heap_fail_nth(0); }

  // A fresh machine in mode 13h, as the sequencer or the star field leaves
  // it, with the star field's picture standing in as colour 5 everywhere.
  void start(const fs::path& data) {
    host = MarkHost{};
    pc::power_on(&host);
    pc::set_data_dir(data.c_str());
    pc::set_time_limit(120 * kSecond);
    pc::bios_set_mode(0x13);
    pc::vmem_fill(0, 5, 64000);
  }
  static int run(std::int16_t with_wipes) {
    static std::int16_t flag;
    flag = with_wipes;
    return pc::run(
        [](int, char**) {
          run_cross_fader(flag);
          return 0;
        },
        0, nullptr);
  }
  static void expect_bear_loaded() {
    ASSERT_NE(bear_picture, nullptr);
    ASSERT_NE(bear_cells, nullptr);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(bear_picture[y * 320 + x], bear_pixel(x, y)) << x << "," << y;
        ASSERT_EQ(bear_cells[y * 320 + x], cells_pixel(x, y)) << x << "," << y;
      }
    // Only the two pictures stay allocated.
    EXPECT_EQ(pc::heap_bytes_in_use(), 2u * 64000u);
  }
};

// With and without the wipes, with and without a key waiting from the start:
// the wipes always take their eight marks; a key leaves the first still on
// page 1 in its own palette and skips every later mark.
TEST_F(CrossFaderTest, WholeRunsTakeTheirMarksAndLeaveTheLastStill) {
  struct Case {
    std::int16_t with_wipes;
    bool key;
    std::size_t marks;
  };
  const Case cases[] = {{1, false, 14}, {0, false, 6}, {1, true, 8}, {0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.with_wipes) + (c.key ? " key" : ""));
    start(fixtures);
    if (c.key) pc::key_press(' ', 0x39);
    ASSERT_EQ(run(c.with_wipes), 0);
    ASSERT_EQ(host.marks.size(), c.marks);
    EXPECT_EQ(pc::kbhit(), c.key);
    const std::size_t wipes = c.with_wipes ? 8 : 0;
    for (std::size_t m = 0; m < wipes; ++m) {
      // Before mark m: m - 4 black columns over white bands, or m white bands.
      const std::vector<std::uint8_t>& px = host.marks[m].pixels;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; x += 3) {
          int want = m < 4 ? (y < 50 * static_cast<int>(m) ? 255 : 5)
                           : (x < 80 * static_cast<int>(m - 4) ? 0 : 255);
          ASSERT_EQ(px[static_cast<std::size_t>(y * 320 + x)], want)
              << "mark " << m << " at " << x << "," << y;
        }
      EXPECT_EQ(host.marks[m].dac[3 * 255], 63);  // white
      EXPECT_EQ(host.marks[m].dac[0], 0);
    }
    // Before each still's mark: still s on its page in its own palette, the
    // next one already in the hidden page.
    for (std::size_t m = wipes; m < c.marks; ++m) {
      const int s = static_cast<int>(m - wipes);
      SCOPED_TRACE("still " + std::to_string(s));
      EXPECT_TRUE(shows_still(host.marks[m], s));
      EXPECT_TRUE(uniform(host.marks[m].dac, still_level(s)));
      EXPECT_EQ(host.marks[m].start, s % 2 == 0 ? kPageBytes : 0);
      if (s < 5) {
        for (int i = 0; i < 8; ++i)
          EXPECT_EQ(host.marks[m].hidden[static_cast<std::size_t>(i)], still_pixel(s + 1, i, 0));
      }
    }
    const int last = c.key ? 0 : 5;
    EXPECT_EQ(display_start(), c.key ? kPageBytes : 0);
    EXPECT_TRUE(uniform({pc::dac_colours(), pc::dac_colours() + 768},
                        c.key ? still_level(0) : fade_level_of(5)));
    const std::uint16_t page = c.key ? kPageBytes : 0;
    for (std::uint16_t off = 0; off < kPageBytes; off += 97)
      for (int p = 0; p < 4; ++p)
        ASSERT_EQ(pc::vram_plane_byte(p, page + off), still_pixel(last, 4 * off + p, 0));
    expect_bear_loaded();
  }
}

// A key in the first cross-fade ends it after the current step: no flip, the
// palette stays part way, no more marks are taken, and the bear still loads.
TEST_F(CrossFaderTest, KeyDuringACrossFadeStopsItWithoutAFlip) {
  host.after_mark = [](int n) {
    if (n == 10) pc::key_press(' ', 0x39);
  };
  ASSERT_EQ(run(0), 0);
  EXPECT_EQ(host.marks.size(), 1u);
  EXPECT_EQ(display_start(), kPageBytes);
  const std::uint8_t* dac = pc::dac_colours();
  EXPECT_GT(dac[0], still_level(0));
  EXPECT_LT(dac[0], fade_level_of(0));
  EXPECT_TRUE(uniform({dac, dac + 768}, dac[0]));
  EXPECT_EQ(pc::vram_plane_byte(1, 0), still_pixel(1, 1, 0));  // loaded before the mark
  EXPECT_EQ(pc::vram_plane_byte(1, kPageBytes), still_pixel(0, 1, 0));
  EXPECT_TRUE(pc::kbhit());
  expect_bear_loaded();
}

// Step k of 64 shows from + floor(k * (to - from) / 64), one step a retrace;
// identical palettes still take the 64 retraces; a key stops the fade after
// the step it came in, and a key already waiting stops it before the first.
TEST_F(CrossFaderTest, CrossFadeStepsOneRetraceEach) {
  std::vector<std::uint8_t> from(768), to(768);
  for (int j = 0; j < 768; ++j) {
    from[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(j % 64);
    to[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>((j * 37 + 11) % 64);
  }
  struct Case {
    const char* name;
    bool same;
    int key_at;  // retrace of the fade at which a key comes; 0 none, -1 before
    std::size_t steps;
  };
  const Case cases[] = {
      {"fade", false, 0, 64},
      {"identical palettes", true, 0, 64},
      {"key in the fade", false, 10, 10},
      {"key before", false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(fixtures);
    host.trace = true;
    if (c.key_at < 0) pc::key_press(' ', 0x39);
    int retrace = 0;
    host.on_retrace = [&](std::uint64_t) {
      if (++retrace == c.key_at) pc::key_press(' ', 0x39);
    };
    const std::vector<std::uint8_t>& target = c.same ? from : to;
    crossfade_palette(from.data(), target.data());
    host.on_retrace = nullptr;

    std::vector<std::vector<std::uint8_t>> loads;
    for (const PortWrite& w : host.writes) {
      if (w.port == 0x3C8) loads.emplace_back();
      if (w.port == 0x3C9 && !loads.empty())
        loads.back().push_back(static_cast<std::uint8_t>(w.value));
    }
    ASSERT_EQ(loads.size(), c.steps);
    EXPECT_EQ(retrace, static_cast<int>(c.steps));
    for (std::size_t k = 1; k <= loads.size(); ++k) {
      ASSERT_EQ(loads[k - 1].size(), 768u);
      for (int j = 0; j < 768; ++j) {
        const int d = target[static_cast<std::size_t>(j)] - from[static_cast<std::size_t>(j)];
        const int floor_div = (static_cast<int>(k) * d - (d < 0 ? 63 : 0)) / 64;
        ASSERT_EQ(loads[k - 1][static_cast<std::size_t>(j)],
                  from[static_cast<std::size_t>(j)] + floor_div)
            << "step " << k << " component " << j;
      }
    }
  }
}

// A palette file is read for its first 768 bytes, unchanged; a shorter one
// or a missing one fails.
TEST_F(CrossFaderTest, PaletteFilesNeedAWholePalette) {
  std::vector<std::uint8_t> bytes(800);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  write_bytes(fixtures / "long.pal", bytes);
  write_bytes(fixtures / "short.pal", std::vector<std::uint8_t>(767, 9));
  std::vector<std::uint8_t> out(769, 0xEE);
  EXPECT_EQ(read_palette_file("long.pal", out.data()), 1);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 768, bytes.begin()));
  EXPECT_EQ(out[768], 0xEE);
  EXPECT_EQ(read_palette_file("short.pal", out.data()), 0);
  EXPECT_EQ(read_palette_file("none.pal", out.data()), 0);
}

// Every file and allocation the part needs, failing in turn, ends the program
// with the part's message for it.
TEST_F(CrossFaderTest, FailuresEndWithThePartsMessages) {
  struct Case {
    std::string name;
    const char* file;  // removed, or cut short
    std::size_t cut;   // bytes cut off its end; 0 removes it
    int allocation;    // the nth allocation fails
    const char* message;
  };
  std::vector<Case> cases = {
      {"first still", "zt.017", 0, 0, "Error loading stills"},
      {"first raw palette", "zt.016", 0, 0, "Error loading stills"},
      {"third still", "zt.00a", 0, 0, "Error loading stills"},
      {"short raw palette", "zt.009", 2, 0, "Error loading stills"},
      {"last still cut", "zt.00c", 1, 0, "Error loading stills"},
      {"bear", "zt.001", 0, 0, "Error loading image data"},
      {"bear cells cut", "zt.011", 1, 0, "Error loading image data"},
  };
  for (int n = 1; n <= 7; ++n)
    cases.push_back({"allocation " + std::to_string(n), nullptr, 0, n, "Error loading stills"});
  const fs::path broken = fixtures / "broken";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(broken);
    fs::create_directories(broken);
    for (const auto& e : fs::directory_iterator(fixtures))
      if (e.is_regular_file()) fs::copy_file(e.path(), broken / e.path().filename());
    if (c.file) {
      if (c.cut == 0)
        fs::remove(broken / c.file);
      else
        fs::resize_file(broken / c.file, fs::file_size(broken / c.file) - c.cut);
    }
    start(broken);
    if (c.allocation) pc::heap_fail_nth(c.allocation);
    EXPECT_EQ(run(1), 255);
    EXPECT_TRUE(shows_fatal_error(host.console, c.message)) << host.console;
    pc::heap_fail_nth(0);
  }
  fs::remove_all(broken);
}

}  // namespace
