// The four one-bit rune rings that orbit the screen in 16-colour mode, one per
// bit plane, each stored eight times, pre-shifted right by 0..7 pixels.
#include "art.h"

namespace art {

namespace {

constexpr int kBox = 128;
constexpr double kCx = 60.0, kCy = 64.0;  // the shapes keep clear of the 8 right columns

// Inside test of image p at a point of its box.
bool covered(int p, double x, double y) {
  double r = length2(x - kCx, y - kCy);
  double a = atan2_d(y - kCy, x - kCx);
  switch (p) {
    case 0: {  // a broad ring with a thin ring inside it
      return (r > 42.0 && r < 53.0) || (r > 33.0 && r < 36.0);
    }
    case 1: {  // a disc with the rune othala cut out of it
      if (r > 40.0) return false;
      return sd_rune(14, x, y, kCx, kCy, 56.0) > 4.5;
    }
    case 2: {  // a ring of eight runes
      if (r > 54.0 || r < 24.0) return false;
      bool rim = r > 50.0 && r < 54.0;
      double best = 1e9;
      for (int k = 0; k < 8; ++k) {
        double ang = k * (kPi / 4.0);
        double rx = kCx + cos_d(ang) * 37.0, ry = kCy + sin_d(ang) * 37.0;
        double d = sd_rune(k * 2 + 1, x, y, rx, ry, 20.0);
        if (d < best) best = d;
      }
      return rim || best < 2.2;
    }
    default: {  // a six-pointed star of rays inside a circle
      double spokes = cos_d(a * 6.0);
      bool star = r < 18.0 + 30.0 * (spokes > 0 ? pow_i(spokes, 3) : 0.0);
      bool ring = r > 47.0 && r < 51.0;
      bool hub = r < 9.0;
      return (star && !(r > 11.0 && r < 14.0)) || ring || hub;
    }
  }
}

using Bitmap = std::vector<std::uint8_t>;  // 128 rows of 16 bytes

Bitmap draw(int p) {
  Bitmap bits(2048, 0);
  const int ss = 4;
  for (int y = 0; y < kBox; ++y)
    for (int x = 0; x < kBox - 8; ++x) {
      int hits = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx)
          if (covered(p, x + (sx + 0.5) / ss, y + (sy + 0.5) / ss)) ++hits;
      if (hits * 2 >= ss * ss)
        bits[static_cast<size_t>(y * 16 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  return bits;
}

Bitmap shifted(const Bitmap& src, int s) {
  Bitmap out(2048, 0);
  for (int y = 0; y < kBox; ++y)
    for (int x = s; x < kBox; ++x) {
      int from = x - s;
      if (src[static_cast<size_t>(y * 16 + from / 8)] & (0x80 >> (from % 8)))
        out[static_cast<size_t>(y * 16 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  return out;
}

bool bit(const Bitmap& b, int x, int y) {
  return b[static_cast<size_t>(y * 16 + x / 8)] & (0x80 >> (x % 8));
}

}  // namespace

void make_circles(const Output& out) {
  Bitmap images[4];
  for (int p = 0; p < 4; ++p) images[p] = draw(p);
  Bytes file;
  for (int s = 0; s < 8; ++s)
    for (int p = 0; p < 4; ++p) {
      Bitmap b = shifted(images[p], s);
      file.insert(file.end(), b.begin(), b.end());
    }
  out.file("zt.003", file);

  // Previews: the four images side by side, and the first frame of the
  // orbit (radius 38.4 pixels, a quarter turn apart), coloured by how many
  // images cover a pixel.
  Image img = make_image(320, 200, 0);
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < kBox; ++y)
      for (int x = 0; x < 80; ++x)
        if (bit(images[p], x + 20, y)) img.at(p * 80 + x, y + 36) = 2;
  Image orbit = make_image(320, 200, 0);
  const int ox[4] = {134, 96, 57, 96}, oy[4] = {36, 74, 36, -3};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int count = 0;
      for (int p = 0; p < 4; ++p) {
        int bx = x - ox[p], by = y - oy[p];
        if (bx >= 0 && by >= 0 && bx < kBox && by < kBox && bit(images[p], bx, by)) ++count;
      }
      orbit.at(x, y) = static_cast<std::uint8_t>(count);
    }
  Palette6 pal{};
  const int colours[5][3] = {{0, 0, 0}, {15, 0, 31}, {31, 0, 63}, {31, 15, 63}, {31, 31, 63}};
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c)
      pal[static_cast<size_t>(i * 3 + c)] = static_cast<std::uint8_t>(colours[i][c]);
  out.preview("zt.003", img, pal, 2);
  out.preview("zt.003-orbit", orbit, pal, 2);
}

}  // namespace art
