#include "synth.h"

#include <algorithm>
#include <cmath>

namespace music {

double Noise::next() {
  state_ = state_ * 1664525u + 1013904223u;
  return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
}

void Svf::step(double in, double f, double q, double& lp, double& bp, double& hp) {
  double g = 2.0 * std::sin(kPi * std::min(f, 0.24));
  // Two passes at half the coefficient keep the filter stable at high cutoffs.
  for (int i = 0; i < 2; ++i) {
    low += g * 0.5 * band;
    double high = in - low - q * band;
    band += g * 0.5 * high;
    hp = high;
  }
  lp = low;
  bp = band;
}

std::vector<float> render_periodic(const Periodic& p) {
  std::int64_t total = p.attack_length + p.loop_length;
  std::vector<double> acc(static_cast<std::size_t>(total + 1), 0.0);
  double a = static_cast<double>(std::max<std::int64_t>(p.attack_length, 1));
  for (const Partial& part : p.partials) {
    std::int64_t c = part.cycles % p.loop_length;
    for (std::int64_t i = 0; i <= total; ++i) {
      std::int64_t j = i >= total ? p.attack_length : i;  // the repeated first loop sample
      double gain = part.amp;
      if (part.decay > 0 && j < p.attack_length) {
        // Falls from start_amp towards amp and meets it smoothly at the loop start.
        double w = 0.5 + 0.5 * std::cos(kPi * static_cast<double>(j) / a);
        gain += (part.start_amp - part.amp) * std::exp(-part.decay * static_cast<double>(j)) * w;
      }
      std::int64_t k = (c * (j % p.loop_length)) % p.loop_length;
      acc[static_cast<std::size_t>(i)] +=
          gain * std::sin(2.0 * kPi * static_cast<double>(k) / static_cast<double>(p.loop_length) +
                          part.phase);
    }
  }
  std::vector<float> out(static_cast<std::size_t>(total + 1));
  for (std::int64_t i = 0; i <= total; ++i) {
    std::int64_t j = i >= total ? p.attack_length : i;
    double e = (p.env && j < p.attack_length) ? p.env(static_cast<double>(j)) : 1.0;
    out[static_cast<std::size_t>(i)] = static_cast<float>(acc[static_cast<std::size_t>(i)] * e);
  }
  return out;
}

void fit_loop(double cps, std::int64_t samples, std::int64_t& length, std::int64_t& cycles,
              int shortest_fraction) {
  double best = 1e9;
  // Search at least two periods' worth of lengths, so that some length holds
  // nearly a whole number of cycles even when the loop is only a few long.
  std::int64_t span =
      std::max<std::int64_t>(samples / shortest_fraction, static_cast<std::int64_t>(2.0 / cps) + 1);
  for (std::int64_t m = std::max<std::int64_t>(1, samples - span); m <= samples; ++m) {
    double c = cps * static_cast<double>(m);
    double err = std::fabs(c - std::round(c)) / c;
    if (err < best) {
      best = err;
      length = m;
      cycles = static_cast<std::int64_t>(std::round(c));
    }
  }
}

void normalise(std::vector<float>& s, double peak) {
  double m = 1e-9;
  for (float v : s) m = std::max(m, static_cast<double>(std::fabs(v)));
  for (float& v : s) v = static_cast<float>(v * peak / m);
}

void saturate(std::vector<float>& s, double k) {
  normalise(s, 1.0);
  for (float& v : s) v = static_cast<float>(std::tanh(k * v) / std::tanh(k));
}

void soften_start(std::vector<float>& s, int n) {
  for (int i = 0; i < n && i < static_cast<int>(s.size()); ++i)
    s[static_cast<std::size_t>(i)] =
        static_cast<float>(s[static_cast<std::size_t>(i)] * (0.5 - 0.5 * std::cos(kPi * i / n)));
}

void soften_end(std::vector<float>& s, int n) {
  int size = static_cast<int>(s.size());
  for (int i = 0; i < n && i < size; ++i)
    s[static_cast<std::size_t>(size - 1 - i)] = static_cast<float>(
        s[static_cast<std::size_t>(size - 1 - i)] * (0.5 - 0.5 * std::cos(kPi * i / n)));
  if (size > 0) s[static_cast<std::size_t>(size - 1)] = 0;
}

}  // namespace music
