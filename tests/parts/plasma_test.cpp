#include <gtest/gtest.h>

#include <vector>

#include "machine/control.h"
#include "machine/pc.h"
#include "part_host.h"
#include "parts/doom_plasma.h"
#include "parts/parts.h"

namespace {

class PlasmaTest : public ::testing::Test {
 protected:
  PartHost host;
  void SetUp() override {
    pc::power_on(&host);
    pc::bios_set_mode(0x13);
  }
  // How many draws the generator has moved on since seed 1.
  static int draws_since_seed_one() {
    std::int16_t next = random_below(32767);
    seed_random(1);
    for (int n = 0; n < 100000; ++n)
      if (random_below(32767) == next) return n;
    return -1;
  }
};

// Every node above depth 6 is perturbed with two draws (depth 0 included,
// whose second draw is random_below(0)); pixels of text colour 255 read as
// heights and are never written.
TEST_F(PlasmaTest, ScreenOfTextDrawsTwicePerPerturbedNodeAndWritesNothing) {
  pc::vmem_fill(0, 255, 64000);
  subdivide_plasma(0, 0, 255, 199, 0, 0, 0, 0, 0);
  EXPECT_EQ(draws_since_seed_one(), 2 * (1 + 4 + 16 + 64 + 256 + 1024));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(screen_pixel(x, y), 255) << x << "," << y;
}

// One node on a blank screen, small enough that only it can be perturbed.
struct NodeCase {
  std::int16_t depth;
  std::int16_t corner;       // all four corners
  std::uint8_t centre_read;  // pre-set at the node's midpoint
  int draws;
};

TEST_F(PlasmaTest, NodeDrawsOnlyWhenItHasAHeightAndIsShallow) {
  const NodeCase cases[] = {
      {5, 40, 0, 2},  // centre from the corners' mean
      {5, 0, 0, 0},   // no height anywhere: left unperturbed
      {5, 0, 9, 2},   // a height already on the screen counts
      {6, 40, 0, 0},  // too deep to be perturbed
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.depth * 1000 + c.corner);
    pc::vmem_fill(0, 0, 64000);
    std::int16_t size = static_cast<std::int16_t>(1 << (8 - c.depth));
    plasma_put_pixel(size / 2, size / 2, c.centre_read);
    seed_random(1);
    subdivide_plasma(0, 0, size, size, c.corner, c.corner, c.corner, c.corner, c.depth);
    EXPECT_EQ(draws_since_seed_one(), c.draws);
  }
}

// Only leaves write, each to its rectangle's top-left point: a flat field
// stays flat and the right column and bottom row of the rectangle stay 0.
TEST_F(PlasmaTest, LeavesWriteTheirTopLeftPointOnly) {
  subdivide_plasma(0, 0, 4, 4, 40, 40, 40, 40, 6);
  for (std::int16_t y = 0; y <= 4; ++y)
    for (std::int16_t x = 0; x <= 4; ++x)
      EXPECT_EQ(plasma_get_pixel(x, y), (x < 4 && y < 4) ? 40 : 0) << x << "," << y;
}

// The whole plasma: column 255, row 199 and the borders keep 0; text keeps
// 255 and pulls the heights around it up.
TEST_F(PlasmaTest, FullPlasmaKeepsBordersAndTextAndRisesNearText) {
  auto ring_sum = [] {
    long sum = 0;
    for (int x = 98; x <= 141; ++x) sum += screen_pixel(x, 87) + screen_pixel(x, 104);
    return sum;
  };
  seed_random(1);
  subdivide_plasma(0, 0, 255, 199, 0, 0, 0, 0, 0);
  long without_text = ring_sum();

  pc::vmem_fill(0, 0, 64000);
  for (int y = 90; y < 102; ++y)
    for (int x = 100; x < 140; ++x) pc::vmem_write8(static_cast<std::uint16_t>(y * 320 + x), 255);
  seed_random(1);
  subdivide_plasma(0, 0, 255, 199, 0, 0, 0, 0, 0);

  for (int y = 90; y < 102; ++y)
    for (int x = 100; x < 140; ++x) ASSERT_EQ(screen_pixel(x, y), 255);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(screen_pixel(x, y), 0);
    for (int x = 287; x < 320; ++x) ASSERT_EQ(screen_pixel(x, y), 0);
  }
  int heights = 0;
  for (int x = 0; x < 320; ++x) ASSERT_EQ(screen_pixel(x, 199), 0);
  for (int y = 0; y < 199; ++y)
    for (int x = 32; x < 287; ++x) heights += screen_pixel(x, y) != 0;
  EXPECT_GT(heights, 45000);  // of the 50,265 plasma points outside the text
  EXPECT_GT(ring_sum(), without_text);
}

}  // namespace
