// The greetings picture (zt.015): a calm cobalt slate in a carved stone frame,
// over which the greetings scroll in colour 253 with a shadow in 254, and the
// bear peeking over the bottom edge.
#include "art.h"

namespace art {

void make_greetings(const Output& out) {
  static const BearInks k = [] {
    BearInks b;
    Ramps& r = b.ramps;
    b.black = r.add(0, 1, {{0, 0, 0}});
    b.sky = r.add(1, 40, {{1, 2, 8}, {3, 6, 16}, {6, 10, 22}});  // the slate: dark and quiet
    b.glow = r.add(41, 28, {{2, 6, 18}, {6, 26, 46}, {26, 54, 63}, {58, 63, 63}});
    b.gold = r.add(69, 56, {{4, 4, 8}, {14, 14, 22}, {28, 28, 36}, {44, 44, 50}, {60, 60, 63}});
    b.fur = r.add(125, 48, {{5, 2, 1}, {18, 9, 4}, {34, 19, 9}, {48, 31, 16}, {58, 45, 30}});
    b.muzzle = r.add(173, 24, {{20, 12, 6}, {42, 29, 17}, {56, 45, 31}, {63, 58, 46}});
    b.dark = r.add(197, 20, {{1, 1, 3}, {5, 5, 10}, {14, 16, 28}, {36, 40, 54}, {63, 63, 63}});
    b.pink = r.add(217, 12, {{22, 7, 9}, {48, 22, 26}, {62, 42, 44}});
    b.white = r.add(229, 16, {{26, 30, 42}, {50, 52, 56}, {63, 63, 60}});
    r.add(253, 1, {{63, 60, 46}});  // the text
    r.add(254, 1, {{0, 0, 2}});     // its shadow
    return b;
  }();
  const int stone = k.gold;

  Scene scene = [&](double x, double y) -> Sample {
    // The bear peeks over the bottom edge, its paws on the frame.
    Sample s;
    for (int side = -1; side <= 1; side += 2) {
      double px = 160 + side * 44, py = 186;
      if (sd_ellipse(x, y, px, py, 11, 7) < 0) {
        for (int t = -1; t <= 1; ++t)
          if (sd_circle(x, y, px + t * 4.5, py - 5, 2.3) < 0 && y < py - 2)
            return {k.muzzle, 0.35 + 0.5 * dome_light(x, y, px + t * 4.5, py - 5, 2.3, 2.3)};
        return {k.fur, 0.1 + 0.8 * dome_light(x, y, px, py, 11, 7)};
      }
    }
    if (y > 176 && bear_at(k, x, y, 160, 208, 0.5, {1.0, 0}, false, &s)) return s;
    // The slate where the text scrolls (columns 35..285, rows 25..174).
    double slate = sd_round_box(x, y, 160.5, 100, 131, 80, 6);
    if (slate < 0) {
      if (slate > -3.0) return {stone, 0.15 + (slate > -1.5 ? 0.1 : 0)};
      double t = (y - 23) / 154.0;
      double n = (fbm(x * 0.02, y * 0.02, 3, 301) - 0.5) * 0.12;
      return {k.sky, 0.25 + 0.45 * (1.0 - length2((x - 160) / 170, t - 0.45)) + n};
    }
    // Carved stone with runes down both sides and along the top.
    double shade = 0.5 + (fbm(x * 0.08, y * 0.08, 4, 303) - 0.5) * 0.35 + (100 - y) * 0.001;
    if (slate < 4) shade += (slate < 2 ? -0.25 : 0.2);
    double outer = sd_round_box(x, y, 160, 100, 158, 98, 8);
    if (outer > -2.5) shade += y < 100 ? 0.2 : -0.2;
    double best = 1e9;
    for (int i = 0; i < 6; ++i) {
      double ry = 40 + i * 24;
      double d1 = sd_rune(i, x, y, 16, ry, 15), d2 = sd_rune(i + 6, x, y, 304, ry, 15);
      if (d1 < best) best = d1;
      if (d2 < best) best = d2;
    }
    for (int i = 0; i < 9; ++i) {
      double d = sd_rune(i + 3, x, y, 48 + i * 28, 11, 13);
      if (d < best) best = d;
    }
    if (best < 1.4) return {k.glow, 0.85 - best * 0.2};
    if (best < 6) return {stone, clamp01(shade) * 0.6 + (6 - best) * 0.03};
    return {stone, shade};
  };
  Image img = render(k.ramps, scene, 320, 200, 3);
  Palette6 pal = k.ramps.palette(false);
  out.file("zt.015", encode_pcx(img, pal));
  Image shown = img;
  const char* lines[] = {"Greetings to:",
                         "",
                         "Groups:",
                         "  The Cobalt Cave",
                         "  Rune Masters",
                         "  Honey & Paws",
                         "Zentoro Software Group"};
  for (int i = 0; i < 7; ++i) {
    draw_text(shown, 35, 30 + i * 21 + 1, lines[i], 254);
    draw_text(shown, 36, 30 + i * 21, lines[i], 253);
  }
  out.preview("zt.015", shown, pal, 2);
}

}  // namespace art
