// The art generator's shared toolkit: deterministic maths, shape helpers, the
// ramp-based palettes and the supersampling renderer that quantises into them.
//
// Everything here is reproducible byte for byte: only +, -, *, / and sqrt on
// doubles (IEEE exact everywhere, no fused multiply-add), our own sine, cosine
// and power, and our own random numbers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

// ---------------------------------------------------------------- maths

constexpr double kPi = 3.14159265358979323846;

double floor_d(double v);
double fract(double v);
double clamp01(double v);
double clampd(double v, double lo, double hi);
double lerp(double a, double b, double t);
double smoothstep(double e0, double e1, double v);
double sin_d(double v);
double cos_d(double v);
double atan2_d(double y, double x);
double sqrt_d(double v);
double exp_d(double v);
double pow_i(double v, int n);  // v to a whole power, n >= 0

// Integer hash and value noise; the periodic form wraps the lattice every
// `period` cells so a texture tiles seamlessly.
std::uint32_t hash32(std::uint32_t v);
std::uint32_t hash2(int x, int y, std::uint32_t seed);
double hash01(int x, int y, std::uint32_t seed);
double value_noise(double x, double y, std::uint32_t seed, int period = 0);
double fbm(double x, double y, int octaves, std::uint32_t seed, int period = 0);

// A small linear congruential generator of our own.
struct Rng {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
  double unit() { return (next() >> 8) * (1.0 / 16777216.0); }  // 0 <= v < 1
  int below(int n) { return static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(n)); }
};

// ---------------------------------------------------------------- shapes

struct Vec2 {
  double x, y;
};
struct Vec3 {
  double x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 normalize(Vec3 v);
Vec3 reflect(Vec3 d, Vec3 n);

double length2(double x, double y);
// Signed distances (negative inside).
double sd_circle(double x, double y, double cx, double cy, double r);
double sd_ellipse(double x, double y, double cx, double cy, double rx, double ry);
double sd_box(double x, double y, double cx, double cy, double hw, double hh);
double sd_segment(double x, double y, double ax, double ay, double bx, double by);
double sd_round_box(double x, double y, double cx, double cy, double hw, double hh, double r);
double sd_triangle(double x, double y, Vec2 a, Vec2 b, Vec2 c);

// Lighting of an ellipsoidal bump: the normal of a dome over the ellipse, lit
// from the upper left; returns 0..1 (diffuse plus a little ambient).
double dome_light(double x, double y, double cx, double cy, double rx, double ry,
                  double* highlight = nullptr);

// Runes: strokes in a unit box (0..1 by 0..1, y down). Distance to rune n.
int rune_count();
double sd_rune(int rune, double x, double y, double cx, double cy, double size);

// ---------------------------------------------------------------- palettes

// A colour with 6-bit DAC components held as doubles (0..63).
struct Rgb {
  double r, g, b;
};
Rgb mix(Rgb a, Rgb b, double t);

// A ramp: `count` palette entries from `first`, interpolated through key
// colours. Each ramp has its colours in the picture's palette (a) and, for
// stills that cross-fade, in the second palette (b).
struct Ramp {
  int first;
  int count;
  std::vector<Rgb> a;
  std::vector<Rgb> b;  // empty: same as a
  // A ramp whose first colours hide it (stars by day, a sun below the
  // horizon): its pixels are never blended with a neighbour by colour, since
  // the colour says nothing about where along the ramp they are.
  bool keyed = false;
};

using Palette6 = std::array<std::uint8_t, 768>;

struct Ramps {
  std::vector<Ramp> list;
  int add(int first, int count, std::vector<Rgb> a, std::vector<Rgb> b = {});
  int add_keyed(int first, int count, std::vector<Rgb> a, std::vector<Rgb> b);
  Palette6 palette(bool second) const;
  Rgb colour(int ramp, double shade) const;  // continuous colour in palette a
};

// ---------------------------------------------------------------- pictures

// What the scene says about one point: which ramp and how far along it.
struct Sample {
  int ramp;
  double shade;
};
using Scene = std::function<Sample(double x, double y)>;

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
  std::uint8_t& at(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
  std::uint8_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};
Image make_image(int w, int h, std::uint8_t fill = 0);

// Renders the rectangle (x0, y0, w, h) of a scene with ss x ss samples a
// pixel. A pixel whose samples share a ramp takes an ordered-dithered index of
// that ramp; a pixel on an edge between ramps takes the entry, among the ramps
// involved, nearest to the average colour.
Image render(const Ramps& ramps, const Scene& scene, int w, int h, int ss = 3, int x0 = 0,
             int y0 = 0);
void blit(Image& dst, const Image& src, int dx, int dy);

// ---------------------------------------------------------------- files

using Bytes = std::vector<std::uint8_t>;
Bytes encode_pcx(const Image& img, const Palette6& palette);
void write_file(const std::string& path, const Bytes& data);
Bytes raw_palette(const Palette6& palette);
// Writes an indexed image as an RGB PNG preview in the given palette, scaled
// up by `scale`.
void write_png(const std::string& path, const Image& img, const Palette6& palette, int scale = 1);

// ---------------------------------------------------------------- the files

struct Output {
  std::string dir;  // data folder
  std::string previews;
  void file(const std::string& name, const Bytes& data) const;
  void preview(const std::string& name, const Image& img, const Palette6& pal, int scale = 1) const;
};

// The bear, drawn from shaded ellipses; the pictures that show it give it
// these ramps of their palette.
struct BearInks {
  Ramps ramps;
  int black, fur, muzzle, dark, pink, sky, glow, white, gold;
};
struct Eyes {
  double open;  // 1 open .. 0 shut
  double look;  // pupils sideways, in pixels
};
// The bear's head (and, with a body, its torso and the rune stone it holds)
// with the head's centre at (hx, hy) and size factor s; false where the bear
// is not.
bool bear_at(const BearInks& k, double x, double y, double hx, double hy, double s, Eyes eyes,
             bool body, Sample* out);

void make_font(const Output& out);
void make_circles(const Output& out);
void make_bear(const Output& out);
void make_credits(const Output& out);
void make_stills(const Output& out);
void make_star_window(const Output& out);
void make_title(const Output& out);
void make_greetings(const Output& out);

// The font's glyphs as text art, for the generator and its previews.
struct Glyph {
  int advance;
  std::vector<std::string> rows;  // '#' set, anything else clear
};
constexpr int kFontHeight = 16;
const std::vector<Glyph>& font_glyphs();  // codes 32..122
// Draws text with the font into an image (as the demo does), returns the width.
int draw_text(Image& img, int x, int y, const std::string& text, std::uint8_t colour);

}  // namespace art
