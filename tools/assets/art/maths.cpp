// Deterministic maths for the generator: our own trigonometry, power and
// noise, built only from operations that IEEE arithmetic rounds exactly, so
// every build on every machine writes the same files.
#include <cmath>

#include "art.h"

namespace art {

double floor_d(double v) {
  return std::floor(v);
}
// Negative input also wraps upwards, so -0.25 gives 0.75. A tiny negative value can round to
// exactly 1.0.
double fract(double v) {
  return v - std::floor(v);
}
double clamp01(double v) {
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}
double clampd(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
double lerp(double a, double b, double t) {
  return a + (b - a) * t;
}
// The edges must differ, or the division is by zero; e0 above e1 gives a falling step.
double smoothstep(double e0, double e1, double v) {
  double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}
double sqrt_d(double v) {
  return v <= 0.0 ? 0.0 : std::sqrt(v);
}

// Sine by reduction to -pi/2..pi/2 and a Taylor series to the 17th power.
double sin_d(double v) {
  const double two_pi = 2.0 * kPi;
  double x = v - two_pi * std::floor(v / two_pi);  // 0..2pi
  if (x > kPi) x -= two_pi;                        // -pi..pi
  // Folds by sin(x) = sin(pi - x), so 2.0 becomes about 1.14; the series needs a small argument to
  // be accurate.
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  double x2 = x * x, term = x, sum = x;
  for (int n = 1; n <= 8; ++n) {
    // Each term comes from the one before: n = 1 gives -x^3 / 6.
    term = -term * x2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}
double cos_d(double v) {
  return sin_d(v + kPi / 2);
}

// Arctangent of 0..1 after two argument halvings, by its series.
static double atan_unit(double x) {
  // Each pass halves the angle: 1 becomes 0.414, then 0.199, where the series converges fast. The
  // factor 4 at the end undoes both.
  for (int i = 0; i < 2; ++i) x = x / (1.0 + std::sqrt(1.0 + x * x));
  double x2 = x * x, term = x, sum = x;
  for (int n = 1; n <= 10; ++n) {
    term = -term * x2;
    sum += term / (2.0 * n + 1.0);
  }
  return sum * 4.0;
}

double atan2_d(double y, double x) {
  if (x == 0.0 && y == 0.0) return 0.0;
  double ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  // Dividing the smaller by the larger keeps the argument in 0..1. For y = 1, x = -1 this gives
  // pi/4, mirrored below to 3pi/4.
  double a = ay <= ax ? atan_unit(ay / ax) : kPi / 2 - atan_unit(ax / ay);
  if (x < 0) a = kPi - a;
  return y < 0 ? -a : a;
}

// Splits v into k * ln2 + r with r within about 0.35 of zero, sums the series for r and scales by
// 2^k. For v = 1, k is 1 and r about 0.307.
double exp_d(double v) {
  if (v < -700.0) return 0.0;
  const double ln2 = 0.69314718055994530942;
  double k = std::floor(v / ln2 + 0.5);
  double r = v - k * ln2, term = 1.0, sum = 1.0;
  for (int n = 1; n <= 14; ++n) {
    term = term * r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

// Squares v once per bit of n, so 5 multiplies v by v^4. An n of 0 or less gives 1.
double pow_i(double v, int n) {
  double result = 1.0;
  while (n > 0) {
    if (n & 1) result *= v;
    v *= v;
    n >>= 1;
  }
  return result;
}

// Unsigned arithmetic makes the overflow wrap by definition, which the repeatable output relies
// on.
std::uint32_t hash32(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return v;
}

std::uint32_t hash2(int x, int y, std::uint32_t seed) {
  return hash32(static_cast<std::uint32_t>(x) * 0x9e3779b1u ^
                hash32(static_cast<std::uint32_t>(y) + seed * 0x85ebca6bu));
}

// Takes the top 24 bits, so the result is below 1.
double hash01(int x, int y, std::uint32_t seed) {
  return (hash2(x, y, seed) >> 8) * (1.0 / 16777216.0);
}

double value_noise(double x, double y, std::uint32_t seed, int period) {
  double fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  double tx = x - fx, ty = y - fy;
  tx = tx * tx * (3.0 - 2.0 * tx);
  ty = ty * ty * (3.0 - 2.0 * ty);
  auto corner = [&](int cx, int cy) {
    if (period > 0) {
      // The remainder of a negative number is negative, hence the second step: -1 with period 8
      // becomes 7.
      cx = ((cx % period) + period) % period;
      cy = ((cy % period) + period) % period;
    }
    return hash01(cx, cy, seed);
  };
  double a = corner(ix, iy), b = corner(ix + 1, iy);
  double c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
  return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

double fbm(double x, double y, int octaves, std::uint32_t seed, int period) {
  double sum = 0.0, amp = 0.5, norm = 0.0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * value_noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, period);
    norm += amp;
    amp *= 0.5;
    x *= 2.0;
    y *= 2.0;
    // The period doubles with the coordinates, so every octave repeats over the same distance. At
    // least one octave is needed, or norm is zero.
    if (period > 0) period *= 2;
  }
  return sum / norm;
}

Vec3 normalize(Vec3 v) {
  double l = std::sqrt(dot(v, v));
  return l > 0 ? v * (1.0 / l) : v;
}
// Holds only for an n of unit length.
Vec3 reflect(Vec3 d, Vec3 n) {
  return d - n * (2.0 * dot(d, n));
}

}  // namespace art
