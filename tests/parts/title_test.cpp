// The title run whole on small pictures, with the test raising the marks at
// retraces: the band's colours frame by frame, the flash, the cut and the
// fade, and the load failures.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "pcx_fixture.h"
#include "platform/vga.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;

// The logo: pixel n has colour n mod 80, so every index 0..79 is on screen.
std::uint8_t reveal_pixel(int n) {
  return static_cast<std::uint8_t>(n % 80);
}
std::uint8_t picture_pixel(int n) {
  return static_cast<std::uint8_t>(n * 13);
}
// The picture's palette; the red of colour 0 is 40 and stays.
std::uint8_t picture_component(int k) {
  return static_cast<std::uint8_t>(k == 0 ? 40 : (k * 7) % 64);
}

bool dac_is(const std::uint8_t* dac, int index, int grey) {
  return dac[3 * index] == grey && dac[3 * index + 1] == grey && dac[3 * index + 2] == grey;
}

class TitleTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path fixtures;
  PartHost own_host;
  int retraces = 0;

  static void SetUpTestSuite() {
    fixtures =
        std::filesystem::temp_directory_path() / ("cobalt_title_" + std::to_string(getpid()));
    std::vector<std::uint8_t> reveal(64000), picture(64000), reveal_palette(768), palette(768);
    for (int n = 0; n < 64000; ++n)
      reveal[static_cast<std::size_t>(n)] = reveal_pixel(n),
      picture[static_cast<std::size_t>(n)] = picture_pixel(n);
    for (int k = 0; k < 768; ++k)
      reveal_palette[static_cast<std::size_t>(k)] = 63,
      palette[static_cast<std::size_t>(k)] = picture_component(k);
    for (const char* dir : {"", "no_first", "no_second"})
      std::filesystem::create_directories(fixtures / dir);
    write_bytes(fixtures / "zt.013", encode_pcx(reveal, reveal_palette));
    write_bytes(fixtures / "zt.014", encode_pcx(picture, palette));
    write_bytes(fixtures / "no_first" / "zt.014", encode_pcx(picture, palette));
    write_bytes(fixtures / "no_second" / "zt.013", encode_pcx(reveal, reveal_palette));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(fixtures); }

  void SetUp() override {
    pc::power_on(&own_host);
    pc::set_data_dir(fixtures.c_str());
    pc::set_time_limit(60 * kSecond);
  }
  void TearDown() override { pc::heap_fail_nth(0); }

  // The title as the sequencer finds it after the zoom: mode 13h with rows
  // four scan lines high and line compare bits set in register 9.
  static int run() {
    return pc::run(
        [](int, char**) {
          set_graphics_mode();
          pc::outpw(0x3D4, 0xC309);
          run_title();
          return 0;
        },
        0, nullptr);
  }
};

TEST_F(TitleTest, LoadFailuresEndWithThePartsMessage) {
  struct Case {
    const char* name;
    const char* dir;
    int failing_allocation;
  };
  const Case cases[] = {
      {"first picture missing", "no_first", 0},
      {"second picture missing", "no_second", 0},
      {"no memory for the first", "", 1},
      {"no memory for the second", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::power_on(&own_host);
    own_host.console.clear();
    const auto dir = fixtures / c.dir;
    pc::set_data_dir(dir.c_str());
    pc::heap_fail_nth(c.failing_allocation);
    EXPECT_EQ(run(), 255);
    EXPECT_TRUE(shows_fatal_error(own_host.console, "Error loading title data"))
        << own_host.console;
    pc::heap_fail_nth(0);
  }
}

// Marks: one already pending on entry, the flash at retrace 100, the fade at
// retrace 150. Each frame is checked as it is shown.
TEST_F(TitleTest, BandFlashCutAndFade) {
  music_sync_flag = 1;
  int band_frames = 0, next_head = 1, flash_frames = 0, picture_frames = 0, fade_frames = 0;
  bool band_done = false;
  own_host.on_frame = [&](const pc::Frame& f, std::uint64_t) {
    ++retraces;
    if (retraces == 100 || retraces == 150) music_sync_flag = 1;
    // The colours the frame ends with: the band's first step comes with the
    // pending mark while the beam is already drawing the frame.
    const std::uint8_t* dac = pc::row_dac(f, pc::kFrameHeight - 1);
    if (f.pixels[1] == reveal_pixel(1) && f.pixels[79] == reveal_pixel(79) && f.pixels[80] == 0) {
      // The logo: the band's head is the one white colour of 1..67.
      int head = 0;
      for (int k = 1; k <= 67; ++k)
        if (dac_is(dac, k, 63)) head = head ? -1 : k;
      if (head == 0 && !dac_is(dac, 0, 63)) return;  // still all black before the band
      if (dac_is(dac, 0, 63)) {
        for (int k = 0; k < 64; ++k) EXPECT_TRUE(dac_is(dac, k, 63)) << k;
        ++flash_frames;
        return;
      }
      ASSERT_EQ(head, band_done ? 67 : next_head) << "frame " << retraces;
      if (!band_done) {
        ++band_frames;
        next_head = head + 1;
        band_done = head == 67;
      }
      // White, three greys, black behind; nothing ahead of it or above 67.
      const int behind[] = {47, 31, 15};
      for (int d = 1; d <= 3 && head - d >= 1; ++d)
        EXPECT_TRUE(dac_is(dac, head - d, behind[d - 1])) << head << " - " << d;
      for (int k = 1; k <= head - 4; ++k) EXPECT_TRUE(dac_is(dac, k, 0)) << k;
      for (int k = head + 1; k < 256; ++k) EXPECT_TRUE(dac_is(dac, k, 0)) << k;
      EXPECT_TRUE(dac_is(dac, 0, 0));
      return;
    }
    if (f.pixels[1] == picture_pixel(1) && f.pixels[2] == picture_pixel(2)) {
      if (dac[767] == picture_component(767))
        ++picture_frames;
      else
        ++fade_frames;
    }
  };
  EXPECT_EQ(run(), 0);
  own_host.on_frame = nullptr;

  EXPECT_EQ(band_frames, 67);
  EXPECT_EQ(flash_frames, 4);
  EXPECT_GT(picture_frames, 20);
  EXPECT_EQ(fade_frames, 64);
  EXPECT_EQ(pc::crtc_register(9), 0x01);
  EXPECT_EQ(pc::heap_bytes_in_use(), 0u);
  EXPECT_EQ(music_sync_flag, 0);
  // The picture is left in video memory, black but for the red of colour 0.
  for (int n : {0, 1, 12345, 63999})
    EXPECT_EQ(pc::vram_plane_byte(n & 3, static_cast<std::uint16_t>(n >> 2)), picture_pixel(n));
  const std::uint8_t* dac = pc::dac_colours();
  EXPECT_EQ(dac[0], 40);
  for (int k = 1; k < 768; ++k) ASSERT_EQ(dac[k], 0) << k;
}

// Between the band and the flash the logo's bevels 64..67 stay grey.
TEST_F(TitleTest, BevelsStayGreyUntilTheFlash) {
  music_sync_flag = 1;
  own_host.on_frame = [&](const pc::Frame&, std::uint64_t) {
    if (++retraces == 90) pc::key_press(' ', 0x39);  // not read by the part
    if (retraces == 100) {
      const std::uint8_t* dac = pc::dac_colours();
      for (int k = 0; k < 64; ++k) EXPECT_TRUE(dac_is(dac, k, 0)) << k;
      const int greys[] = {15, 31, 47, 63};
      for (int k = 64; k <= 67; ++k) EXPECT_TRUE(dac_is(dac, k, greys[k - 64])) << k;
      for (int k = 68; k < 256; ++k) EXPECT_TRUE(dac_is(dac, k, 0)) << k;
      music_sync_flag = 1;
    }
    if (retraces == 110) music_sync_flag = 1;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_GE(retraces, 110 + 64);
  EXPECT_TRUE(pc::kbhit());  // the key is the sequencer's to read
}

}  // namespace
