// Distance functions of the shapes our pictures are made of, the lighting of
// domes, and the rune alphabet drawn in strokes.
#include "art.h"

namespace art {

double length2(double x, double y) {
  return sqrt_d(x * x + y * y);
}

double sd_circle(double x, double y, double cx, double cy, double r) {
  return length2(x - cx, y - cy) - r;
}

// An approximation good near the outline, which is where it matters here.
double sd_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  double dx = (x - cx) / rx, dy = (y - cy) / ry;
  double k0 = length2(dx, dy);
  if (k0 == 0.0) return -(rx < ry ? rx : ry);
  double k1 = length2(dx / rx, dy / ry);
  return k0 * (k0 - 1.0) / k1;
}

double sd_box(double x, double y, double cx, double cy, double hw, double hh) {
  double dx = (x < cx ? cx - x : x - cx) - hw;
  double dy = (y < cy ? cy - y : y - cy) - hh;
  double ox = dx > 0 ? dx : 0, oy = dy > 0 ? dy : 0;
  double inside = dx > dy ? dx : dy;
  return length2(ox, oy) + (inside < 0 ? inside : 0);
}

double sd_round_box(double x, double y, double cx, double cy, double hw, double hh, double r) {
  return sd_box(x, y, cx, cy, hw - r, hh - r) - r;
}

double sd_segment(double x, double y, double ax, double ay, double bx, double by) {
  double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  double len = dx * dx + dy * dy;
  double h = len > 0 ? clamp01((px * dx + py * dy) / len) : 0.0;
  return length2(px - dx * h, py - dy * h);
}

double sd_triangle(double x, double y, Vec2 a, Vec2 b, Vec2 c) {
  double d = sd_segment(x, y, a.x, a.y, b.x, b.y);
  double d2 = sd_segment(x, y, b.x, b.y, c.x, c.y);
  double d3 = sd_segment(x, y, c.x, c.y, a.x, a.y);
  if (d2 < d) d = d2;
  if (d3 < d) d = d3;
  auto side = [&](Vec2 p, Vec2 q) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
  double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
  bool inside = (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
  return inside ? -d : d;
}

double dome_light(double x, double y, double cx, double cy, double rx, double ry,
                  double* highlight) {
  double dx = (x - cx) / rx, dy = (y - cy) / ry;
  double r2 = dx * dx + dy * dy;
  if (r2 > 1.0) r2 = 1.0;
  Vec3 n = normalize({dx, dy, sqrt_d(1.0 - r2) + 0.15});
  const Vec3 light = normalize({-0.5, -0.65, 0.75});
  double diffuse = dot(n, light);
  if (diffuse < 0) diffuse = 0;
  if (highlight) {
    Vec3 h = normalize(light + Vec3{0, 0, 1});
    double s = dot(n, h);
    *highlight = s > 0 ? pow_i(s, 24) : 0.0;
  }
  return 0.18 + 0.82 * diffuse;
}

// ---------------------------------------------------------------- runes

namespace {

struct Stroke {
  double ax, ay, bx, by;
};

// Each rune is drawn in a box 0..1 wide and 0..1 high, y down.
const std::vector<std::vector<Stroke>>& runes() {
  static const std::vector<std::vector<Stroke>> table = {
      // fehu
      {{0.3, 0, 0.3, 1}, {0.3, 0.35, 0.78, 0.05}, {0.3, 0.62, 0.78, 0.32}},
      // uruz
      {{0.25, 1, 0.25, 0}, {0.25, 0, 0.75, 0.38}, {0.75, 0.38, 0.75, 1}},
      // thurisaz
      {{0.3, 0, 0.3, 1}, {0.3, 0.25, 0.72, 0.5}, {0.72, 0.5, 0.3, 0.75}},
      // ansuz
      {{0.3, 0, 0.3, 1}, {0.3, 0.02, 0.74, 0.28}, {0.3, 0.32, 0.74, 0.58}},
      // raido
      {{0.3, 0, 0.3, 1}, {0.3, 0, 0.72, 0.25}, {0.72, 0.25, 0.3, 0.5}, {0.3, 0.5, 0.76, 1}},
      // kenaz
      {{0.72, 0.08, 0.3, 0.5}, {0.3, 0.5, 0.72, 0.92}},
      // gebo
      {{0.18, 0, 0.82, 1}, {0.82, 0, 0.18, 1}},
      // wunjo
      {{0.3, 0, 0.3, 1}, {0.3, 0, 0.72, 0.25}, {0.72, 0.25, 0.3, 0.5}},
      // hagalaz
      {{0.25, 0, 0.25, 1}, {0.75, 0, 0.75, 1}, {0.25, 0.35, 0.75, 0.62}},
      // nauthiz
      {{0.5, 0, 0.5, 1}, {0.22, 0.32, 0.78, 0.62}},
      // tiwaz
      {{0.5, 0, 0.5, 1}, {0.5, 0, 0.18, 0.35}, {0.5, 0, 0.82, 0.35}},
      // algiz
      {{0.5, 0, 0.5, 1}, {0.5, 0.45, 0.15, 0.05}, {0.5, 0.45, 0.85, 0.05}},
      // sowilo
      {{0.72, 0, 0.28, 0.4}, {0.28, 0.4, 0.72, 0.6}, {0.72, 0.6, 0.28, 1}},
      // berkano
      {{0.3, 0, 0.3, 1},
       {0.3, 0, 0.72, 0.25},
       {0.72, 0.25, 0.3, 0.5},
       {0.3, 0.5, 0.72, 0.75},
       {0.72, 0.75, 0.3, 1}},
      // othala
      {{0.5, 0, 0.22, 0.36}, {0.5, 0, 0.78, 0.36}, {0.22, 0.36, 0.82, 1}, {0.78, 0.36, 0.18, 1}},
      // dagaz
      {{0.2, 0, 0.2, 1}, {0.8, 0, 0.8, 1}, {0.2, 0, 0.8, 1}, {0.8, 0, 0.2, 1}},
      // ingwaz
      {{0.5, 0.1, 0.8, 0.5}, {0.8, 0.5, 0.5, 0.9}, {0.5, 0.9, 0.2, 0.5}, {0.2, 0.5, 0.5, 0.1}},
  };
  return table;
}

}  // namespace

int rune_count() {
  return static_cast<int>(runes().size());
}

double sd_rune(int rune, double x, double y, double cx, double cy, double size) {
  const auto& strokes = runes()[static_cast<size_t>(rune % rune_count())];
  double u = (x - cx) / size + 0.5, v = (y - cy) / size + 0.5;
  double best = 1e9;
  for (const Stroke& s : strokes) {
    // Runes are narrower than high: the box is drawn 0.7 wide.
    double d = sd_segment(u, v, 0.15 + s.ax * 0.7, s.ay, 0.15 + s.bx * 0.7, s.by);
    if (d < best) best = d;
  }
  return best * size;
}

}  // namespace art
