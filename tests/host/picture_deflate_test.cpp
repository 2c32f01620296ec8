// The pictures' compressor: whatever the rows hold, zlib's own reader gets
// the same bytes back.
#include "host/recorder/picture_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  uLongf n = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &n, stream.data(), static_cast<uLong>(stream.size())) != Z_OK)
    return {};
  out.resize(n);
  return out;
}

TEST(PictureDeflate, ZlibReadsBackEveryKindOfPicture) {
  std::mt19937 random(38);
  using Fill = std::function<std::uint8_t(std::size_t x, std::size_t y)>;
  // Bytes counted as the Fibonacci numbers, shuffled: a Huffman tree of
  // them is 25 deep, beyond the 15 bits deflate allows.
  std::vector<std::uint8_t> skewed;
  for (std::size_t k = 0, a = 1, b = 1; k < 25; ++k, b += a, a = b - a)
    skewed.insert(skewed.end(), a, static_cast<std::uint8_t>(k * 10));
  std::shuffle(skewed.begin(), skewed.end(), random);
  struct Case {
    const char* what;
    std::size_t row_bytes, rows, pixel_bytes;
    Fill fill;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 1, [](std::size_t, std::size_t) { return std::uint8_t{7}; }},
      {"black, runs longer than a match", 320, 200, 1,
       [](std::size_t, std::size_t) { return std::uint8_t{0}; }},
      // Noise has no matches: stored blocks.
      {"noise", 320, 200, 1,
       [&](std::size_t, std::size_t) { return static_cast<std::uint8_t>(random()); }},
      {"noise rows repeated", 320, 200, 1,
       [](std::size_t x, std::size_t) { return static_cast<std::uint8_t>(x * 2654435761u >> 13); }},
      {"a dither and stripes", 320, 200, 1,
       [](std::size_t x, std::size_t y) {
         return static_cast<std::uint8_t>(y % 50 < 25 ? (x + y) % 2 * 15 : x / 3 % 4);
       }},
      {"a picture over several blocks", 720, 400, 1,
       [&](std::size_t x, std::size_t y) {
         return static_cast<std::uint8_t>(random() % 8 == 0 ? random() : (x / 9 + y / 16) % 16);
       }},
      {"true colour, short runs", 960, 200, 3,
       [&](std::size_t x, std::size_t y) {
         return static_cast<std::uint8_t>(random() % 3 ? x / 6 + y : random());
       }},
      {"codes that must be kept short", 1000, 196, 1,
       [&](std::size_t x, std::size_t y) { return skewed[y * 1000 + x]; }},
      // A row beyond deflate's window: no match a row up.
      {"rows wider than the window", 40000, 3, 3,
       [](std::size_t x, std::size_t y) { return static_cast<std::uint8_t>(x % 7 + y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t stride = c.row_bytes + 1;
    std::vector<std::uint8_t> rows(stride * c.rows);
    for (std::size_t y = 0; y < c.rows; ++y) {
      rows[y * stride] = 0;
      for (std::size_t x = 0; x < c.row_bytes; ++x) rows[y * stride + 1 + x] = c.fill(x, y);
    }
    std::vector<std::uint8_t> stream = {0xAA};  // appended after what is there
    host::deflate_picture(rows.data(), rows.size(), &stream);
    ASSERT_EQ(stream[0], 0xAA);
    stream.erase(stream.begin());
    EXPECT_TRUE(inflated(stream, rows.size()) == rows);
    // Never much more than the bytes themselves.
    EXPECT_LE(stream.size(), rows.size() + rows.size() / 1000 + 64);
  }
}

}  // namespace
