// The title: the runic chrome logo "COBALT RUNE". zt.013 holds the logo as a
// reveal order for the colour band (letters 1..63 from left to right, their
// bevels in the four greys 64..67 that stay lit); zt.014 is the logo in
// chrome over the cobalt night, in its own palette.
#include "art.h"

namespace art {

namespace {

struct Stroke {
  double ax, ay, bx, by;
};

// Letters on a grid 6 wide and 8 high.
const std::vector<Stroke>& letter(char ch) {
  static const std::vector<Stroke> C = {
      {6, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 7}, {0, 7, 1, 8}, {1, 8, 6, 8}};
  static const std::vector<Stroke> O = {{1, 0, 5, 0}, {5, 0, 6, 1}, {6, 1, 6, 7}, {6, 7, 5, 8},
                                        {5, 8, 1, 8}, {1, 8, 0, 7}, {0, 7, 0, 1}, {0, 1, 1, 0}};
  static const std::vector<Stroke> B = {
      {0, 0, 0, 8}, {0, 0, 4.6, 0}, {4.6, 0, 5.6, 1}, {5.6, 1, 5.6, 3}, {5.6, 3, 4.6, 4},
      {0, 4, 5, 4}, {5, 4, 6, 5},   {6, 5, 6, 7},     {6, 7, 5, 8},     {5, 8, 0, 8}};
  static const std::vector<Stroke> A = {{0, 8, 0, 2}, {0, 2, 2, 0}, {2, 0, 4, 0},
                                        {4, 0, 6, 2}, {6, 2, 6, 8}, {0, 4.6, 6, 4.6}};
  static const std::vector<Stroke> L = {{0, 0, 0, 8}, {0, 8, 6, 8}};
  static const std::vector<Stroke> T = {{0, 0, 6, 0}, {3, 0, 3, 8}};
  static const std::vector<Stroke> R = {{0, 8, 0, 0}, {0, 0, 5, 0}, {5, 0, 6, 1},  {6, 1, 6, 3},
                                        {6, 3, 5, 4}, {5, 4, 0, 4}, {2.6, 4, 6, 8}};
  static const std::vector<Stroke> U = {
      {0, 0, 0, 7}, {0, 7, 1, 8}, {1, 8, 5, 8}, {5, 8, 6, 7}, {6, 7, 6, 0}};
  static const std::vector<Stroke> N = {{0, 8, 0, 0}, {0, 0, 6, 8}, {6, 8, 6, 0}};
  static const std::vector<Stroke> E = {{6, 0, 0, 0}, {0, 0, 0, 8}, {0, 8, 6, 8}, {0, 4, 4.5, 4}};
  switch (ch) {
    case 'C':
      return C;
    case 'O':
      return O;
    case 'B':
      return B;
    case 'A':
      return A;
    case 'L':
      return L;
    case 'T':
      return T;
    case 'R':
      return R;
    case 'U':
      return U;
    case 'N':
      return N;
    default:
      return E;
  }
}

constexpr double kUnit = 5.2, kStroke = 0.85;  // grid unit in pixels, half stroke in units

// Distance (in pixels, negative inside) to the logo: "COBALT" above "RUNE".
double logo_distance(double x, double y) {
  struct Line {
    const char* text;
    double y0;
  };
  const Line lines[2] = {{"COBALT", 38}, {"RUNE", 98}};
  double best = 1e9;
  for (const Line& line : lines) {
    int n = static_cast<int>(std::string(line.text).size());
    double width = (n * 8 - 2) * kUnit;
    double x0 = 160 - width / 2;
    double u = (x - x0) / kUnit, v = (y - line.y0) / kUnit;
    if (v < -2 || v > 10) continue;
    for (int i = 0; i < n; ++i) {
      double lu = u - i * 8;
      if (lu < -2 || lu > 8) continue;
      for (const Stroke& s : letter(line.text[i])) {
        double d = sd_segment(lu, v, s.ax, s.ay, s.bx, s.by);
        if (d < best) best = d;
      }
    }
  }
  return (best - kStroke) * kUnit;
}

// The slope of the bevel, lit from the upper left: 0 dark .. 1 bright.
double bevel_light(double x, double y) {
  const double e = 0.5;
  double gx = logo_distance(x + e, y) - logo_distance(x - e, y);
  double gy = logo_distance(x, y + e) - logo_distance(x, y - e);
  double l = length2(gx, gy);
  if (l == 0) return 0.5;
  // The outward normal is (gx, gy); light comes from (-1, -1).
  return clamp01(0.5 - 0.5 * (gx + gy) / (l * 1.4142));
}

}  // namespace

void make_title(const Output& out) {
  const double bevel = 3.0;

  // zt.013: indices only. Each pixel takes the logo if most of its samples do.
  Image reveal = make_image(320, 200, 0);
  // The sweep draws the letters from left to right at an even pace: pixels
  // are taken column by column, top to bottom, and each step of the band
  // lights the next 1/63 of them.
  long total = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (logo_distance(x + 0.5, y + 0.5) < -bevel) ++total;
  Image step = make_image(320, 200, 0);
  long rank = 0;
  for (int x = 0; x < 320; ++x)
    for (int y = 0; y < 200; ++y)
      if (logo_distance(x + 0.5, y + 0.5) < -bevel)
        step.at(x, y) = static_cast<std::uint8_t>(1 + rank++ * 63 / total);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      double d = logo_distance(x + 0.5, y + 0.5);
      if (d >= 0) continue;
      if (d > -bevel) {
        int level = static_cast<int>(floor_d(bevel_light(x + 0.5, y + 0.5) * 3.999));
        reveal.at(x, y) = static_cast<std::uint8_t>(64 + level);
      } else {
        reveal.at(x, y) = step.at(x, y);
      }
    }
  Palette6 band{};
  for (int i = 1; i < 64; ++i) {
    band[static_cast<size_t>(i * 3)] = static_cast<std::uint8_t>(i);
    band[static_cast<size_t>(i * 3 + 1)] = static_cast<std::uint8_t>(i / 3);
    band[static_cast<size_t>(i * 3 + 2)] = static_cast<std::uint8_t>(63 - i);
  }
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c)
      band[static_cast<size_t>((64 + i) * 3 + c)] = static_cast<std::uint8_t>(15 + i * 16);
  out.file("zt.013", encode_pcx(reveal, band));
  out.preview("zt.013", reveal, band, 2);
  // How the screen looks once the band has passed: only the greys remain.
  Palette6 after{};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c)
      after[static_cast<size_t>((64 + i) * 3 + c)] = static_cast<std::uint8_t>(15 + i * 16);
  out.preview("zt.013-after", reveal, after, 2);

  // zt.014: the chrome logo.
  Ramps r;
  r.add(0, 1, {{0, 0, 0}});
  int night = r.add(1, 64, {{0, 0, 3}, {1, 3, 12}, {4, 10, 28}, {10, 22, 44}});
  int chrome = r.add(65, 80,
                     {{8, 16, 36},
                      {22, 38, 58},
                      {50, 58, 63},
                      {63, 63, 63},
                      {26, 16, 8},
                      {46, 30, 14},
                      {62, 50, 30}});
  int edge = r.add(145, 40, {{2, 4, 12}, {16, 24, 44}, {44, 52, 63}, {63, 63, 63}});
  int runes = r.add(185, 32, {{2, 6, 20}, {6, 24, 44}, {24, 50, 63}, {58, 63, 63}});
  int text = r.add(217, 24, {{10, 12, 20}, {40, 44, 52}, {63, 63, 63}});
  int star = r.add(241, 15, {{14, 18, 30}, {63, 63, 63}});
  (void)text;
  Scene scene = [=](double x, double y) -> Sample {
    double d = logo_distance(x, y);
    if (d < 0) {
      if (d > -bevel) return {edge, bevel_light(x, y)};
      // Chrome: the sky's reflection above the horizon line of each letter row,
      // the warm ground below it.
      double row_top = y < 90 ? 38.0 : 98.0;
      double t = clamp01((y - row_top) / (8 * kUnit));
      double shade = t < 0.55 ? t / 0.55 * 0.5 : 0.57 + (t - 0.55) / 0.45 * 0.43;
      return {chrome, shade};
    }
    if (d < 3.0) return {night, 0.02};  // a dark rim lifts the logo off the sky
    // A ring of runes around the logo and a starry cobalt sky.
    double cx = x - 160, cy = (y - 88) * 1.25;
    double rr = length2(cx, cy), a = atan2_d(cy, cx);
    if (rr > 150 && rr < 176) {
      double slot = floor_d((a + kPi) / (2 * kPi) * 24);
      double mid = (slot + 0.5) / 24 * 2 * kPi - kPi;
      double px = 160 + cos_d(mid) * 163, py = 88 + sin_d(mid) * 163 / 1.25;
      double rd = sd_rune(static_cast<int>(slot), x, y, px, py, 16);
      if (rd < 1.3) return {runes, 0.9};
      if (rd < 5) return {runes, 0.1 + (5 - rd) * 0.06};
    }
    if ((rr > 146 && rr < 148) || (rr > 178 && rr < 180)) return {runes, 0.5};
    int sx = static_cast<int>(floor_d(x / 8)), sy = static_cast<int>(floor_d(y / 8));
    if (hash01(sx, sy, 201) < 0.25 && length2(x - sx * 8 - 1 - hash01(sx, sy, 202) * 6,
                                              y - sy * 8 - 1 - hash01(sx, sy, 203) * 6) < 0.6)
      return {star, hash01(sx, sy, 204)};
    double glow = 1.0 / (1.0 + rr * rr / 9000.0);
    return {night, 0.15 + 0.7 * glow * (1.0 - y / 400.0)};
  };
  Image title = render(r, scene, 320, 200, 3);
  Palette6 pal = r.palette(false);
  // The makers' line beneath the logo, in the font.
  int w = 0;
  for (char ch : std::string("Zentoro Software Group  1994"))
    w += font_glyphs()[static_cast<size_t>(ch - 32)].advance;
  draw_text(title, 160 - w / 2 + 1, 167, "Zentoro Software Group  1994", 218);
  draw_text(title, 160 - w / 2, 166, "Zentoro Software Group  1994", 240);
  out.file("zt.014", encode_pcx(title, pal));
  out.preview("zt.014", title, pal, 2);
}

}  // namespace art
