// cobalt_icon: draws the program's desktop icon, a rune glowing on a cobalt
// tile over a field of stars, with the art generator's own shapes.
//
//   cobalt_icon FILE.png SIZE
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../art/art.h"

namespace {

struct Rgba {
  double r, g, b, a;
};

Rgba over(Rgba top, Rgba under) {
  double a = top.a + under.a * (1 - top.a);
  if (a <= 0) return {0, 0, 0, 0};
  auto ch = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
  return {ch(top.r, under.r), ch(top.g, under.g), ch(top.b, under.b), a};
}

// The icon at (x, y) in a unit square (y down).
Rgba icon_at(double x, double y) {
  Rgba c = {0, 0, 0, 0};
  double tile = art::sd_round_box(x, y, 0.5, 0.5, 0.44, 0.44, 0.12);
  if (tile > 0) return c;
  // Deep blue at the top to cobalt at the bottom, a few stars.
  double t = art::clamp01(y);
  c = {art::lerp(0.02, 0.10, t), art::lerp(0.05, 0.28, t), art::lerp(0.25, 0.72, t), 1};
  int sx = static_cast<int>(x * 24), sy = static_cast<int>(y * 24);
  if (art::hash01(sx, sy, 7) > 0.93) {
    double cx = (sx + 0.5) / 24, cy = (sy + 0.5) / 24;
    double d = art::sqrt_d(art::length2(x - cx, y - cy));
    double s = art::clamp01(1 - d / 0.012);
    c = over({0.9, 0.95, 1, s}, c);
  }
  // The rune and its glow.
  double rune = art::sd_rune(0, x, y, 0.5, 0.5, 0.56);
  double glow = art::exp_d(-art::clampd(rune, 0, 1) * 22) * 0.6;
  c = over({0.55, 0.85, 1, glow}, c);
  double stroke = art::smoothstep(0.045, 0.030, rune);
  c = over({0.92, 0.98, 1, stroke}, c);
  // A soft edge to the tile.
  c.a *= art::smoothstep(0.0, -0.01, tile);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 16 || std::atoi(argv[2]) > 1024) {
    std::fprintf(stderr, "usage: cobalt_icon FILE.png SIZE (16..1024)\n");
    return 2;
  }
  int size = std::atoi(argv[2]);
  constexpr int kSamples = 4;  // a side, per pixel
  std::vector<png_byte> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      double sum[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          Rgba c =
              icon_at((px + (sx + 0.5) / kSamples) / size, (py + (sy + 0.5) / kSamples) / size);
          sum[0] += c.r * c.a;
          sum[1] += c.g * c.a;
          sum[2] += c.b * c.a;
          sum[3] += c.a;
        }
      png_byte* p = &rgba[(static_cast<std::size_t>(py) * static_cast<std::size_t>(size) +
                           static_cast<std::size_t>(px)) *
                          4];
      double a = sum[3] / (kSamples * kSamples);
      for (int i = 0; i < 3; ++i)
        p[i] = static_cast<png_byte>(sum[3] > 0 ? art::clamp01(sum[i] / sum[3]) * 255 + 0.5 : 0);
      p[3] = static_cast<png_byte>(art::clamp01(a) * 255 + 0.5);
    }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[1], 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "cobalt_icon: cannot write %s: %s\n", argv[1], image.message);
    return 1;
  }
  return 0;
}
