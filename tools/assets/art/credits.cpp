// The sixteen credit tiles of 80 x 50 (zt.002): one small picture for each
// credit, shown in the four corners while the names roll. Colour 255 is the
// text's, bright on the black panel.
#include "art.h"

namespace art {

namespace {

// The plain integers are ramp ids as handed out by Ramps::add, not palette indices. The bear's
// inks sit inside because they own the one Ramps list, so bear_at and the tile painters draw from
// the same palette.
struct CreditInks {
  BearInks bear;
  int grey, cobalt, purple, cyan, red, green, text;
};

// The ramps split the 256 entries without gap or overlap: 0, 1..31, 32..63 and so on up to
// 252..254 and 255. If one grows, those after it must move. No tile painter here picks the text
// ramp, which keeps entry 255 free of picture pixels.
CreditInks credit_inks() {
  CreditInks c;
  BearInks& k = c.bear;
  Ramps& r = k.ramps;
  k.black = r.add(0, 1, {{0, 0, 0}});
  c.grey = r.add(1, 31, {{2, 2, 3}, {20, 21, 24}, {44, 45, 48}, {63, 63, 63}});
  // Where two names are set at once they share one ramp id, so changing these keys recolours both
  // the bear's use and the tiles' use.
  k.sky = c.cobalt = r.add(32, 32, {{0, 1, 6}, {3, 8, 26}, {10, 24, 50}, {36, 50, 63}});
  k.fur = r.add(64, 32, {{5, 2, 1}, {18, 9, 4}, {34, 19, 9}, {48, 31, 16}, {58, 45, 30}});
  k.gold = r.add(96, 24, {{12, 6, 0}, {40, 28, 6}, {60, 52, 24}, {63, 63, 50}});
  c.purple = r.add(120, 24, {{4, 0, 10}, {20, 2, 34}, {40, 12, 58}, {58, 44, 63}});
  k.glow = c.cyan = r.add(144, 24, {{0, 6, 10}, {4, 28, 38}, {20, 52, 60}, {54, 63, 63}});
  c.red = r.add(168, 24, {{10, 0, 1}, {38, 4, 4}, {60, 18, 10}, {63, 50, 40}});
  c.green = r.add(192, 24, {{0, 6, 2}, {6, 26, 8}, {20, 46, 14}, {46, 62, 36}});
  k.muzzle = r.add(216, 16, {{20, 12, 6}, {42, 29, 17}, {56, 45, 31}, {63, 58, 46}});
  k.pink = r.add(232, 12, {{22, 7, 9}, {48, 22, 26}, {62, 42, 44}});
  k.dark = r.add(244, 8, {{1, 1, 3}, {6, 6, 12}, {20, 22, 34}, {63, 63, 63}});
  k.white = r.add(252, 3, {{44, 46, 50}, {63, 63, 62}});
  c.text = r.add(255, 1, {{58, 61, 63}});
  return c;
}

// A backdrop gradient of a ramp, lighter towards the bottom.
Sample backdrop(int ramp, double y, double lo = 0.1, double hi = 0.45) {
  // The division by 50 is the tile height: with the default ends, y = 25 gives 0.1 + 0.35 * 0.5 =
  // 0.275.
  return {ramp, lo + (hi - lo) * y / 50.0};
}

// Like every painter below, it tests shapes from front to back and the first hit returns, so the
// order of the tests is the stacking order. Here the five staff lines come first and run across
// the notes.
Sample music(const CreditInks& c, double x, double y) {
  for (int i = 0; i < 5; ++i)
    if (y > 12 + i * 6 && y < 12.8 + i * 6) return {c.grey, 0.55};
  // Two notes joined by a beam.
  double n1 = sd_ellipse(x, y, 28, 37, 6.5, 4.8), n2 = sd_ellipse(x, y, 55, 31, 6.5, 4.8);
  double stem1 = sd_box(x, y, 33.5, 22, 1.3, 15), stem2 = sd_box(x, y, 60.5, 16, 1.3, 15);
  double beam = sd_segment(x, y, 33.5, 8, 60.5, 2) - 2.5;
  double d = n1;
  // The smallest distance gives the union of all five shapes, so the rim test below follows the
  // outline of the whole figure and not the edge of each part.
  for (double e : {n2, stem1, stem2, beam})
    if (e < d) d = e;
  if (d < 0) {
    // Only the two note heads are rounded by light. Stems and beam take a flat 0.6, which gives
    // shade 0.2 + 0.75 * 0.6 = 0.65, or 0.8 within one pixel of the edge.
    double l = n1 < 0   ? dome_light(x, y, 28, 37, 6.5, 4.8)
               : n2 < 0 ? dome_light(x, y, 55, 31, 6.5, 4.8)
                        : 0.6;
    return {c.bear.gold, 0.2 + 0.75 * l + (d > -1 ? 0.15 : 0)};
  }
  return backdrop(c.cobalt, y);
}

Sample graphics(const CreditInks& c, double x, double y) {
  // A brush across a painter's palette.
  double brush = sd_segment(x, y, 64, 6, 40, 30) - 2.2;
  // The handle brightens along its length, from about 0.26 at x = 40 to 0.74 at x = 64.
  if (brush < 0) return {c.bear.fur, 0.5 + (x - 52) * 0.02};
  if (sd_segment(x, y, 40, 30, 35, 35) - 3.2 < 0) return {c.cobalt, 0.8};
  double pal = sd_ellipse(x, y, 36, 27, 30, 18);
  // The circle is the thumb hole: points in it fail this test and fall through to the backdrop.
  if (pal < 0 && sd_circle(x, y, 48, 34, 4) > 0) {
    const double bx[5] = {20, 30, 42, 20, 55}, by[5] = {20, 15, 16, 32, 22};
    const int ramp[5] = {c.red, c.green, c.cobalt, c.bear.gold, c.purple};
    for (int i = 0; i < 5; ++i) {
      double d = sd_circle(x, y, bx[i], by[i], 4.2);
      if (d < 0) return {ramp[i], 0.3 + 0.65 * dome_light(x, y, bx[i], by[i], 4.2, 4.2)};
    }
    return {c.bear.muzzle, 0.2 + 0.7 * dome_light(x, y, 36, 27, 30, 18)};
  }
  return backdrop(c.purple, y, 0.05, 0.35);
}

Sample code(const CreditInks& c, double x, double y) {
  double screen = sd_round_box(x, y, 40, 21, 24, 15, 3);
  if (screen < 0) {
    int line = static_cast<int>(floor_d((y - 8) / 4.0));
    // The length depends on the line number alone, so every sample of a row agrees on where it
    // ends. It runs from 8 to just under 46; a long line is cut off by the enclosing screen test.
    double len = 8 + hash01(line, 0, 5) * 30 + (line % 3) * 4;
    double indent = 18 + (line % 4 == 1 ? 4 : 0);
    if (line >= 0 && line < 7 && fract((y - 8) / 4.0) < 0.55 && x > indent && x < indent + len)
      return {c.cyan, 0.75};
    // A faint glow: 0.22 at the middle of the screen, down to 0.12 at 30 pixels from it.
    return {c.cobalt, 0.12 + 0.1 * (1.0 - length2(x - 40, y - 21) / 30.0)};
  }
  if (sd_round_box(x, y, 40, 21, 29, 20, 4) < 0) return {c.grey, 0.45 + (21 - y) * 0.01};
  if (sd_box(x, y, 40, 44, 8, 3) < 0) return {c.grey, 0.3};
  return backdrop(c.green, y, 0.05, 0.3);
}

Sample plasma(const CreditInks& c, double x, double y) {
  // Scaling the noise by 6 and keeping the fraction turns it into contour bands. Each band starts
  // at 0.95, falls to 0.45 at a quarter of its width, then restarts at 0.2 and climbs to 0.35.
  double v = fbm(x / 18.0, y / 18.0, 4, 133) * 6.0;
  double f = fract(v);
  // Keeps rows 21 to 28 solid black, across the full width of the tile.
  if (y > 21 && y < 29) return {c.bear.black, 0};
  return {c.purple, f < 0.25 ? 0.95 - f * 2.0 : 0.15 + 0.2 * f};
}

Sample rings(const CreditInks& c, double x, double y) {
  int count = 0;
  const double cx[4] = {30, 50, 36, 46}, cy[4] = {20, 22, 30, 28};
  for (int i = 0; i < 4; ++i) {
    double r = length2(x - cx[i], y - cy[i]);
    if (r > 11 && r < 17) ++count;
  }
  if (count == 0) return {c.bear.black, 0};
  // Each overlapping ring adds 0.2: one gives 0.45, two give 0.65. Four would give 1.05, which
  // render clamps to 1.
  return {c.purple, 0.25 + count * 0.2};
}

Sample stars(const CreditInks& c, double x, double y) {
  double frame = sd_round_box(x, y, 40, 25, 36, 21, 6);
  if (frame > -3) return {c.grey, frame > 0 ? 0.2 : 0.5 + (25 - y) * 0.01};
  double dx = x - 40, dy = y - 25, r = length2(dx, dy), a = atan2_d(dy, dx);
  // The angle divides the circle into 60 sectors numbered from 0; angle 0 falls in sector 30. The
  // number seeds the hashes below, so a sector has one fixed streak.
  int ray = static_cast<int>(floor_d(a / (2 * kPi) * 60 + 30));
  double start = hash01(ray, 0, 3) * 24, len = 2 + hash01(ray, 1, 3) * 6;
  // Turns the offset from the sector's middle into roughly pixels, as a sector is about 0.105 * r
  // wide. The limit 0.02 on the square then keeps a streak about 0.14 pixels to either side at any
  // radius.
  double aa = (fract(a / (2 * kPi) * 60 + 30) - 0.5) * r * 0.1;
  if (r > start && r < start + len && aa * aa < 0.02) return {c.grey, 0.5 + (r / 30)};
  return {c.bear.black, 0};
}

Sample slides(const CreditInks& c, double x, double y) {
  const double sx[3] = {18, 40, 62}, sy[3] = {26, 22, 26};
  // Counts down so that the rightmost slide is tested first and lies on top where neighbours
  // overlap.
  for (int i = 2; i >= 0; --i) {
    double ddx = x - sx[i], ddy = y - sy[i];
    double d = sd_box(ddx, ddy, 0, 0, 13, 11);
    if (d < 0) {
      if (d > -2) return {c.grey, 0.85};
      if (i == 0) return {c.bear.gold, 0.3 + (ddy + 9) * 0.05};
      if (i == 1) return ddy > 2 ? Sample{c.green, 0.4} : Sample{c.cobalt, 0.5 + ddy * 0.03};
      return ddy > 3 ? Sample{c.cobalt, 0.2} : Sample{c.purple, 0.3 + ddy * 0.04};
    }
  }
  return backdrop(c.cobalt, y, 0.05, 0.2);
}

Sample warp(const CreditInks& c, double x, double y) {
  // Shifting the lookup point by up to 4 pixels bends the checks. Both sines read the unshifted x
  // and y, so neither shift feeds the other.
  double u = x + 4 * sin_d(y * 0.25), v = y + 4 * sin_d(x * 0.2);
  // Near the edges u and v can drop below 0. Flooring puts -3 in cell -1, while a bare cast would
  // put it in cell 0 and make that cell twice as wide.
  bool check = ((static_cast<int>(floor_d(u / 10)) + static_cast<int>(floor_d(v / 10))) & 1) != 0;
  double shade = 0.35 + 0.25 * sin_d(x * 0.1 + y * 0.05);
  return check ? Sample{c.bear.fur, shade + 0.2} : Sample{c.cobalt, shade};
}

Sample spiral(const CreditInks& c, double x, double y) {
  double dx = x - 40, dy = y - 25, r = length2(dx, dy), a = atan2_d(dy, dx);
  // The factor 3 gives three arms and must stay whole: the angle jumps by a full turn at the left,
  // which then changes the sum by 3 and leaves the fraction, and so the picture, without a seam.
  double s = fract(a / (2 * kPi) * 3 + r * 0.06);
  // The corners lie about 47.2 pixels from the centre, so dividing by 48 keeps the fade above zero
  // over the whole tile.
  return {s < 0.5 ? c.cyan : c.cobalt, 0.25 + 0.6 * (1.0 - r / 48.0) * (s < 0.5 ? 1 : 0.6)};
}

Sample magnifier(const CreditInks& c, double x, double y) {
  double lens = length2(x - 34, y - 22);
  if (lens < 15) {
    // The bear's nose, big under the glass.
    double d = sd_ellipse(x, y, 34, 24, 11, 8);
    if (d < 0) {
      double highlight;
      double l = dome_light(x, y, 34, 24, 11, 8, &highlight);
      if (sd_circle(x, y, 30, 20, 2) < 0) return {c.bear.dark, 1.0};
      return {c.bear.dark, 0.05 + 0.3 * l + 0.4 * highlight};
    }
    return {c.bear.muzzle, 0.45 + 0.4 * dome_light(x, y, 34, 22, 15, 15)};
  }
  if (lens < 18) return {c.grey, 0.5 + (22 - y) * 0.02};
  // The handle starts about 18.4 pixels from the lens centre, just past the rim's 18. Its rounded
  // end would reach under the rim, which is tested first and hides it.
  if (sd_segment(x, y, 47, 35, 62, 47) < 3.5) return {c.bear.fur, 0.35 + (x - 47) * 0.01};
  // The noise changes faster across than down, which stretches it into upright strands of fur.
  return {c.bear.fur, 0.15 + (fbm(x * 0.5, y * 0.2, 2, 9) - 0.5) * 0.2};
}

Sample logo(const CreditInks& c, double x, double y) {
  // A small chrome "CR" in runic angles.
  double d = 1e9;
  // Keeps the smallest distance over all strokes in d, so the two letters are shaded as one shape
  // and the joints show no seams.
  auto seg = [&](double ax, double ay, double bx, double by) {
    double e = sd_segment(x, y, ax, ay, bx, by);
    if (e < d) d = e;
  };
  seg(34, 12, 18, 12), seg(18, 12, 14, 17), seg(14, 17, 14, 33), seg(14, 33, 18, 38),
      seg(18, 38, 34, 38);
  seg(44, 38, 44, 12), seg(44, 12, 60, 12), seg(60, 12, 64, 17), seg(64, 17, 64, 21),
      seg(64, 21, 60, 25), seg(60, 25, 44, 25), seg(52, 25, 64, 38);
  // The chrome darkens from 0.95 at y = 12 to about 0.08 at y = 38, with its outer half dimmed to
  // 70 percent. The next test adds a cobalt outline 1.3 pixels wide.
  if (d < 3.2) return {c.grey, clamp01(0.95 - (y - 12) / 30.0) * (d < 1.6 ? 1.0 : 0.7)};
  if (d < 4.5) return {c.cobalt, 0.6};
  return backdrop(c.cobalt, y, 0.02, 0.25);
}

Sample scroll(const CreditInks& c, double x, double y) {
  if (sd_box(x, y, 40, 25, 24, 17) < 0) {
    int line = static_cast<int>(floor_d((y - 12) / 4.0));
    if (line >= 0 && line < 6 && fract((y - 12) / 4.0) < 0.45 && x > 22 &&
        x < 40 + hash01(line, 3, 9) * 18)
      return {c.bear.fur, 0.2};
    return {c.bear.muzzle, 0.6 + (y - 25) * 0.01};
  }
  // The sheet was tested first, so it covers the rods where they meet. Each rod is lit from above:
  // 3 pixels over its middle gives 0.8.
  for (double cy : {8.0, 42.0})
    if (sd_round_box(x, y, 40, cy, 27, 3.2, 3.0) < 0) return {c.bear.muzzle, 0.5 + (cy - y) * 0.1};
  return backdrop(c.red, y, 0.05, 0.3);
}

// Any wave above 0 adds the raised paw and arm; its size has no effect. bg is a ramp id for the
// backdrop, and s is read only when bear_at reports a hit.
Sample bear_tile(const CreditInks& c, double x, double y, Eyes eyes, double wave, int bg) {
  Sample s;
  if (wave > 0) {
    double paw = sd_ellipse(x, y, 66, 22, 7, 8);
    if (paw < 0) return {c.bear.fur, 0.3 + 0.6 * dome_light(x, y, 66, 22, 7, 8)};
    if (sd_segment(x, y, 58, 44, 65, 26) < 5) return {c.bear.fur, 0.4};
  }
  if (bear_at(c.bear, x, y, 40, 30, 0.36, eyes, false, &s)) return s;
  return backdrop(bg, y);
}

Sample shirt(const CreditInks& c, double x, double y) {
  Sample s;
  if (bear_at(c.bear, x, y, 40, 26, 0.17, {1.0, 0}, false, &s)) return s;
  // The corners go round the shirt in order, so cutting along the diagonal from 0 to 2 gives the
  // two triangles tested below.
  Vec2 body[4] = {{26, 12}, {54, 12}, {54, 46}, {26, 46}};
  bool torso = sd_triangle(x, y, body[0], body[1], body[2]) < 0 ||
               sd_triangle(x, y, body[0], body[2], body[3]) < 0;
  bool sleeve = sd_triangle(x, y, {26, 12}, {12, 22}, {26, 28}) < 0 ||
                sd_triangle(x, y, {54, 12}, {68, 22}, {54, 28}) < 0;
  // The circle about (40, 9) cuts the neckline out of the cloth, down to y = 16 in the middle.
  if ((torso || sleeve) && length2(x - 40, y - 9) > 7) return {c.cobalt, 0.55 + (40 - x) * 0.008};
  return backdrop(c.grey, y, 0.1, 0.3);
}

Sample sleeper(const CreditInks& c, double x, double y) {
  for (int i = 0; i < 3; ++i) {
    // Each Z stands further right and higher than the last and is larger: the first is centred on
    // (58, 14) with half size 2, the third on (70, 4) with 3.4.
    double zx = 58 + i * 6, zy = 14 - i * 5, s = 2.0 + i * 0.7;
    double d = sd_segment(x, y, zx - s, zy - s, zx + s, zy - s);
    double e = sd_segment(x, y, zx + s, zy - s, zx - s, zy + s);
    double f = sd_segment(x, y, zx - s, zy + s, zx + s, zy + s);
    if (d < 0.7 || e < 0.7 || f < 0.7) return {c.grey, 0.9};
  }
  // Looking up the scene 4 pixels lower moves the bear up by 4: what bear_tile draws at y = 30
  // shows at 26.
  return bear_tile(c, x, y + 4, {0.0, 0}, 0, c.purple);
}

Sample finale(const CreditInks& c, double x, double y) {
  // The bear, holding a heart.
  double hx = x - 40, hy = y - 38;
  double heart = length2(hx * 1.1, (hy - 2.5 * (hx < 0 ? -hx : hx) * 0.25) * 1.3) - 8;
  if (heart < 0) return {c.red, 0.4 + 0.5 * dome_light(x, y, 38, 34, 8, 8)};
  return bear_tile(c, x, y + 6, {1.0, 0}, 0, c.cobalt);
}

}  // namespace

void make_credits(const Output& out) {
  // Being static, c can be used in the scene lambda without capturing it, and the ramps are built
  // once, on the first call.
  static const CreditInks c = credit_inks();
  using TileFn = Sample (*)(const CreditInks&, double, double);
  const TileFn tiles[16] = {music,
                            graphics,
                            code,
                            plasma,
                            rings,
                            stars,
                            slides,
                            warp,
                            spiral,
                            magnifier,
                            logo,
                            scroll,
                            [](const CreditInks& k, double x, double y) {
                              // The lambda captures nothing, so it converts to the plain TileFn
                              // pointer while supplying the extra arguments of bear_tile.
                              return bear_tile(k, x, y, {1.0, -1.5}, 1, k.green);
                            },
                            shirt,
                            sleeper,
                            finale};
  Image sheet = make_image(320, 200, 0);
  for (int n = 0; n < 16; ++n) {
    TileFn fn = tiles[n];
    Scene scene = [fn](double x, double y) { return fn(c, x, y); };
    Image tile = render(c.bear.ramps, scene, 80, 50, 3);
    // Tiles fill the sheet column by column: n = 6, the slides, goes to x = 80, y = 100.
    // Reordering the table moves the pictures on the sheet.
    blit(sheet, tile, (n / 4) * 80, (n % 4) * 50);
  }
  const Palette6 pal = c.bear.ramps.palette(false);
  out.file("zt.002", encode_pcx(sheet, pal));
  out.preview("zt.002", sheet, pal, 2);
}

}  // namespace art
