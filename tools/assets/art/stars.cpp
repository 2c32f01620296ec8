// The cockpit (zt.008): the bear flies its rune ship; the windows are colour 0,
// through which the star field shows. The picture keeps to colours 64..255
// since the stars take entries 0..63.
#include "art.h"

namespace art {

void make_star_window(const Output& out) {
  static const BearInks k = [] {
    BearInks b;
    Ramps& r = b.ramps;
    b.black = r.add(0, 1, {{0, 0, 0}});  // the windows
    b.sky = r.add(64, 48, {{1, 2, 5}, {8, 11, 20}, {22, 27, 38}, {40, 46, 56}, {60, 62, 63}});
    b.dark = r.add(112, 24, {{1, 1, 3}, {5, 5, 10}, {14, 16, 28}, {36, 40, 54}, {63, 63, 63}});
    b.fur = r.add(136, 40, {{5, 2, 1}, {18, 9, 4}, {34, 19, 9}, {48, 31, 16}, {58, 45, 30}});
    b.muzzle = r.add(176, 12, {{20, 12, 6}, {42, 29, 17}, {56, 45, 31}, {63, 58, 46}});
    b.pink = r.add(188, 12, {{22, 7, 9}, {48, 22, 26}, {62, 42, 44}});
    b.glow = r.add(200, 24, {{2, 6, 16}, {6, 26, 46}, {26, 54, 63}, {58, 63, 63}});
    b.gold = r.add(224, 16, {{18, 10, 2}, {44, 32, 9}, {62, 55, 32}});
    b.white = r.add(240, 16, {{30, 8, 4}, {60, 20, 10}, {63, 50, 30}});  // warning lamps
    return b;
  }();
  const int metal = k.sky, lamp = k.white, window = k.black;

  Scene scene = [&](double x, double y) -> Sample {
    // The pilot, seen from behind, in the middle of the console.
    double u = x - 160, v = y - 182;
    if (sd_ellipse(u, v, 0, 0, 38, 34) < 0 || sd_circle(u, v, -30, -28, 13) < 0 ||
        sd_circle(u, v, 30, -28, 13) < 0) {
      double l = dome_light(u, v, 0, -4, 38, 34);
      if (sd_circle(u, v, -30, -28, 13) < 0 || sd_circle(u, v, 30, -28, 13) < 0) {
        double ex = u < 0 ? -30 : 30;
        l = dome_light(u, v, ex, -28, 13, 13);
      }
      return {k.fur, 0.05 + 0.7 * l + (fbm(x * 0.9, y * 0.35, 3, 7) - 0.5) * 0.16};
    }
    // Console with lamps and a rune display.
    double console = 150 + 0.0009 * (x - 160) * (x - 160);
    if (y > console) {
      double shade = 0.18 + (y - console) * 0.004;
      for (int i = 0; i < 6; ++i) {
        double lx = 40 + i * 48 + (i >= 3 ? 0 : 0), ly = console + 12 + (i % 2) * 6;
        if (i == 2 || i == 3) continue;
        double d = sd_circle(x, y, lx, ly, 3.2);
        if (d < 0)
          return {i % 3 == 0 ? lamp : k.glow, 0.5 + 0.5 * dome_light(x, y, lx, ly, 3.2, 3.2)};
        if (d < 1.2) return {metal, 0.55};
      }
      for (int side = -1; side <= 1; side += 2) {
        double sx = 160 + side * 92, sy = console + 30;
        double scr = sd_round_box(x, y, sx, sy, 22, 12, 3);
        if (scr < 0) {
          double rd = sd_rune(side > 0 ? 11 : 4, x, y, sx, sy, 18);
          if (rd < 1.5) return {k.glow, 0.95};
          double scan = fract(y * 0.5) < 0.5 ? 0.04 : 0;
          return {k.glow, 0.1 + scan + 0.15 / (1 + rd * 0.3)};
        }
        if (scr < 1.5) return {metal, 0.6};
      }
      if (y < console + 2.5) return {metal, 0.75};
      return {metal, shade};
    }
    // Windows: a wide windscreen and two side panes, framed by struts.
    double wd = sd_round_box(x, y, 160, 80, 96, 62, 14);
    double l1 = sd_round_box(x, y, 26, 86, 20, 46, 8);
    double r1 = sd_round_box(x, y, 294, 86, 20, 46, 8);
    double strut = sd_segment(x, y, 160, 18, 160, 142) - 2.2;
    double w = wd < l1 ? wd : l1;
    if (r1 < w) w = r1;
    if (w < 0 && strut > 0) return {window, 0};
    if (strut <= 0) return {metal, 0.45 + (x < 160 ? 0.2 : -0.1)};
    // The metal of the cabin: rivets, a bevel around every window.
    double bevel = w < 4 ? (4 - w) / 4 : 0;
    int rx = static_cast<int>(floor_d(x / 16)), ry = static_cast<int>(floor_d(y / 16));
    double rv = length2(x - rx * 16 - 8, y - ry * 16 - 8);
    if (w > 8 && rv < 1.6) return {metal, 0.7};
    double panel = fract(y / 48.0) < 0.03 ? -0.1 : 0;
    double n = (fbm(x * 0.1, y * 0.1, 3, 71) - 0.5) * 0.12;
    return {metal, 0.22 + bevel * 0.45 + panel + n + (100 - y) * 0.0015};
  };
  Image img = render(k.ramps, scene, 320, 200, 3);
  Palette6 pal = k.ramps.palette(false);
  out.file("zt.008", encode_pcx(img, pal));
  // The preview shows a few stars through the windows, as the part does.
  Palette6 shown = pal;
  for (int i = 1; i < 64; ++i)
    for (int c = 0; c < 3; ++c)
      shown[static_cast<size_t>(i * 3 + c)] = static_cast<std::uint8_t>(i);
  Image view = img;
  Rng rng{7};
  for (int i = 0; i < 400; ++i) {
    int x = rng.below(320), y = rng.below(200);
    if (view.at(x, y) == 0) view.at(x, y) = static_cast<std::uint8_t>(20 + rng.below(44));
  }
  out.preview("zt.008", view, shown, 2);
}

}  // namespace art
