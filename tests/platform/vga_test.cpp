// Display operations: DAC writes, copies and their clipping, planar pages.
#include "platform/vga.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "recording_host.h"

namespace {

using Writes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::power_on(&host); }
  RecordingHost host;
};

TEST_F(VgaTest, DacEntryWritesLowBytesInOrder) {
  host.trace = true;
  set_dac_entry(0x105, 0x13F, 0x200, 0x7F00);
  EXPECT_EQ(host.writes(), (Writes{{0x3C8, 5}, {0x3C9, 0x3F}, {0x3C9, 0}, {0x3C9, 0}}));
  const std::uint8_t* dac = pc::dac_colours();
  EXPECT_EQ(dac[15], 63);
  EXPECT_EQ(dac[16], 0);
  EXPECT_EQ(dac[17], 0);
}

TEST_F(VgaTest, SetPaletteLoadsAll256Colours) {
  std::vector<std::uint8_t> palette(kPaletteBytes);
  for (int i = 0; i < kPaletteBytes; ++i)
    palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7) & 63);
  set_palette(palette.data());
  EXPECT_EQ(std::vector<std::uint8_t>(pc::dac_colours(), pc::dac_colours() + kPaletteBytes),
            palette);
}

TEST_F(VgaTest, WholeScreenCopiesAndClear) {
  set_graphics_mode();
  EXPECT_EQ(pc::bios_video_mode(), 0x13);
  std::vector<std::uint8_t> picture(kScreenBytes), back(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i)
    picture[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13 + i / 320);
  show_screen(picture.data());
  EXPECT_EQ(pc::vmem_read8(0), picture[0]);
  EXPECT_EQ(pc::vmem_read8(63999), picture[63999]);
  copy_screen(screen_memory, back.data());
  EXPECT_EQ(back, picture);
  clear_screen();
  copy_screen(screen_memory, back.data());
  EXPECT_EQ(back, std::vector<std::uint8_t>(kScreenBytes, 0));
  set_text_mode();
  EXPECT_EQ(pc::bios_video_mode(), 0x03);
}

// A destination of 64,000 bytes followed by guard bytes that must stay.
struct GuardedScreen {
  static constexpr int kGuard = 4 * kScreenWidth;
  std::uint8_t fill;
  std::vector<std::uint8_t> bytes;
  explicit GuardedScreen(std::uint8_t fill_colour = 7)
      : fill(fill_colour), bytes(kScreenBytes + kGuard, fill_colour) {
    std::fill(bytes.begin() + kScreenBytes, bytes.end(), 0xAA);
  }
  std::uint8_t at(int x, int y) const {
    return bytes[static_cast<std::size_t>(y * kScreenWidth + x)];
  }
  bool guard_intact() const {
    return std::all_of(bytes.begin() + kScreenBytes, bytes.end(),
                       [](std::uint8_t b) { return b == 0xAA; });
  }
  int changed() const {
    return static_cast<int>(std::count_if(bytes.begin(), bytes.begin() + kScreenBytes,
                                          [this](std::uint8_t b) { return b != fill; }));
  }
};

TEST_F(VgaTest, CopyBlockRectangles) {
  std::vector<std::uint8_t> source(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i)
    source[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i % 251);
  auto src = [&](int x, int y) { return source[static_cast<std::size_t>(y * kScreenWidth + x)]; };

  struct Case {
    const char* what;
    std::int16_t x1, y1, x2, y2, dx, dy;
    int copied;  // bytes written; the copy keeps source and destination aligned
  };
  const Case cases[] = {
      {"one pixel", 10, 20, 10, 20, 100, 50, 1},
      {"block", 0, 0, 9, 4, 310, 195, 50},
      {"empty, x2 < x1", 10, 10, 9, 20, 0, 0, 0},
      {"empty, y2 < y1", 10, 10, 20, 9, 0, 0, 0},
      {"past the right edge", 300, 0, 339, 0, 0, 0, 20},
      {"destination past the right edge", 0, 0, 39, 0, 300, 0, 20},
      {"destination past the bottom", 0, 0, 0, 9, 0, 195, 5},
      {"destination left of the buffer", 0, 5, 9, 5, -4, 0, 6},
      {"source above the buffer", 0, -3, 0, 2, 0, 0, 3},
      {"wholly outside", 0, 0, 9, 9, 400, 0, 0},
      {"far below", 0, 0, 9, 9, 0, 32000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedScreen dst(0xFF);  // a colour the source does not hold
    copy_block(source.data(), c.x1, c.y1, c.x2, c.y2, dst.bytes.data(), c.dx, c.dy);
    EXPECT_TRUE(dst.guard_intact());
    EXPECT_EQ(dst.changed(), c.copied);
    // Every written byte came from the matching source position.
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (dst.at(x, y) != 0xFF) {
          ASSERT_EQ(dst.at(x, y), src(x - c.dx + c.x1, y - c.dy + c.y1));
        }
      }
    }
  }
}

TEST_F(VgaTest, CopyBlockMaskedLeavesColourZeroTransparent) {
  std::vector<std::uint8_t> source(kScreenBytes, 0);
  source[320 * 2 + 1] = 3;  // row 2: 0, 3, 0
  GuardedScreen dst;
  copy_block_masked(source.data(), 0, 2, 2, 2, dst.bytes.data(), 50, 60);
  EXPECT_EQ(dst.at(50, 60), 7);
  EXPECT_EQ(dst.at(51, 60), 3);
  EXPECT_EQ(dst.at(52, 60), 7);
  EXPECT_EQ(dst.changed(), 1);
  // Clipped like copy_block.
  std::fill(source.begin(), source.end(), 9);
  GuardedScreen edge;
  copy_block_masked(source.data(), 0, 0, 99, 99, edge.bytes.data(), 250, 150);
  EXPECT_TRUE(edge.guard_intact());
  EXPECT_EQ(edge.changed(), 70 * 50);
}

TEST_F(VgaTest, CopyBlockBetweenVideoMemoryAndBuffers) {
  set_graphics_mode();
  std::vector<std::uint8_t> source(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i)
    source[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 199 + 1);
  copy_block(source.data(), 0, 10, 79, 10, screen_memory, 240, 199);
  for (int x = 0; x < 80; ++x)
    EXPECT_EQ(pc::vmem_read8(static_cast<std::uint16_t>(199 * 320 + 240 + x)),
              source[static_cast<std::size_t>(3200 + x)]);
  EXPECT_EQ(pc::vmem_read8(199 * 320 + 239), 0);
  // Video memory holds 200 rows: a copy below them writes nothing there.
  copy_block(source.data(), 0, 0, 9, 9, screen_memory, 0, 200);
  for (int off = 64000; off < 65536; ++off)
    ASSERT_EQ(pc::vmem_read8(static_cast<std::uint16_t>(off)), 0);

  std::vector<std::uint8_t> back(kScreenBytes, 0);
  copy_block_masked(screen_memory, 240, 199, 319, 199, back.data(), 0, 0);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 80, source.begin() + 3200));
}

TEST_F(VgaTest, PlanarModeRegisterWrites) {
  set_graphics_mode();
  struct Case {
    const char* what;
    void (*op)();
    Writes expected;
  };
  const Case cases[] = {
      {"enter", enter_planar_mode, {{0x3C4, 0x0604}, {0x3D4, 0xE317}, {0x3D4, 0x0014}}},
      {"fill", fill_planar_screen, {{0x3C4, 0x0F02}}},
      {"leave", leave_planar_mode, {{0x3C4, 0x0E04}, {0x3D4, 0x4014}, {0x3D4, 0xA317}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.ports.clear();
    host.trace = true;
    c.op();
    host.trace = false;
    EXPECT_EQ(host.writes(), c.expected);
  }
  EXPECT_EQ(pc::sequencer_register(0x04), 0x0E);
  EXPECT_EQ(pc::crtc_register(0x14), 0x40);
  EXPECT_EQ(pc::crtc_register(0x17), 0xA3);
}

TEST_F(VgaTest, ShowPlanarPageWritesStartAddressHighThenLow) {
  set_graphics_mode();
  enter_planar_mode();
  const std::uint8_t expected[4][2] = {{0x00, 0x00}, {0x3E, 0x80}, {0x7D, 0x00}, {0xBB, 0x80}};
  for (std::int16_t page = 0; page < 4; ++page) {
    host.ports.clear();
    host.trace = true;
    show_planar_page(page);
    host.trace = false;
    EXPECT_EQ(
        host.writes(),
        (Writes{
            {0x3D4, 0x0C}, {0x3D5, expected[page][0]}, {0x3D4, 0x0D}, {0x3D5, expected[page][1]}}))
        << page;
    EXPECT_EQ(pc::crtc_register(0x0C), expected[page][0]);
    EXPECT_EQ(pc::crtc_register(0x0D), expected[page][1]);
  }
}

TEST_F(VgaTest, LoadPlanarPageSpreadsPixelsOverPlanes) {
  set_graphics_mode();
  enter_planar_mode();
  fill_planar_screen();
  std::vector<std::uint8_t> picture(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i)
    picture[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i % 250);
  host.trace = true;
  load_planar_page(picture.data(), 3);
  host.trace = false;
  EXPECT_EQ(host.writes(),
            (Writes{{0x3C4, 0x0102}, {0x3C4, 0x0202}, {0x3C4, 0x0402}, {0x3C4, 0x0802}}));
  for (int n = 0; n < kScreenBytes; ++n)
    ASSERT_EQ(pc::vram_plane_byte(n % 4, static_cast<std::uint16_t>(48000 + n / 4)),
              picture[static_cast<std::size_t>(n)])
        << n;
  // Pixel (0,0) in plane 0, (1,0) in plane 1, (4,0) in plane 0 one byte on.
  EXPECT_EQ(pc::vram_plane_byte(0, 48000), picture[0]);
  EXPECT_EQ(pc::vram_plane_byte(1, 48000), picture[1]);
  EXPECT_EQ(pc::vram_plane_byte(0, 48001), picture[4]);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(pc::vram_plane_byte(p, 47999), 0);

  fill_planar_screen();
  for (int p = 0; p < 4; ++p)
    for (int off = 0; off < kScreenBytes; ++off)
      ASSERT_EQ(pc::vram_plane_byte(p, static_cast<std::uint16_t>(off)), 0) << p << ' ' << off;
}

}  // namespace
