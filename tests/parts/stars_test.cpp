#include <gtest/gtest.h>

#include <vector>

#include "machine/control.h"
#include "machine/pc.h"
#include "part_host.h"
#include "parts/star_field.h"

namespace {

class StarTest : public ::testing::Test {
 protected:
  PartHost host;
  std::vector<std::uint8_t> backdrop = std::vector<std::uint8_t>(64000, 0);
  void SetUp() override {
    pc::power_on(&host);
    pc::bios_set_mode(0x13);
    star_backdrop = backdrop.data();
  }
};

// Every axis wraps below -1024 and above 1024 units; the two ends stay.
TEST(StarMove, WrapsEachAxisPastTheCubesFaces) {
  struct Case {
    std::int16_t start, step, end;
  };
  const Case cases[] = {
      {-1020, -4, -1024}, {-1020, -5, 1023}, {1020, 4, 1024},
      {1020, 5, -1023},   {0, -128, -128},   {0, 383, 127},  // only the step's low byte counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start * 1000 + c.step);
    Star s(c.start, c.start, c.start);
    move_star(&s, c.step, c.step, c.step);
    EXPECT_EQ(s.x, c.end * 256);
    EXPECT_EQ(s.y, c.end * 256);
    EXPECT_EQ(s.z, c.end * 256);
  }
}

TEST_F(StarTest, ProjectsOntoTheScreenWithBrightnessByDepth) {
  struct Case {
    std::int16_t x, y, z;
    std::int16_t sx, sy;
    int colour;  // -1: not plotted
  };
  const Case cases[] = {
      {0, 0, 100, 160, 100, 58},      {100, 50, 100, 209, 76, 58},
      {-100, -50, 100, 111, 124, 58},  // divisions truncate toward zero
      {0, 0, 10, 160, 100, 63},        // nearer than 32 units: clamped
      {10, 0, 1024, 160, 100, 0},      // at the far face: black
      {1000, 0, 10, 4343, 100, -1},    // off the screen: remembered, not plotted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x * 10000 + c.z);
    pc::vmem_fill(0, 0xEE, 64000);
    Star s(c.x, c.y, c.z);
    draw_star(&s);
    EXPECT_EQ(s.screen_x, c.sx);
    EXPECT_EQ(s.screen_y, c.sy);
    int plotted = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (screen_pixel(x, y) != 0xEE) {
          ++plotted;
          EXPECT_EQ(x, c.sx);
          EXPECT_EQ(y, c.sy);
          EXPECT_EQ(screen_pixel(x, y), c.colour);
        }
    EXPECT_EQ(plotted, c.colour < 0 ? 0 : 1);
  }
}

TEST_F(StarTest, PictureHidesStarsWhereItIsNotZero) {
  backdrop[100 * 320 + 160] = 9;
  Star s(0, 0, 100);
  draw_star(&s);
  erase_star(&s);
  EXPECT_EQ(screen_pixel(160, 100), 0);
  pc::vmem_write8(100 * 320 + 160, 77);
  erase_star(&s);
  EXPECT_EQ(screen_pixel(160, 100), 77);
}

// A star that passes behind the viewer is no longer drawn but goes on
// erasing its last position; one never projected erases nothing.
TEST_F(StarTest, StarBehindTheViewerKeepsErasingItsLastPixel) {
  Star fresh(0, 0, -5);
  draw_star(&fresh);
  pc::vmem_write8(0, 5);
  erase_star(&fresh);
  EXPECT_EQ(screen_pixel(0, 0), 5);

  Star s(0, 0, 1);
  draw_star(&s);
  EXPECT_EQ(screen_pixel(160, 100), 63);
  move_star(&s, 0, 0, -1);  // raw z 0: at the viewer
  pc::vmem_write8(100 * 320 + 160, 40);
  draw_star(&s);
  EXPECT_EQ(screen_pixel(160, 100), 40);
  for (int frame = 0; frame < 2; ++frame) {
    pc::vmem_write8(100 * 320 + 160, 40);
    erase_star(&s);
    draw_star(&s);
    EXPECT_EQ(screen_pixel(160, 100), 0);
    move_star(&s, 0, 0, -12);
  }
  EXPECT_EQ(s.screen_x, 160);
  EXPECT_EQ(s.screen_y, 100);
}

TEST(StarSway, TablesStepsAndTheFrameCounterWrap) {
  build_star_tables();
  EXPECT_EQ(star_sin_table[64], 256);
  EXPECT_EQ(star_sin_table[192], -256);
  EXPECT_EQ(star_cos_table[0], 256);
  EXPECT_EQ(star_cos_table[128], -256);
  EXPECT_EQ(star_cos_table[96], -181);  // truncated toward zero

  struct Case {
    std::uint16_t frame;
    std::int16_t dx, dy;
  };
  const Case cases[] = {
      {0, 0, 40},
      {32, 40, -29},  // sin[64], cos[96]: -181 * 40 >> 8 floors to -29
      {1536, 0, 40},  // the last frame before the wrap uses frame 0's entries
  };
  for (const Case& c : cases) {
    std::int16_t dx, dy;
    star_frame_steps(c.frame, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << c.frame;
    EXPECT_EQ(dy, c.dy) << c.frame;
  }
  EXPECT_EQ(next_star_frame(1535), 1536);
  EXPECT_EQ(next_star_frame(1536), 0);
}

}  // namespace
