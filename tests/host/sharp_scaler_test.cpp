// The live window's software scaler: sharp at every size, and drawing only
// the changed rectangles gives the same picture as drawing it all again.
#include "host/window/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace {

constexpr int kW = 320, kH = 200;

struct Picture {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kW * kH);
  std::uint32_t colours[256];
  // Rows from `split` on are drawn in `lower` (colours changed part way down).
  int split = kH;
  std::uint32_t lower[256];
  std::vector<const std::uint32_t*> rows() const {
    std::vector<const std::uint32_t*> r(kH);
    for (int y = 0; y < kH; ++y) r[static_cast<std::size_t>(y)] = y < split ? colours : lower;
    return r;
  }
};

Picture random_picture(unsigned seed) {
  Picture p;
  std::mt19937 rng(seed);
  for (auto& px : p.pixels) px = static_cast<std::uint8_t>(rng() % 256);
  for (auto& c : p.colours) c = rng() & 0xFFFFFFu;
  std::copy(std::begin(p.colours), std::end(p.colours), std::begin(p.lower));
  return p;
}

std::vector<std::uint32_t> draw_whole(const host::SharpScaler& s, const Picture& p) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(s.out_w() * s.out_h()));
  s.draw(p.pixels.data(), p.rows().data(), {0, 0, kW, kH}, out.data(), s.out_w());
  return out;
}

TEST(SharpScaler, WholeMultipleIsNearestNeighbour) {
  host::SharpScaler s;
  s.configure(kW, kH, 3 * kW, 2 * kH);
  Picture p = random_picture(1);
  std::vector<std::uint32_t> out = draw_whole(s, p);
  for (int y = 0; y < 2 * kH; ++y)
    for (int x = 0; x < 3 * kW; ++x)
      ASSERT_EQ(out[static_cast<std::size_t>(y * 3 * kW + x)],
                p.colours[p.pixels[static_cast<std::size_t>(y / 2 * kW + x / 3)]])
          << x << "," << y;
}

// 200 lines to 480: each line is enlarged twice and smoothed from there, so
// every line keeps one or two rows of its own colour, and between two lines
// at most two rows mix them (the smoothing spans one enlarged pixel).
TEST(SharpScaler, InBetweenSizeKeepsEveryLineCrisp) {
  host::SharpScaler s;
  s.configure(1, kH, 1, 480);
  std::vector<std::uint8_t> column(kH);
  std::uint32_t colours[256] = {};
  colours[1] = 0xFFFFFFu;
  for (int y = 0; y < kH; ++y)
    column[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(y % 2);
  std::vector<std::uint32_t> out(480);
  std::vector<const std::uint32_t*> rows(kH, colours);
  s.draw(column.data(), rows.data(), {0, 0, 1, kH}, out.data(), 1);
  std::vector<int> runs;  // lengths of the runs of one line's own colour
  int mixed = 0;
  std::uint32_t last = 0x123456u;
  for (std::uint32_t c : out) {
    bool own = c == 0 || c == 0xFFFFFFu;
    if (!own) {
      ASSERT_EQ(c, (c & 0xFF) * 0x010101u) << "channels blend alike";
      ++mixed;
      EXPECT_LE(mixed, 2);
    } else if (c == last && mixed == 0) {
      ++runs.back();
    } else {
      EXPECT_NE(c, last) << "a line lost";
      runs.push_back(1);
      mixed = 0;
    }
    if (own) last = c;
  }
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(kH));
  for (int n : runs) EXPECT_TRUE(n == 1 || n == 2) << n;
}

// Changes of pixels and of colours, drawn as rectangles over the old
// picture, give exactly the new picture drawn whole, at sizes that are whole
// multiples and sizes that are not.
TEST(SharpScaler, ChangedRectanglesDrawTheNewPicture) {
  struct Size {
    int w, h;
  };
  for (Size size : {Size{640, 480}, Size{640, 400}, Size{1280, 960}, Size{333, 250}, Size{320, 240},
                    Size{1000, 750}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    host::SharpScaler s;
    s.configure(kW, kH, size.w, size.h);
    Picture before = random_picture(2);
    Picture after = before;
    // A block, a lone pixel at a corner, a colour that a scattered few
    // pixels use, and the colours of the rows from 150 on.
    for (int y = 50; y < 60; ++y)
      for (int x = 100; x < 117; ++x) after.pixels[static_cast<std::size_t>(y * kW + x)] ^= 0x55;
    after.pixels[kW * kH - 1] ^= 1;
    after.colours[after.pixels[123 * kW + 7]] ^= 0x804020u;
    after.lower[after.pixels[170 * kW + 30]] ^= 0x102030u;
    after.split = 150;

    std::vector<std::uint32_t> out = draw_whole(s, before);
    std::vector<const std::uint32_t*> before_rows = before.rows(), after_rows = after.rows();
    std::vector<host::PixelRect> rects =
        host::changed_rects(before.pixels.data(), before_rows.data(), after.pixels.data(),
                            after_rows.data(), kW, kH, 4);
    ASSERT_FALSE(rects.empty());
    EXPECT_LE(rects.size(), 4u);
    for (const host::PixelRect& r : rects)
      s.draw(after.pixels.data(), after_rows.data(), r, out.data(), s.out_w());
    EXPECT_EQ(out, draw_whole(s, after));
  }
}

TEST(SharpScaler, NothingChangedGivesNoRectangles) {
  Picture p = random_picture(3);
  Picture q = p;
  // A colour no pixel uses may change freely.
  for (auto& px : q.pixels)
    if (px == 77) px = 78;
  Picture r = q;
  r.colours[77] ^= 0xFFFFFFu;
  std::vector<const std::uint32_t*> q_rows = q.rows(), r_rows = r.rows();
  EXPECT_TRUE(
      host::changed_rects(q.pixels.data(), q_rows.data(), q.pixels.data(), q_rows.data(), kW, kH)
          .empty());
  EXPECT_TRUE(
      host::changed_rects(q.pixels.data(), q_rows.data(), r.pixels.data(), r_rows.data(), kW, kH)
          .empty());
}

}  // namespace
