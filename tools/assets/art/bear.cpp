// The bear: the mascot's portrait (zt.001), its eye animation (zt.011) and the
// tiling texture of the bear's face on a rune floor (zt.000), all in one
// palette, the texture's.
#include "art.h"

namespace art {

namespace {

BearInks bear_inks() {
  BearInks k;
  Ramps& r = k.ramps;
  k.black = r.add(0, 1, {{0, 0, 0}});
  k.fur = r.add(1, 56, {{5, 2, 1}, {18, 9, 4}, {34, 19, 9}, {48, 31, 16}, {58, 45, 30}});
  k.muzzle = r.add(57, 32, {{20, 12, 6}, {42, 29, 17}, {56, 45, 31}, {63, 58, 46}});
  k.dark = r.add(89, 24, {{1, 1, 3}, {5, 5, 10}, {14, 16, 28}, {36, 40, 54}, {63, 63, 63}});
  k.pink = r.add(113, 16, {{22, 7, 9}, {48, 22, 26}, {62, 42, 44}});
  k.sky = r.add(129, 64, {{0, 1, 6}, {2, 5, 18}, {5, 12, 34}, {12, 26, 52}, {30, 46, 62}});
  k.glow = r.add(193, 32, {{3, 8, 24}, {8, 28, 50}, {28, 54, 63}, {58, 63, 63}});
  k.white = r.add(225, 16, {{26, 30, 42}, {50, 52, 56}, {63, 63, 60}});
  k.gold = r.add(241, 15, {{18, 10, 2}, {44, 32, 9}, {62, 55, 32}});
  return k;
}

}  // namespace

bool bear_at(const BearInks& k, double x, double y, double hx, double hy, double s, Eyes eyes,
             bool body, Sample* out) {
  auto set = [&](int ramp, double shade) {
    *out = {ramp, clamp01(shade)};
    return true;
  };
  double u = (x - hx) / s, v = (y - hy) / s;  // head space
  double fur_noise = (fbm(x * 0.9 / s, y * 0.35 / s, 3, 7) - 0.5) * 0.16;

  // Eyes first: they sit on top of the head.
  for (int side = -1; side <= 1; side += 2) {
    double ex = side * 13.5, ey = -23.0;
    double d = sd_ellipse(u, v, ex, ey, 6.5, 8.0);
    if (d < 0.0) {
      double lid = ey - 8.0 + (1.0 - eyes.open) * 16.0;
      if (eyes.open < 0.05) {
        double arc = ey + 1.5 + 0.08 * (u - ex) * (u - ex);
        if (v > arc - 1.1 && v < arc + 1.1) return set(k.dark, 0.1);
        break;
      }
      if (v < lid) {
        if (v > lid - 1.3) return set(k.dark, 0.15);  // the lashes on the lid's edge
        break;                                        // the lid itself is fur
      }
      double px = ex + eyes.look, py = ey + 1.0;
      double pd = sd_ellipse(u, v, px, py, 4.0, 5.5);
      if (pd < 0.0) {
        if (sd_circle(u, v, px - 1.6, py - 2.2, 1.5) < 0) return set(k.dark, 1.0);
        if (sd_circle(u, v, px + 1.4, py + 2.0, 0.7) < 0) return set(k.dark, 0.75);
        return set(k.dark, 0.05 + 0.25 * dome_light(u, v, px, py, 4.0, 5.5));
      }
      return set(k.white, 0.55 + 0.45 * dome_light(u, v, ex, ey, 6.5, 8.0) + (d > -1.0 ? -0.3 : 0));
    }
  }
  // Brows: two soft arcs above the eyes.
  for (int side = -1; side <= 1; side += 2) {
    double bx = side * 14.0, by = -35.5 + 0.05 * (u - bx) * (u - bx);
    if (u > bx - 6 && u < bx + 6 && v > by - 1.0 && v < by + 1.0) return set(k.fur, 0.18);
  }

  // Nose, with a glint of a little window in it.
  {
    double ny = -2.0, nx = -1.0;
    double t = clamp01((v - ny + 7.0) / 14.0);
    double d = sd_ellipse(u, v, nx, ny, 10.0 - 3.5 * t, 7.0);
    if (d < 0.0) {
      double gx = u - (nx - 4.5), gy = v - (ny - 3.5);
      bool pane = gx > -2.0 && gx < 2.0 && gy > -1.6 && gy < 1.6 && !(gx > -0.4 && gx < 0.4) &&
                  !(gy > -0.35 && gy < 0.35);
      if (pane) return set(k.dark, 1.0);
      if (sd_circle(u, v, nx + 5.0, ny - 3.5, 0.9) < 0) return set(k.dark, 0.8);
      double highlight;
      double l = dome_light(u, v, nx, ny, 10.0, 7.0, &highlight);
      return set(k.dark, 0.08 + 0.3 * l + 0.35 * highlight);
    }
  }
  // Mouth: a short line down from the nose and a smile on each side.
  {
    double d = sd_segment(u, v, -1.0, 4.5, -1.0, 9.0);
    for (int side = -1; side <= 1; side += 2) {
      double cx = -1.0 + side * 5.0, cy = 8.0;
      double r = length2(u - cx, v - cy);
      if (v > cy - 0.5) {
        double dd = r - 5.0;
        if (dd < 0) dd = -dd;
        if (dd < d) d = dd;
      }
    }
    if (d < 0.9) return set(k.dark, 0.12);
    double tongue = sd_ellipse(u, v, -1.0, 12.5, 3.5, 2.2);
    if (tongue < 0 && v > 11.5)
      return set(k.pink, 0.6 + 0.4 * dome_light(u, v, -1, 12.5, 3.5, 2.2));
  }
  // Muzzle.
  if (sd_ellipse(u, v, -1.0, 6.0, 27.0, 20.0) < 0.0) {
    double l = dome_light(u, v, -1.0, 6.0, 27.0, 20.0);
    return set(k.muzzle, 0.15 + 0.8 * l + fur_noise * 0.5);
  }
  // Cheeks.
  for (int side = -1; side <= 1; side += 2)
    if (sd_ellipse(u, v, side * 37.0, 6.0, 8.0, 5.0) < 0.0) {
      double l = dome_light(u, v, side * 37.0, 6.0, 8.0, 5.0);
      return set(k.pink, 0.3 + 0.6 * l);
    }
  // Head.
  double head = sd_ellipse(u, v, 0.0, 0.0, 62.0, 52.0);
  if (head < 0.0) {
    double l = dome_light(u, v, 0.0, -4.0, 66.0, 58.0);
    return set(k.fur, 0.05 + 0.85 * l + fur_noise + (head > -2.0 ? -0.12 : 0.0));
  }
  // Ears, behind the head.
  for (int side = -1; side <= 1; side += 2) {
    double ex = side * 47.0, ey = -43.0;
    if (sd_circle(u, v, ex, ey, 19.0) < 0.0) {
      if (sd_circle(u, v, ex - side * 1.5, ey + 1.5, 10.5) < 0.0)
        return set(k.pink, 0.25 + 0.6 * dome_light(u, v, ex, ey, 19.0, 19.0) * 0.9);
      return set(k.fur, 0.05 + 0.8 * dome_light(u, v, ex, ey, 19.0, 19.0) + fur_noise);
    }
  }
  if (!body) return false;

  // The rune stone in its paws, then the paws, the belly and the body.
  {
    double sx = 0.0, sy = 112.0;
    for (int side = -1; side <= 1; side += 2) {
      double px = side * 27.0, py = sy - 8.0;
      if (sd_ellipse(u, v, px, py, 13.0, 11.0) < 0.0) {
        for (int t = -1; t <= 1; ++t)
          if (sd_circle(u, v, px + t * 5.0, py - 7.5, 2.6) < 0.0 && v < py - 5.0)
            return set(k.muzzle, 0.35 + 0.5 * dome_light(u, v, px + t * 5, py - 7.5, 2.6, 2.6));
        return set(k.fur, 0.1 + 0.8 * dome_light(u, v, px, py, 13.0, 11.0) + fur_noise);
      }
    }
    double stone = sd_round_box(u, v, sx, sy, 25.0, 21.0, 7.0);
    if (stone < 0.0) {
      double rune = sd_rune(4, u, v, sx, sy + 1.0, 30.0);
      if (rune < 2.2) return set(k.glow, 1.0 - rune * 0.18);
      double l = dome_light(u, v, sx, sy, 30.0, 26.0);
      double bevel = stone > -2.5 ? (v < sy ? 0.25 : -0.25) : 0.0;
      double halo = rune < 8.0 ? (8.0 - rune) * 0.05 : 0.0;
      return set(k.gold, 0.12 + 0.65 * l + bevel + halo);
    }
  }
  // Arms from the shoulders down to the paws, in front of the body.
  for (int side = -1; side <= 1; side += 2) {
    double d = sd_segment(u, v, side * 60.0, 78.0, side * 30.0, 102.0) - 14.0;
    if (d < 0.0) {
      double l = dome_light(u, v, side * 46.0, 88.0, 26.0, 22.0);
      return set(k.fur, 0.08 + 0.75 * l + fur_noise + (d > -2.0 ? -0.15 : 0.0));
    }
  }
  // The body, shaded darker under the chin where the head overhangs it.
  double under = sd_ellipse(u, v, 0.0, 2.0, 62.0, 52.0);
  double shadow = under < 14.0 ? (14.0 - under) / 14.0 * 0.35 : 0.0;
  if (sd_ellipse(u, v, 0.0, 128.0, 48.0, 50.0) < 0.0)
    return set(k.muzzle,
               0.1 + 0.75 * dome_light(u, v, 0.0, 120.0, 48.0, 50.0) + fur_noise * 0.5 - shadow);
  if (sd_ellipse(u, v, 0.0, 126.0, 82.0, 76.0) < 0.0)
    return set(k.fur, 0.0 + 0.8 * dome_light(u, v, 0.0, 116.0, 82.0, 76.0) + fur_noise - shadow);
  return false;
}

namespace {

// The night behind the portrait: sky, moon, stars, floating runes, snowy hill.
Sample night_at(const BearInks& k, double x, double y) {
  double hill = 176.0 + 10.0 * sin_d(x * 0.021 + 0.6) + 5.0 * sin_d(x * 0.057);
  if (y > hill) {
    double snow = 0.45 + (y - hill) * 0.012 + (fbm(x * 0.08, y * 0.2, 3, 11) - 0.5) * 0.2;
    return {k.sky, 0.62 + 0.3 * snow};
  }
  double moon = sd_circle(x, y, 52.0, 46.0, 25.0);
  if (moon < 0.0) {
    double crater = fbm(x * 0.09, y * 0.09, 3, 5);
    double l = dome_light(x, y, 52.0, 46.0, 25.0, 25.0);
    return {k.white, 0.25 + 0.6 * l - (crater - 0.5) * 0.5};
  }
  // Floating runes on the right, glowing softly.
  const double rx[4] = {262, 292, 248, 284}, ry[4] = {40, 82, 118, 140};
  for (int i = 0; i < 4; ++i) {
    double d = sd_rune(i * 3 + 2, x, y, rx[i], ry[i], 22.0);
    if (d < 1.5) return {k.glow, 0.95 - d * 0.15};
    if (d < 7.0) return {k.glow, 0.28 * (1.0 - d / 7.0) + 0.05};
  }
  // Stars: a sparse hashed grid of points.
  int cx = static_cast<int>(floor_d(x / 9.0)), cy = static_cast<int>(floor_d(y / 9.0));
  double jx = hash01(cx, cy, 3) * 7.0 + 1.0, jy = hash01(cx, cy, 4) * 7.0 + 1.0;
  if (hash01(cx, cy, 5) < 0.22) {
    double d = length2(x - (cx * 9.0 + jx), y - (cy * 9.0 + jy));
    double size = 0.45 + hash01(cx, cy, 6) * 0.6;
    if (d < size) return {k.white, 0.6 + hash01(cx, cy, 7) * 0.4};
  }
  double glow = 30.0 / (1.0 + sd_circle(x, y, 52.0, 46.0, 25.0) * 0.25);
  double t = 0.12 + y * 0.0032 + glow * 0.004;
  return {k.sky, t};
}

Scene portrait(const BearInks& k, Eyes eyes) {
  return [&k, eyes](double x, double y) {
    Sample s;
    if (bear_at(k, x, y, 157.0, 60.0, 1.0, eyes, true, &s)) return s;
    return night_at(k, x, y);
  };
}

// The texture's floor: diamond tiles of cobalt with a glowing rune in each,
// 64 texels a tile, so four tiles span the 256-texel period.
Sample floor_at(const BearInks& k, double x, double y) {
  double u = x / 64.0, v = y / 64.0;
  double a = u + v, b = u - v;
  double fa = fract(a), fb = fract(b);
  int ia = static_cast<int>(floor_d(a)), ib = static_cast<int>(floor_d(b));
  double cx = (ia + ib + 1.0) * 32.0, cy = (ia - ib) * 32.0;
  double edge = fa < fb ? fa : fb;
  double edge2 = (1.0 - fa) < (1.0 - fb) ? 1.0 - fa : 1.0 - fb;
  if (edge2 < edge) edge = edge2;
  if (edge < 0.035) return {k.glow, 0.3 + edge * 6.0};
  int wx = ((ia % 4) + 4) % 4, wy = ((ib % 4) + 4) % 4;  // the 256-texel period
  int rune = static_cast<int>(hash2(wx, wy, 21) % static_cast<std::uint32_t>(rune_count()));
  double d = sd_rune(rune, x, y, cx, cy, 26.0);
  if (d < 2.0) return {k.glow, 0.85 - d * 0.15};
  double bevel = fa < 0.08 || fb < 0.08 ? 0.18 : ((1 - fa) < 0.08 || (1 - fb) < 0.08 ? -0.15 : 0);
  double n = fbm(x / 16.0, y / 16.0, 3, 9, 16) - 0.5;
  return {k.sky, 0.3 + bevel + n * 0.16 + (d < 6 ? (6 - d) * 0.03 : 0)};
}

}  // namespace

void make_bear(const Output& out) {
  static const BearInks k = bear_inks();
  const Palette6 pal = k.ramps.palette(false);

  // zt.000: 256 x 256 texels, then the raw palette.
  Scene tex = [&](double x, double y) {
    Sample s;
    if (length2(x - 128.0, y - 136.0) < 100.0 &&
        bear_at(k, x, y, 128.0, 140.0, 1.22, {1.0, 0.0}, false, &s))
      return s;
    double ring = length2(x - 128.0, y - 128.0);
    if (ring > 104.0 && ring < 112.0) {
      double band = (ring - 104.0) / 8.0;
      return Sample{k.gold, 0.2 + 0.7 * (1.0 - (band - 0.4) * (band - 0.4) * 3.0)};
    }
    if (ring <= 104.0) return Sample{k.sky, 0.12 + 0.3 * (ring / 104.0)};
    return floor_at(k, x, y);
  };
  Image texture = render(k.ramps, tex, 256, 256, 3);
  Bytes file = texture.px;
  Bytes p = raw_palette(pal);
  file.insert(file.end(), p.begin(), p.end());
  out.file("zt.000", file);
  out.preview("zt.000", texture, pal, 2);
  {
    Image tiled = make_image(320, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        tiled.at(x, y) = texture.at((x * 2 + 200) & 255, (y * 2 + 60) & 255);
    out.preview("zt.000-tiled", tiled, pal, 2);
  }

  // zt.001: the portrait, eyes open.
  Image still = render(k.ramps, portrait(k, {1.0, 0.0}), 320, 200, 3);
  out.file("zt.001", encode_pcx(still, pal));
  out.preview("zt.001", still, pal, 2);

  // zt.011: eleven cells of the eye window (54 x 24 at (131, 24)): a glance
  // to the right, a blink, a glance to the left, back to the middle.
  const Eyes cells[11] = {{1.0, 0.0}, {1.0, 1.3},  {1.0, 2.4}, {1.0, 2.4},  {1.0, 0.0}, {0.45, 0.0},
                          {0.0, 0.0}, {0.45, 0.0}, {1.0, 0.0}, {1.0, -2.4}, {1.0, -1.2}};
  Image sheet = make_image(320, 200, 0);
  for (int c = 0; c < 11; ++c) {
    Image cell = render(k.ramps, portrait(k, cells[c]), 54, 24, 3, 131, 24);
    blit(sheet, cell, (c % 5) * 54, (c / 5) * 24);
  }
  out.file("zt.011", encode_pcx(sheet, pal));
  out.preview("zt.011", sheet, pal, 3);
}

}  // namespace art
