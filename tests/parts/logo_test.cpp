#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "part_host.h"
#include "parts/crazy_logo.h"

namespace {

class LogoTest : public ::testing::Test {
 protected:
  PartHost host;
  void SetUp() override {
    pc::power_on(&host);
    set_ega_mode();
  }
};

// Colours 8..15 live on DAC registers 16..23 in this mode; 8..15 stay as
// the BIOS left them.
TEST_F(LogoTest, EgaColoursEightToFifteenGoToDacSixteenToTwentyThree) {
  std::vector<std::uint8_t> before(pc::dac_colours(), pc::dac_colours() + 768);
  const std::int16_t index[] = {0, 7, 8, 15};
  const int reg[] = {0, 7, 16, 23};
  for (int i = 0; i < 4; ++i)
    set_ega_colour(index[i], static_cast<std::int16_t>(10 + i), static_cast<std::int16_t>(20 + i),
                   static_cast<std::int16_t>(30 + i));
  const std::uint8_t* dac = pc::dac_colours();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dac[3 * reg[i]], 10 + i);
    EXPECT_EQ(dac[3 * reg[i] + 1], 20 + i);
    EXPECT_EQ(dac[3 * reg[i] + 2], 30 + i);
  }
  for (int c = 3 * 8; c < 3 * 16; ++c) EXPECT_EQ(dac[c], before[static_cast<std::size_t>(c)]) << c;
}

TEST(LogoPalette, ColourDependsOnHowManyImagesOverlap) {
  const std::int16_t by_bits[5][3] = {
      {0, 0, 0}, {15, 0, 31}, {31, 0, 63}, {31, 15, 63}, {31, 31, 63}};
  for (unsigned i = 0; i < 16; ++i) {
    int bits = std::popcount(i);
    for (unsigned k = 0; k < 3; ++k)
      EXPECT_EQ(logo_target_palette[3 * i + k], by_bits[bits][k]) << i;
  }
}

// Boxes copy whole 16-byte rows 40 bytes apart from the block of the pixel
// shift, into one plane only; 16-bit offsets wrap inside the plane.
TEST_F(LogoTest, BoxLandsAtItsSixteenBitOffsetInItsPlaneOnly) {
  static std::uint8_t blocks[kCircleBlocks][kCircleBlockBytes];
  for (int b = 0; b < kCircleBlocks; ++b) {
    for (int i = 0; i < kCircleBlockBytes; ++i)
      blocks[b][i] = static_cast<std::uint8_t>(b * 8 + i % 7 + 1);
    circle_blocks[b] = blocks[b];
  }
  struct Case {
    std::int16_t x, y, plane;
    std::uint16_t first;  // offset of the box's first byte
  };
  const Case cases[] = {
      {7, 10, 0, 400},                  // shift 7, inside the screen
      {-3, 0, 1, 65535},                // x >> 3 = -1: the first byte wraps to the plane's end
      {96, -61, 2, 65536 - 2440 + 12},  // rows above the screen, below the plane's end
      {192, 132, 3, 132 * 40 + 24},     // rows below row 199, past the visible page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    set_ega_mode();
    draw_circle_plane(c.x, c.y, c.plane, static_cast<std::uint8_t>(1 << c.plane));
    const std::uint8_t* block = blocks[(c.x & 7) * 4 + c.plane];
    std::vector<bool> expect(65536, false);
    for (int r = 0; r < 128; ++r)
      for (int k = 0; k < 16; ++k) {
        std::uint16_t at = static_cast<std::uint16_t>(c.first + 40 * r + k);
        expect[at] = true;
        ASSERT_EQ(pc::vram_plane_byte(c.plane, at), block[16 * r + k]) << r << "," << k;
      }
    for (int p = 0; p < 4; ++p) {
      for (int at = 0; at < 65536; ++at) {
        if (p == c.plane && expect[static_cast<std::size_t>(at)]) continue;
        ASSERT_EQ(pc::vram_plane_byte(p, static_cast<std::uint16_t>(at)), 0) << p << ":" << at;
      }
    }
  }
}

// The boxes start a radius of 38.4 pixels from the centre, a quarter turn apart.
TEST(LogoOrbit, FirstFramePlacesTheBoxesAQuarterTurnApart) {
  std::int16_t x[4], y[4];
  orbit_positions(0.0, 1.0, x, y);
  const std::int16_t ex[] = {134, 95, 57, 95};  // cos of the stored quarter turn is just below 0
  const std::int16_t ey[] = {36, 74, 35, -3};   // floored, not truncated: -2.4 gives -3
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(x[p], ex[p]) << p;
    EXPECT_EQ(y[p], ey[p]) << p;
  }
}

class CircleFileTest : public LogoTest {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    LogoTest::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("cobalt_circles_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    pc::set_data_dir(dir.c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write_file(std::size_t bytes) {
    std::FILE* f = std::fopen((dir / "zt.003").c_str(), "wb");
    for (std::size_t i = 0; i < bytes; ++i) std::fputc(static_cast<int>(i / 2048), f);
    std::fclose(f);
  }
};

TEST_F(CircleFileTest, LoadsThirtyTwoBlocksInFileOrderAndFreesThem) {
  write_file(65536);
  std::uint32_t heap = pc::heap_bytes_in_use();
  ASSERT_EQ(load_circle_data("zt.003"), 1);
  for (int b = 0; b < kCircleBlocks; ++b) {
    EXPECT_EQ(circle_blocks[b][0], b);
    EXPECT_EQ(circle_blocks[b][kCircleBlockBytes - 1], b);
  }
  free_circle_data();
  EXPECT_EQ(pc::heap_bytes_in_use(), heap);
}

TEST_F(CircleFileTest, ShortMissingOrUnallocatedDataFails) {
  EXPECT_EQ(load_circle_data("zt.003"), 0);  // missing
  free_circle_data();
  write_file(65535);
  EXPECT_EQ(load_circle_data("zt.003"), 0);
  free_circle_data();
  write_file(65536);
  pc::heap_fail_nth(17);
  EXPECT_EQ(load_circle_data("zt.003"), 0);
  free_circle_data();
  pc::heap_fail_nth(0);
}

}  // namespace
