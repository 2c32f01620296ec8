// The six stills of the slide show, each with the palette it is shown in and a
// second palette it is cross-faded to: every index keeps its meaning, so the
// fade tells a small story.
#include "art.h"

namespace art {

namespace {

// Builds six pictures of 320 by 200 pixels, each with two palettes over the same indices. A
// picture function divides the palette into ramps, giving colours for both palettes, and then
// defines a scene that turns a point into a ramp and a shade along it. Scenes test shapes from
// front to back and return at the first hit, so the order of the tests decides what covers what.
// save_still renders the scene once and writes the results. Colour channels run to 63, which luma
// divides out to give a brightness of 0 to 1 for tinted.
double luma(Rgb c) {
  return (c.r * 0.30 + c.g * 0.59 + c.b * 0.11) / 63.0;
}

// The same keys with their colour drained into a tint from `dark` to `light`.
std::vector<Rgb> tinted(const std::vector<Rgb>& keys, Rgb dark, Rgb light) {
  std::vector<Rgb> out;
  // One key comes out for each key in, placed by brightness alone: black becomes dark, full white
  // becomes light, and two hues of equal luma end up the same.
  for (const Rgb& k : keys) out.push_back(mix(dark, light, luma(k)));
  return out;
}

void save_still(const Output& out, const char* picture, const char* fade, const Ramps& ramps,
                const Scene& scene) {
  Image img = render(ramps, scene, 320, 200, 3);
  // Both palettes come from the ramps the picture was rendered with, which is what lets one set of
  // pixels serve for either.
  Palette6 a = ramps.palette(false), b = ramps.palette(true);
  out.file(picture, encode_pcx(img, a));
  out.file(fade, raw_palette(b));
  out.preview(std::string(picture), img, a, 2);
  out.preview(std::string(picture) + "-faded", img, b, 2);
}

// ---------------------------------------------------------------- 1: the cabin by the lake, day to
// night

void cabin(const Output& out) {
  // The ramps below fill the palette without gaps or overlap: each starts where the one before
  // ends, from 1 + 64 = 65 up to 245 + 11 = 256. Changing a count means moving the starts that
  // follow.
  Ramps r;
  r.add(0, 1, {{0, 0, 0}});
  const std::vector<Rgb> day_sky = {{12, 26, 56}, {22, 38, 61}, {40, 52, 63}, {54, 58, 62}};
  const std::vector<Rgb> night_sky = {{0, 0, 4}, {1, 2, 10}, {4, 5, 18}, {10, 9, 26}};
  int sky = r.add(1, 64, day_sky, night_sky);
  std::vector<Rgb> star_day;
  // The day colours of the stars follow a straight mix through the first 0.75 of the sky, at 0,
  // 0.25, 0.5 and 0.75, so that they nearly merge with it.
  for (int i = 0; i < 4; ++i) star_day.push_back(mix(day_sky[0], day_sky[3], i / 3.0 * 0.75));
  int star = r.add_keyed(65, 32, star_day, {{44, 46, 50}, {63, 63, 63}});
  int sun = r.add(97, 8, {{63, 56, 30}, {63, 63, 54}}, {{40, 42, 46}, {60, 61, 58}});
  int far = r.add(105, 24, {{18, 26, 42}, {30, 38, 52}, {44, 50, 58}},
                  {{2, 3, 10}, {4, 5, 15}, {7, 8, 20}});
  int snow = r.add(129, 12, {{44, 50, 60}, {63, 63, 63}}, {{8, 9, 20}, {16, 18, 30}});
  int forest =
      r.add(141, 28, {{2, 8, 4}, {8, 20, 8}, {20, 34, 12}}, {{0, 1, 3}, {1, 3, 6}, {3, 6, 10}});
  int ground = r.add(169, 16, {{12, 16, 6}, {28, 34, 12}}, {{1, 2, 4}, {4, 5, 8}});
  int wood =
      r.add(185, 24, {{12, 6, 3}, {30, 17, 8}, {46, 30, 15}}, {{2, 1, 3}, {5, 3, 5}, {8, 6, 8}});
  int roof =
      r.add(209, 16, {{20, 5, 4}, {40, 12, 8}, {54, 22, 14}}, {{3, 1, 3}, {7, 3, 5}, {10, 5, 8}});
  int window = r.add(225, 8, {{6, 9, 14}, {18, 24, 32}}, {{54, 34, 8}, {63, 58, 32}});
  int glint = r.add(233, 12, {{30, 42, 56}, {52, 58, 63}}, {{6, 8, 18}, {20, 22, 34}});
  int smoke = r.add(245, 11, {{40, 44, 50}, {58, 60, 62}}, {{5, 6, 14}, {10, 11, 22}});

  const double horizon = 122.0;
  auto land = [=](double x, double y) -> Sample {
    double t = clamp01(y / horizon);
    // Sun by day, moon by night.
    double sd = sd_circle(x, y, 250.0, 36.0, 12.0);
    // The brightest point sits four pixels up and left of the disc's centre, which makes it look
    // round.
    if (sd < 0) return {sun, 0.4 + 0.6 * (1.0 - length2(x - 246, y - 32) / 16.0)};
    // Smoke from the chimney.
    double sy = (96.0 - y);
    // The plume rises 50 pixels from y = 96. It leans right, its half width grows from 2 to 8, and
    // the noise needed to show it climbs from 0.25 to 0.65, so it breaks into wisps near the top.
    if (sy > 0 && sy < 50) {
      double sx = 96.0 + sy * 0.5 + 3.0 * sin_d(sy * 0.25);
      double w = 2.0 + sy * 0.12;
      double n = fbm(x * 0.15, y * 0.15, 3, 31);
      if (length2((x - sx) / w, 0) < 1.0 && n > 0.25 + sy * 0.008) return {smoke, n};
    }
    // Far mountains with snowy tops.
    double ridge = 58.0 + 46.0 * fbm(x / 70.0, 0.3, 4, 17);
    // Cabin, pines, shore and mountains are all tested in this branch, so none of them can show
    // above the ridge line, whatever its noise does.
    if (y > ridge) {
      double depth = (y - ridge) / (horizon - ridge);
      // The cabin.
      if (x > 50 && x < 110 && y > 98 && y < horizon) {
        if (x > 61 && x < 72 && y > 103 && y < 112) return {window, (y - 103) / 9.0};
        if (x > 88 && x < 99 && y > 103 && y < 112) return {window, (y - 103) / 9.0};
        if (x > 76 && x < 85 && y > 104) return {wood, 0.15};
        // Every third pixel row starts with a darker quarter, the gap between two planks.
        double plank = fract(y / 3.0) < 0.25 ? -0.15 : 0.0;
        return {wood, 0.55 + plank + (x < 80 ? 0.15 : -0.1)};
      }
      if (x > 93 && x < 100 && y > 78 && y < 92) return {wood, 0.3};
      if (sd_triangle(x, y, {44, 100}, {116, 100}, {80, 72}) < 0)
        return {roof, 0.3 + 0.5 * clamp01((x - 44) / 72.0) * (y < 90 ? 1.2 : 0.9)};
      // The near shore with pines.
      double shore = 104.0 + 8.0 * fbm(x / 40.0, 1.7, 3, 23);
      // Each column of 11 pixels holds at most one pine. Its place, height and presence are hashed
      // from the column number, so every point in the column agrees on the same tree.
      double cell = floor_d(x / 11.0);
      double tx = cell * 11.0 + 5.5 + (hash01(static_cast<int>(cell), 0, 41) - 0.5) * 4.0;
      double th = 14.0 + hash01(static_cast<int>(cell), 1, 41) * 16.0;
      // Columns 3 to 11, x from 33 to 132, stay empty to keep the cabin in view, whose roof spans
      // 44 to 116.
      bool tree = hash01(static_cast<int>(cell), 2, 41) < 0.75 && (cell < 3 || cell > 11);
      if (tree &&
          sd_triangle(x, y, {tx - 6.0, shore + 2}, {tx + 6.0, shore + 2}, {tx, shore - th}) < 0) {
        double side = x < tx ? 0.55 : 0.25;
        // Counted from the treetop, the shade climbs over five pixels and drops back, which draws
        // the layers of branches.
        double tier = fract((y - shore + th) / 5.0) * 0.3;
        return {forest, side + tier};
      }
      if (y > shore) return {ground, 0.3 + 0.6 * (y - shore) / (horizon - shore)};
      // Snow lies only on ridges higher than y = 78 and fades from 1.0 at the crest to 0.4 ten
      // pixels below.
      if (y < ridge + 10 && ridge < 78) return {snow, 0.4 + 0.6 * (1.0 - (y - ridge) / 10.0)};
      double n = fbm(x * 0.05, y * 0.05, 3, 19);
      return {far, 0.2 + 0.55 * depth + (n - 0.5) * 0.3};
    }
    // Stars, hidden in the daylight.
    int cx = static_cast<int>(floor_d(x / 7.0)), cy = static_cast<int>(floor_d(y / 7.0));
    // Staying above y = 90 keeps t below 0.74, inside the 0.75 of the sky that the star ramp
    // covers, so t / 0.75 does not pass 1.
    if (y < 90 && hash01(cx, cy, 51) < 0.3) {
      double px = cx * 7.0 + 1 + hash01(cx, cy, 52) * 5.0,
             py = cy * 7.0 + 1 + hash01(cx, cy, 53) * 5.0;
      if (length2(x - px, y - py) < 0.5 + hash01(cx, cy, 54) * 0.4) return {star, t / 0.75};
    }
    return {sky, t};
  };
  Scene scene = [=](double x, double y) -> Sample {
    if (y < horizon) return land(x, y);
    double depth = (y - horizon) / (200.0 - horizon);
    double ripple = sin_d(y * 1.7 + sin_d(x * 0.05) * 2.0) * (0.6 + depth * 3.0);
    // Mirrors the row at the horizon. The half pixel puts y = 122 at 121.5, just above the line,
    // so that land is not asked for the horizon itself.
    double my = 2.0 * horizon - y - 0.5;
    // With the horizon at 122 the lowest row still mirrors to about 43; the limit matters only if
    // the horizon moves above the middle of the picture.
    if (my < 0) my = 0;
    Sample s = land(x + ripple, my);
    // Glints replace mirrored sky only, which leaves the reflections of cabin, trees and mountains
    // whole.
    if (fract(y * 0.37 + sin_d(x * 0.11) * 0.6) < 0.12 && s.ramp == sky)
      return {glint, 0.3 + depth};
    s.shade *= 0.88;
    return s;
  };
  save_still(out, "zt.017", "zt.016", r, scene);
}

// ---------------------------------------------------------------- 2: the lantern goes out

void lantern(const Output& out) {
  Ramps r;
  r.add(0, 1, {{0, 0, 0}});
  int wall = r.add(1, 64, {{3, 2, 2}, {14, 8, 5}, {34, 20, 10}, {54, 38, 20}, {63, 56, 36}},
                   {{1, 1, 3}, {2, 2, 6}, {4, 4, 10}, {5, 6, 13}, {6, 7, 15}});
  int table = r.add(65, 40, {{4, 2, 1}, {20, 10, 4}, {40, 24, 10}, {58, 40, 20}},
                    {{1, 1, 2}, {2, 2, 4}, {4, 4, 8}, {6, 6, 11}});
  int brass = r.add(105, 24, {{8, 5, 1}, {30, 20, 6}, {54, 42, 16}, {63, 60, 40}},
                    {{1, 1, 2}, {4, 4, 7}, {8, 9, 14}, {14, 16, 24}});
  int flame = r.add(129, 32, {{30, 8, 0}, {60, 30, 4}, {63, 52, 20}, {63, 63, 56}},
                    {{3, 3, 5}, {5, 5, 8}, {7, 8, 11}, {9, 10, 14}});
  int night = r.add(161, 32, {{0, 1, 6}, {4, 8, 24}, {20, 28, 46}, {60, 62, 63}});
  // In the first palette these are the three middle colours of the wall, so the moonbeam hardly
  // shows while the lantern burns. The second palette turns them blue, well above the darkened
  // wall.
  int moonlit = r.add(193, 32, {{14, 8, 5}, {34, 20, 10}, {54, 38, 20}},
                      {{8, 12, 24}, {12, 18, 32}, {16, 24, 40}});
  int book =
      r.add(225, 16, {{6, 1, 2}, {30, 6, 8}, {52, 18, 16}}, {{1, 1, 2}, {3, 3, 6}, {5, 5, 9}});
  int paper = r.add(241, 15, {{30, 24, 14}, {60, 54, 40}}, {{4, 4, 8}, {8, 9, 14}});

  const double lx = 168.0, ly = 112.0;  // the flame
  auto light = [=](double x, double y) {
    double d2 = (x - lx) * (x - lx) + (y - ly) * (y - ly);
    // Light falls to half where d2 is 5200, about 72 pixels from the flame.
    return 1.0 / (1.0 + d2 / 5200.0);
  };
  Scene scene = [=](double x, double y) -> Sample {
    double l = light(x, y);
    // Lantern: a brass cage around a glass with the flame.
    double glass = sd_round_box(x, y, lx, ly + 2, 13, 18, 3);
    if (glass < 0) {
      bool bar = (x > lx - 1.2 && x < lx + 1.2) && glass < -2;
      if (bar) return {brass, 0.55};
      // The width depends on the row, which turns the ellipse into a drop: about 5.6 at the foot
      // and 3.4 at the tip. It stays above zero over the whole height of the glass.
      double f = sd_ellipse(x, y, lx, ly + 4, 4.5 - (ly + 4 - y) * 0.12, 9.0);
      // f is negative in here, so the flame is brightest at its edge and sinks to 0.46 at its
      // centre, where f is -4.5.
      if (f < 0) return {flame, 1.0 + f * 0.12};
      double glow = 1.0 / (1.0 + length2(x - lx, y - ly - 3) * 0.12);
      return {flame, 0.12 + 0.6 * glow};
    }
    if (sd_round_box(x, y, lx, ly - 19, 16, 3, 1.5) < 0) return {brass, 0.7 - (x - lx) * 0.02};
    if (sd_round_box(x, y, lx, ly + 23, 17, 3, 1.5) < 0) return {brass, 0.7 - (x - lx) * 0.02};
    if (sd_triangle(x, y, {lx - 14, ly - 21}, {lx + 14, ly - 21}, {lx, ly - 33}) < 0)
      return {brass, 0.35 + (lx - x) * 0.02};
    if (length2(x - lx, y - (ly - 38)) < 5.5 && length2(x - lx, y - (ly - 38)) > 3.0)
      return {brass, 0.5};
    // Table top and front.
    if (y > 136 && y < 146)
      return {table, 0.2 + 0.8 * l * 1.4 + (fbm(x * 0.2, y, 2, 3) - 0.5) * 0.1};
    if (y >= 146) {
      double grain = fbm(x * 0.03, y * 0.4, 3, 5);
      return {table, 0.08 + 0.55 * l + (grain - 0.5) * 0.2};
    }
    // A book and a letter on the table.
    if (sd_box(x, y, 96, 130, 26, 6) < 0) {
      // The lowest four rows of the book show its pages.
      if (y > 132) return {paper, 0.4 + 0.6 * l};
      return {book, 0.2 + 0.8 * l};
    }
    if (sd_box(x, y, 236, 133, 22, 3) < 0) return {paper, 0.3 + 0.9 * l};
    // The window: the night outside, the moon in it.
    double wx0 = 232, wx1 = 296, wy0 = 22, wy1 = 88;
    // The area reaches four pixels past the panes on each side. What lies outside the panes, or on
    // the two crossing bars, is frame lit by the lantern; the night behind takes no light from it.
    if (x > wx0 - 4 && x < wx1 + 4 && y > wy0 - 4 && y < wy1 + 4) {
      bool frame =
          !(x > wx0 && x < wx1 && y > wy0 && y < wy1) || (x > 262 && x < 266) || (y > 53 && y < 57);
      if (frame) return {table, 0.1 + 0.7 * l};
      double m = sd_circle(x, y, 280, 38, 8);
      if (m < 0) return {night, 1.0};
      int cx = static_cast<int>(x / 5), cy = static_cast<int>(y / 5);
      if (hash01(cx, cy, 77) < 0.12 && length2(x - cx * 5 - 2.5, y - cy * 5 - 2.5) < 0.7)
        return {night, 0.85};
      return {night, 0.1 + (y - wy0) / (wy1 - wy0) * 0.35 + 0.25 / (1 + m * 0.15)};
    }
    // Moonlight falling through the window onto the wall below it.
    double mx = x - (y - 88) * 0.55;
    // mx undoes the slant of the beam, which moves right by 0.55 pixels a row: at y = 128 it
    // covers x from 228 to 288.
    bool moonbeam = y > 92 && y < 136 && mx > 206 && mx < 266;
    // Stone blocks of the wall.
    double row = floor_d(y / 16.0);
    // Even rows get 0 and odd rows 14, half a block, so that the upright joints are staggered.
    double off = fract(row * 0.5) * 28.0;
    double bx = fract((x + off) / 28.0) * 28.0, by = fract(y / 16.0) * 16.0;
    double mortar = (bx < 1.5 || by < 1.5) ? 0.45 : 1.0;
    double tex =
        0.85 + (fbm(x * 0.15, y * 0.15, 3, 9) - 0.5) * 0.4 +
        (hash01(static_cast<int>(floor_d((x + off) / 28.0)), static_cast<int>(row), 13) - 0.5) *
            0.15;
    double shade = l * 1.25 * mortar * tex;
    // The beam changes only the ramp and keeps the shade of the stones, so joints and texture run
    // on through it.
    if (moonbeam) return {moonlit, clamp01(shade) * 0.9 + 0.1};
    return {wall, shade};
  };
  save_still(out, "zt.005", "zt.004", r, scene);
}

// ---------------------------------------------------------------- 3: the bear's picnic, colour to
// an old photograph

void picnic(const Output& out) {
  BearInks k;
  Ramps& r = k.ramps;
  k.black = r.add(0, 1, {{0, 0, 0}});
  k.fur = r.add(1, 40, {{5, 2, 1}, {18, 9, 4}, {34, 19, 9}, {48, 31, 16}, {58, 45, 30}});
  k.muzzle = r.add(41, 24, {{20, 12, 6}, {42, 29, 17}, {56, 45, 31}, {63, 58, 46}});
  k.dark = r.add(65, 16, {{1, 1, 3}, {5, 5, 10}, {14, 16, 28}, {36, 40, 54}, {63, 63, 63}});
  k.pink = r.add(81, 12, {{22, 7, 9}, {48, 22, 26}, {62, 42, 44}});
  k.white = r.add(93, 12, {{26, 30, 42}, {50, 52, 56}, {63, 63, 60}});
  k.gold = r.add(105, 12, {{18, 10, 2}, {44, 32, 9}, {62, 55, 32}});
  k.glow = r.add(117, 12, {{3, 8, 24}, {8, 28, 50}, {28, 54, 63}, {58, 63, 63}});
  k.sky = r.add(129, 48, {{14, 30, 58}, {28, 44, 62}, {46, 56, 63}});
  int grass = r.add(177, 40, {{3, 10, 2}, {10, 26, 5}, {24, 42, 10}, {44, 56, 22}});
  int flower = r.add(217, 16, {{24, 2, 6}, {54, 10, 16}, {63, 40, 40}});
  int balloon = r.add(233, 16, {{22, 2, 2}, {50, 6, 4}, {63, 30, 20}, {63, 56, 50}});
  int cloud = r.add(249, 7, {{44, 50, 60}, {63, 63, 63}});
  // The second palette is made from the first for the whole list at once, so this must come after
  // the last add. Black is tinted too and becomes {3, 2, 1}.
  for (Ramp& ramp : r.list) ramp.b = tinted(ramp.a, {3, 2, 1}, {62, 54, 40});

  // k is captured by reference, which holds because save_still finishes with the scene before this
  // function returns.
  Scene scene = [&k, grass, flower, balloon, cloud](double x, double y) -> Sample {
    Sample s;
    // Tested first, the bear covers the string, the meadow and whatever else lies behind it.
    if (bear_at(k, x, y, 128.0, 92.0, 0.72, {1.0, 1.5}, true, &s)) return s;
    // The balloon on its string, tied to the stone.
    double bd = sd_ellipse(x, y, 236, 46, 22, 27);
    if (bd < 0) {
      double highlight;
      double l = dome_light(x, y, 236, 46, 22, 27, &highlight);
      return {balloon, 0.1 + 0.7 * l + 0.5 * highlight};
    }
    if (sd_triangle(x, y, {232, 72}, {240, 72}, {236, 77}) < 0) return {balloon, 0.3};
    // The string starts at x = 236 under the knot and drifts left with a slow wave, reaching about
    // 173 at y = 170.
    double sx = 236.0 - (y - 77.0) * 0.72 + 4.0 * sin_d((y - 77) * 0.08);
    if (y > 77 && y < 170 && x > sx - 0.5 && x < sx + 0.5) return {k.dark, 0.5};
    // Meadow with flowers.
    double hill = 150.0 + 12.0 * sin_d(x * 0.015 + 1.0) + 4.0 * sin_d(x * 0.05);
    if (y > hill) {
      double cell = 9.0;
      int cx = static_cast<int>(floor_d(x / cell)), cy = static_cast<int>(floor_d(y / cell));
      if (hash01(cx, cy, 61) < 0.35) {
        double fx = cx * cell + 2 + hash01(cx, cy, 62) * 5,
               fy = cy * cell + 2 + hash01(cx, cy, 63) * 5;
        double d = length2(x - fx, y - fy);
        // A golden heart of radius 1 sits in a ring of petals that darkens from about 0.8 to 0.5
        // at 2.4.
        if (d < 1.0) return {k.gold, 0.9};
        if (d < 2.4) return {flower, 0.5 + 0.5 * (1.0 - d / 2.4)};
      }
      double blade = fbm(x * 0.6, y * 0.12, 3, 65);
      return {grass, 0.25 + 0.45 * (y - hill) / (200.0 - hill) + (blade - 0.5) * 0.5};
    }
    // Distant hills.
    double far = 122.0 + 18.0 * fbm(x / 60.0, 2.0, 3, 67);
    if (y > far)
      return {grass, 0.45 + (fbm(x * 0.05, y * 0.05, 2, 68) - 0.5) * 0.2 - (y - far) * 0.004};
    // Clouds.
    double c = fbm(x / 40.0, y / 18.0, 4, 69);
    // The band is 1 at y = 40 and falls to 0 at y = 10 and y = 70. Noise must make up for the
    // loss: at y = 55 it has to exceed 0.84 for a cloud to appear.
    double band = 1.0 - length2((y - 40.0) / 30.0, 0);
    if (c * band > 0.42)
      return {cloud, clamp01((c * band - 0.42) * 6.0) * 0.7 + 0.3 - (y - 30) * 0.004};
    return {k.sky, y / 130.0};
  };
  save_still(out, "zt.00a", "zt.009", r, scene);
}

// ---------------------------------------------------------------- 4: spheres on a chequered shore,
// sunset draining to cobalt

struct Hit {
  // Distance along the ray, which is 1e9 when nothing was hit.
  double t;
  int what;  // 0 none, 1 floor, 2 chrome, 3 ruby, 4 gold
  Vec3 n;
};

// Finds the nearest hit among the floor, the plane y = 0, and three spheres. d must have length 1,
// because the sphere equation below leaves out its square.
Hit trace(Vec3 o, Vec3 d) {
  Hit best{1e9, 0, {0, 1, 0}};
  // Level and rising rays skip the floor, which also avoids dividing by a value near zero.
  if (d.y < -1e-6) {
    double t = -o.y / d.y;
    if (t > 1e-4 && t < best.t) best = {t, 1, {0, 1, 0}};
  }
  const Vec3 centre[3] = {{0.0, 1.0, 3.0}, {-2.2, 0.7, 2.2}, {2.0, 0.8, 1.4}};
  const double radius[3] = {1.0, 0.7, 0.8};
  for (int i = 0; i < 3; ++i) {
    Vec3 oc = o - centre[i];
    double b = dot(oc, d), c = dot(oc, oc) - radius[i] * radius[i];
    double h = b * b - c;
    if (h < 0) continue;
    // Only the nearer crossing is taken. The small lower limit on t keeps a ray that starts on a
    // surface from hitting that same surface again.
    double t = -b - sqrt_d(h);
    // 2 + i ties the order of the centres to the codes in Hit, so swapping two spheres swaps their
    // materials.
    if (t > 1e-4 && t < best.t) best = {t, 2 + i, normalize((o + d * t) - centre[i])};
  }
  return best;
}

// Points from the scene towards the sun and has length 1; shadows, diffuse light and highlights
// all rely on both.
const Vec3 kSun = normalize({-0.55, 0.5, -0.45});

double sky_luma(Vec3 d) {
  return clamp01(0.3 + (1.0 - d.y) * 0.6);
}

void spheres(const Output& out) {
  Ramps r;
  r.add(0, 1, {{0, 0, 0}});
  int sky = r.add(1, 48, {{12, 4, 22}, {34, 10, 30}, {56, 26, 24}, {63, 48, 24}});
  int sun = r.add(49, 8, {{63, 52, 30}, {63, 63, 54}});
  int light_tile = r.add(57, 40, {{6, 4, 8}, {30, 22, 24}, {54, 44, 36}, {63, 58, 48}});
  int dark_tile = r.add(97, 40, {{2, 1, 4}, {10, 6, 14}, {22, 12, 24}, {36, 22, 30}});
  int chrome = r.add(137, 48, {{2, 2, 6}, {14, 12, 20}, {34, 26, 32}, {58, 40, 30}, {63, 60, 52}});
  int ruby = r.add(185, 32, {{6, 0, 2}, {30, 2, 8}, {54, 10, 16}, {63, 46, 44}});
  int gold = r.add(217, 39, {{8, 4, 0}, {34, 20, 2}, {56, 42, 12}, {63, 60, 40}});
  for (Ramp& ramp : r.list) ramp.b = tinted(ramp.a, {0, 1, 4}, {30, 44, 63});

  auto floor_shade = [](Vec3 p, bool* light) {
    // Rounding down rather than towards zero keeps the tiles on both sides of 0 apart; a plain
    // cast would merge them into one of double width.
    int ix = static_cast<int>(floor_d(p.x)), iz = static_cast<int>(floor_d(p.z));
    *light = ((ix + iz) & 1) == 0;
    // The start is lifted slightly off the floor. As the sun stands above it, this ray can only
    // meet a sphere or nothing.
    Hit sh = trace(p + Vec3{0, 1e-3, 0}, kSun);
    double lit = sh.what >= 2 ? 0.25 : 1.0;
    double fog = clamp01(1.0 - p.z / 40.0);
    // Near the viewer a lit tile gets about 0.84 and a shadowed one 0.32. Both drift to 0.25 with
    // distance and arrive there at z = 40, which hides the far pattern.
    return (0.15 + 0.75 * kSun.y * 1.6 * lit) * fog + 0.25 * (1.0 - fog);
  };
  Scene scene = [=](double x, double y) -> Sample {
    Vec3 o{0.0, 1.4, -4.0};
    // Row 88 looks level, and y is negated because it runs down in the picture but up in the
    // scene.
    Vec3 d = normalize({(x - 160.0) / 200.0, -(y - 88.0) / 200.0, 1.0});
    Hit h = trace(o, d);
    if (h.what == 0) {
      double s = dot(d, kSun);
      if (s > 0.9985) return {sun, (s - 0.9985) / 0.0015};
      return {sky, clamp01(1.0 - d.y * 3.2) + (s > 0.95 ? (s - 0.95) * 4.0 : 0)};
    }
    Vec3 p = o + d * h.t;
    if (h.what == 1) {
      bool light;
      double sh = floor_shade(p, &light);
      return {light ? light_tile : dark_tile, sh};
    }
    double diff = dot(h.n, kSun);
    if (diff < 0) diff = 0;
    Vec3 rd = reflect(d, h.n);
    double highlight = dot(rd, kSun);
    highlight = highlight > 0 ? pow_i(highlight, 40) : 0;
    if (h.what == 2) {
      // One bounce only: the mirrored ray sees sky or floor with its shadows, while another sphere
      // in it becomes a flat 0.3.
      Hit rh = trace(p, rd);
      double v;
      if (rh.what == 0)
        v = 0.35 + 0.6 * sky_luma(rd) * (rd.y < 0.3 ? 1.0 : 0.8);
      else if (rh.what == 1) {
        bool light;
        double sh = floor_shade(p + rd * rh.t, &light);
        v = (light ? 0.55 : 0.15) * sh + 0.05;
      } else
        v = 0.3;
      return {chrome, v + highlight};
    }
    int ramp = h.what == 3 ? ruby : gold;
    return {ramp, 0.08 + 0.7 * diff + 0.5 * highlight};
  };
  save_still(out, "zt.007", "zt.006", r, scene);
}

// ---------------------------------------------------------------- 5: standing stones at dusk, the
// runes kindle

void stones(const Output& out) {
  Ramps r;
  r.add(0, 1, {{0, 0, 0}});
  int sky = r.add(1, 56, {{10, 6, 24}, {28, 12, 34}, {52, 24, 30}, {63, 44, 24}},
                  {{0, 0, 4}, {1, 2, 10}, {3, 4, 16}, {6, 6, 20}});
  int stone = r.add(57, 56, {{4, 3, 4}, {18, 14, 14}, {36, 30, 28}, {54, 46, 40}},
                    {{1, 1, 3}, {4, 5, 9}, {8, 10, 16}, {12, 15, 22}});
  // These are exactly the stone's colours in the first palette, so the halo round a rune cannot be
  // told from stone at dusk and lights up only in the second.
  int near_rune = r.add(113, 40, {{4, 3, 4}, {18, 14, 14}, {36, 30, 28}, {54, 46, 40}},
                        {{2, 8, 14}, {6, 20, 30}, {14, 36, 48}, {24, 50, 60}});
  int rune = r.add(153, 24, {{2, 2, 3}, {8, 6, 8}, {14, 11, 12}},
                   {{24, 52, 63}, {44, 60, 63}, {60, 63, 63}});
  int grass = r.add(177, 48, {{2, 2, 2}, {10, 10, 6}, {26, 22, 10}, {40, 32, 14}},
                    {{0, 1, 2}, {1, 3, 5}, {3, 6, 9}, {5, 8, 12}});
  // Both night colours equal the last colour of the night sky, which makes the disc sink into it.
  int sun = r.add(225, 16, {{63, 40, 16}, {63, 60, 40}}, {{6, 6, 20}, {6, 6, 20}});
  // Stars: faint at dusk (the sky behind them, a little lighter), bright at
  // night; they keep to the upper 0.54 of the sky's ramp.
  int star = r.add_keyed(241, 15, {{14, 10, 28}, {32, 17, 38}, {46, 24, 36}},
                         {{40, 44, 52}, {63, 63, 63}});

  struct Menhir {
    // top is the row of the upper edge and w the half width at the foot; the stone narrows to 0.85
    // of it at the top.
    double x, top, w;
  };
  const Menhir menhirs[5] = {
      {52, 78, 20}, {112, 58, 24}, {176, 50, 27}, {240, 66, 22}, {292, 88, 17}};
  Scene scene = [=](double x, double y) -> Sample {
    double ground = 148.0 + 10.0 * sin_d(x * 0.012 + 0.4) + 3.0 * sin_d(x * 0.05);
    for (int i = 0; i < 5; ++i) {
      const Menhir& m = menhirs[i];
      // The foot reaches six pixels below the ground line, and as stones are tested before grass
      // they stand in front of it rather than on its edge.
      double base = ground + 6.0;
      double hw = m.w * (1.0 - 0.15 * (base - y) / (base - m.top));
      double cy = (m.top + base) / 2, hh = (base - m.top) / 2;
      double d = sd_round_box(x, y, m.x, cy, hw, hh, m.w * 0.6);
      // Noise moves the outline in and out, with a different seed for each stone so that no two
      // share the same chips.
      d += (fbm(x * 0.2, y * 0.2, 3, static_cast<std::uint32_t>(81 + i)) - 0.5) * 3.0;
      if (d < 0) {
        double lx = (x - m.x) / hw;
        double shade =
            0.55 - lx * 0.35 +
            (fbm(x * 0.12, y * 0.12, 4, static_cast<std::uint32_t>(90 + i)) - 0.5) * 0.45;
        if (d > -1.5) shade -= 0.2;
        // The five stones take runes 1, 4, 7, 10 and 13, set a little above the middle.
        double rd = sd_rune(i * 3 + 1, x, y, m.x, cy - hh * 0.25, m.w * 1.3);
        if (rd < 2.0) return {rune, 0.2 + rd * 0.3};
        // The halo darkens the stone to 0.84 beside the rune and returns to 0.98 at distance 9, so
        // it joins the plain stone without a visible edge.
        if (rd < 9.0) return {near_rune, shade * (0.8 + rd * 0.02)};
        return {stone, shade};
      }
    }
    if (y > ground) {
      double n = fbm(x * 0.3, y * 0.1, 3, 97);
      return {grass, 0.15 + 0.4 * (y - ground) / (200.0 - ground) + (n - 0.5) * 0.4};
    }
    double sd = sd_circle(x, y, 206, 150, 26);
    if (sd < 0) return {sun, 0.5 + 0.5 * (150 - y) / 26};
    int cx = static_cast<int>(floor_d(x / 8.0)), cy = static_cast<int>(floor_d(y / 8.0));
    // Above y = 80 the sky's shade is at most 0.533, within the 0.54 that the star ramp spans.
    if (y < 80 && hash01(cx, cy, 99) < 0.3) {
      double px = cx * 8.0 + 1 + hash01(cx, cy, 98) * 6, py = cy * 8.0 + 1 + hash01(cx, cy, 97) * 6;
      if (length2(x - px, y - py) < 0.55 + hash01(cx, cy, 96) * 0.4)
        return {star, y / 150.0 / 0.54};
    }
    return {sky, y / 150.0 + (sd < 40 ? (40 - sd) * 0.004 : 0)};
  };
  save_still(out, "zt.010", "zt.00f", r, scene);
}

// ---------------------------------------------------------------- 6: a ship at sea, night to dawn

constexpr double kStarSky = 0.75;  // stars keep to this upper part of the sky

// Night is the first palette here and morning the second. Sun and stars trade places: each is
// given the colours of the sky around it in the palette where it should vanish.
void dawn(const Output& out) {
  Ramps r;
  r.add(0, 1, {{0, 0, 0}});
  const std::vector<Rgb> night = {{0, 0, 4}, {1, 2, 10}, {3, 5, 18}, {6, 9, 24}};
  const std::vector<Rgb> morning = {{10, 16, 40}, {30, 26, 50}, {58, 34, 36}, {63, 52, 30}};
  int sky = r.add(1, 64, night, morning);
  int sea =
      r.add(65, 40, {{0, 0, 3}, {2, 4, 12}, {6, 10, 22}}, {{4, 4, 14}, {20, 14, 28}, {44, 26, 26}});
  int glitter = r.add(105, 16, {{2, 4, 12}, {8, 12, 24}}, {{56, 36, 20}, {63, 60, 40}});
  // Stars: white by night; by day exactly the sky behind them (they only sit
  // in its upper part, so their ramp spans that part of the sky's).
  std::vector<Rgb> star_day;
  for (int i = 0; i < 5; ++i) {
    // p walks along the morning keys in five steps from 0 to 2.25; 1.125, for example, mixes an
    // eighth of key 2 into key 1.
    double p = i / 4.0 * kStarSky * 3.0;
    size_t at = static_cast<size_t>(p);
    // With kStarSky at 1 the last step would reach p = 3, where there is no next key to mix with.
    star_day.push_back(at >= 3 ? morning[3]
                               : mix(morning[at], morning[at + 1], p - static_cast<double>(at)));
  }
  int star = r.add_keyed(121, 40, {{63, 63, 63}, {56, 58, 63}}, star_day);
  int moonglint = r.add(161, 8, {{30, 34, 44}, {54, 56, 60}}, {{20, 14, 28}, {40, 28, 34}});
  int sun = r.add_keyed(169, 20, {{6, 9, 24}, {6, 9, 24}}, {{63, 44, 16}, {63, 63, 48}});
  int moon = r.add(189, 20, {{36, 38, 44}, {62, 62, 58}}, {{30, 28, 50}, {44, 40, 56}});
  int hull =
      r.add(209, 24, {{1, 1, 2}, {4, 3, 6}, {8, 6, 10}}, {{4, 2, 4}, {14, 7, 8}, {26, 14, 12}});
  int sail = r.add(233, 23, {{6, 7, 12}, {14, 16, 24}, {24, 26, 34}},
                   {{30, 20, 26}, {52, 38, 34}, {63, 54, 44}});

  const double horizon = 130.0;
  Scene scene = [=](double x, double y) -> Sample {
    // The ship: hull, mast and two sails, a little left of the middle.
    double sx = 112.0;
    if (y < horizon + 8 && y > horizon - 6) {
      double t = (y - (horizon - 6)) / 14.0;
      // The hull tapers from 44 to 34 either side of sx, and the bow adds 12 at deck level,
      // shrinking to nothing at the bottom. Its last eight rows lie below the horizon, over the
      // sea.
      double half = 44.0 - t * 10.0;
      if (x > sx - half && x < sx + half + (1 - t) * 12) return {hull, 0.3 + (x - sx) * 0.004};
    }
    if (x > sx - 1 && x < sx + 1.2 && y > 52 && y < horizon - 5) return {hull, 0.5};
    if (sd_triangle(x, y, {sx + 3, 56}, {sx + 3, 116}, {sx + 40, 116}) < 0)
      return {sail, 0.3 + 0.6 * (x - sx) / 40.0};
    if (sd_triangle(x, y, {sx - 3, 60}, {sx - 3, 116}, {sx - 34, 116}) < 0)
      return {sail, 0.2 + 0.5 * (sx - x) / 34.0};
    if (y < horizon) {
      double t = y / horizon;
      // The centre is six pixels below the horizon and this branch ends there, so only the upper
      // part of the disc rises out of the sea.
      double sd = sd_circle(x, y, 236, horizon + 6, 22);
      if (sd < 0) return {sun, (horizon - y) / 22.0};
      double md = sd_circle(x, y, 60, 36, 11);
      if (md < 0) {
        double c = fbm(x * 0.2, y * 0.2, 2, 5);
        return {moon, 0.4 + 0.6 * dome_light(x, y, 60, 36, 11, 11) - (c - 0.5) * 0.4};
      }
      int cx = static_cast<int>(floor_d(x / 8.0)), cy = static_cast<int>(floor_d(y / 8.0));
      if (y < kStarSky * horizon && hash01(cx, cy, 111) < 0.32) {
        double px = cx * 8.0 + 1 + hash01(cx, cy, 112) * 6,
               py = cy * 8.0 + 1 + hash01(cx, cy, 113) * 6;
        // Stars keep 60 pixels away from the sun because the warm glow shifts the sky's shade
        // there, and their morning colours would no longer match it.
        if (length2(x - px, y - py) < 0.5 + hash01(cx, cy, 114) * 0.45 && sd > 60)
          return {star, t / kStarSky};
      }
      double warm = sd < 60 ? (60 - sd) * 0.003 : 0;
      return {sky, t + warm};
    }
    double depth = (y - horizon) / (200.0 - horizon);
    // Dividing by the depth stretches the waves sideways towards the viewer, from a factor of 0.27
    // at the horizon to 0.06 at the lower edge.
    double wave = fbm(x * 0.08 / (0.3 + depth), y * 0.5, 3, 117);
    // The sun's path widens from 12 pixels either side to 72, the moon's below from 6 to 36, so
    // the two do not meet.
    double path = (x - 236.0) / (12.0 + depth * 60.0);
    if (path * path < 1.0 && wave > 0.55) return {glitter, wave};
    double mpath = (x - 60.0) / (6.0 + depth * 30.0);
    if (mpath * mpath < 1.0 && wave > 0.6) return {moonglint, wave};
    return {sea, 0.2 + 0.5 * (1.0 - depth) + (wave - 0.5) * 0.4};
  };
  save_still(out, "zt.00c", "zt.00b", r, scene);
}

}  // namespace

// The pictures share nothing but out, each building its own ramps and writing its own pair of
// files.
void make_stills(const Output& out) {
  cabin(out);
  lantern(out);
  picnic(out);
  spheres(out);
  stones(out);
  dawn(out);
}

}  // namespace art
