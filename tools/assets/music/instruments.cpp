#include "instruments.h"

#include <algorithm>
#include <cmath>

#include "synth.h"

namespace music {
namespace {

// Every sample must fit the loader's 64,000-byte work buffer.
constexpr std::int64_t kMaxSample = 63000;

// Truncates to whole samples and caps the count: 0.45 s at 22,050 Hz gives 9,922, while 1.6 s at
// 44,100 Hz would be 70,560 and becomes 63,000. Only the top is bounded.
std::int64_t samples_for(double seconds, double rate) {
  return std::min<std::int64_t>(kMaxSample, static_cast<std::int64_t>(seconds * rate));
}

// Softening comes before normalise, so the level is set on the final shape of the sound. A builder
// can therefore let its mix run to any height; only the balance between its parts matters.
Sample one_shot(std::vector<float> data) {
  soften_start(data, 8);
  soften_end(data, 64);
  normalise(data, 0.97);
  Sample s;
  s.data = std::move(data);
  return s;
}

// The ends are not softened here, as one_shot does, because that would change the last sample and
// break its match with the loop's start. With 501 samples and loop_begin 100, the loop covers
// samples 100 to 499 and loop_end is 500. The data must not be empty, or size() - 1 wraps round.
Sample looped(std::vector<float> data, std::int64_t loop_begin, double peak = 0.97) {
  normalise(data, peak);
  Sample s;
  s.data = std::move(data);
  s.looped = true;
  s.loop_begin = static_cast<std::uint32_t>(loop_begin);
  // The last sample repeats the loop's first one and lies past the loop.
  s.loop_end = static_cast<std::uint32_t>(s.data.size() - 1);
  return s;
}

// Smooth rise 0..1 over n samples.
double rise(double i, double n) {
  // Testing i >= n first also makes n = 0 return 1 instead of dividing by zero. Halfway, at i = n
  // / 2, the result is 0.5.
  return i >= n ? 1.0 : 0.5 - 0.5 * std::cos(kPi * i / n);
}

// An 808-style bank of square waves: the metal in hats and cymbals.
double metal(double t) {
  static const double kFreq[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  double s = 0;
  // The fractional part of t * f * 1.7 is the place within a cycle: +1 in the first half, -1 in
  // the second. The lowest wave runs at 205.3 * 1.7, about 349 Hz. Four waves up and two down give
  // 2 / 6. Needs t >= 0, since fmod keeps a negative sign.
  for (double f : kFreq) s += std::fmod(t * f * 1.7, 1.0) < 0.5 ? 1.0 : -1.0;
  return s / 6.0;
}

}  // namespace

Sample make_kick(const SynthContext& c, double punch, double length_s) {
  double r = c.rate;
  std::int64_t n = samples_for(length_s, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(17);
  double phase = 0, lp = 0;
  // The body dies away to -40 dB (after the drive) within the sample, so that
  // the kick ends by itself, not by a cut.
  const double decay = std::min(0.09 + 0.04 * punch, length_s / 6.6);
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    // The pitch falls to about 52 Hz; a short body and some drive put the
    // kick's weight in its harmonics, so it is heard on small speakers too.
    double f = 52.0 + (90.0 + 80.0 * punch) * std::exp(-t / 0.03) + 40.0 * std::exp(-t / 0.006);
    phase += f / r;
    double body = std::sin(2 * kPi * phase) * std::exp(-t / decay);
    body = std::tanh(2.6 * body) / std::tanh(2.6);
    lp += 0.25 * (noise.next() - lp);
    double click = lp * std::exp(-t / 0.004) * (0.4 + 0.5 * punch);
    d[static_cast<std::size_t>(i)] = static_cast<float>(body + click);
  }
  return one_shot(d);
}

Sample make_snare(const SynthContext& c, double tone, double length_s) {
  double r = c.rate;
  std::int64_t n = samples_for(length_s, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(23);
  Svf bp, hp;
  double p1 = 0, p2 = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    // Two drum modes start sharp, at 270 and 429 Hz, and settle to 180 and 330 Hz within a few
    // hundredths of a second.
    double f1 = 180.0 * (1 + 0.5 * std::exp(-t / 0.01));
    double f2 = 330.0 * (1 + 0.3 * std::exp(-t / 0.01));
    p1 += f1 / r;
    p2 += f2 / r;
    double body = (std::sin(2 * kPi * p1) + 0.5 * std::sin(2 * kPi * p2)) * std::exp(-t / 0.05);
    double x = noise.next();
    double l, b, h, l2, b2, h2;
    // Both filters hear the same noise value but keep their own state, so they must stay separate
    // objects. Only b and h2 are used below.
    bp.step(x, 3200.0 / r, 0.9, l, b, h);
    hp.step(x, 1500.0 / r, 1.2, l2, b2, h2);
    double rattle = (0.8 * b + 0.6 * h2) * std::exp(-t / 0.09);
    // As one_shot sets the final level, tone shifts the balance between body and rattle rather
    // than the loudness.
    d[static_cast<std::size_t>(i)] = static_cast<float>(tone * body + rattle);
  }
  return one_shot(d);
}

Sample make_hat(const SynthContext& c, double length_s, std::uint32_t seed) {
  double r = c.rate;
  std::int64_t n = samples_for(length_s, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(seed);
  Svf f1, f2;
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    double x = 0.6 * metal(t) + 0.5 * noise.next();
    double l, b, h;
    f1.step(x, 6500.0 / r, 0.7, l, b, h);
    double l2, b2, h2;
    f2.step(h, 8000.0 / r, 1.0, l2, b2, h2);
    double env = std::exp(-t / (length_s * 0.22)) * rise(static_cast<double>(i), 0.0008 * r);
    d[static_cast<std::size_t>(i)] = static_cast<float>((h2 + 0.3 * b) * env);
  }
  return one_shot(d);
}

Sample make_crash(const SynthContext& c, double length_s) {
  double r = c.rate;
  std::int64_t n = samples_for(length_s, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(31);
  Svf f1;
  double lp = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    double x = 0.5 * metal(t * 1.31) + 0.7 * noise.next();
    double l, b, h;
    f1.step(x, 4000.0 / r, 0.8, l, b, h);
    lp += 0.6 * (h - lp);
    double env = (0.6 * std::exp(-t / 0.12) + 0.5 * std::exp(-t / (length_s * 0.35))) *
                 rise(static_cast<double>(i), 0.002 * r);
    d[static_cast<std::size_t>(i)] = static_cast<float>(lp * env);
  }
  return one_shot(d);
}

Builder at_level(Builder f, double peak, double drive) {
  return [f, peak, drive](const SynthContext& c) {
    Sample s = f(c);
    if (drive > 0) saturate(s.data, drive);
    normalise(s.data, peak);
    return s;
  };
}

// The result is as long as the longer input, and the shorter one counts as silence after its end.
// Samples are added index by index with no resampling, so both must have been made at the same
// rate. The gains set only the balance, since one_shot normalises the sum, and any loop in the
// inputs is dropped.
Sample mix_samples(const Sample& a, double ga, const Sample& b, double gb) {
  std::vector<float> d(std::max(a.data.size(), b.data.size()), 0.0f);
  for (std::size_t i = 0; i < a.data.size(); ++i) d[i] += static_cast<float>(ga * a.data[i]);
  for (std::size_t i = 0; i < b.data.size(); ++i) d[i] += static_cast<float>(gb * b.data[i]);
  return one_shot(d);
}

Sample make_tom(const SynthContext& c) {
  double r = c.rate;
  std::int64_t n = samples_for(0.45, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(41);
  double phase = 0, lp = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    double f = 120.0 + 70.0 * std::exp(-t / 0.05);
    phase += f / r;
    lp += 0.3 * (noise.next() - lp);
    double body = std::sin(2 * kPi * phase) * std::exp(-t / 0.16);
    d[static_cast<std::size_t>(i)] =
        static_cast<float>(std::tanh(1.3 * body) + 0.25 * lp * std::exp(-t / 0.02));
  }
  return one_shot(d);
}

Sample make_boom(const SynthContext& c) {
  double r = c.rate;
  // Gone to -20 dB within a second, before its channel is struck again.
  std::int64_t n = samples_for(1.2, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(43);
  double phase = 0;
  Svf rumble;
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    double f = 30.0 + 60.0 * std::exp(-t / 0.25);
    phase += f / r;
    double l, b, h;
    rumble.step(noise.next(), 300.0 / r, 0.7, l, b, h);
    double sub = std::sin(2 * kPi * phase) * std::exp(-t / 0.3);
    double hit = l * (0.8 * std::exp(-t / 0.05) + 0.35 * std::exp(-t / 0.35));
    d[static_cast<std::size_t>(i)] = static_cast<float>(std::tanh(1.4 * sub + 1.2 * hit));
  }
  return one_shot(d);
}

Sample make_shaker(const SynthContext& c) {
  double r = c.rate;
  std::int64_t n = samples_for(0.12, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(47);
  Svf f;
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    double l, b, h;
    f.step(noise.next(), 7000.0 / r, 0.8, l, b, h);
    double env = rise(static_cast<double>(i), 0.012 * r) * std::exp(-t / 0.035);
    d[static_cast<std::size_t>(i)] = static_cast<float>((b + 0.4 * h) * env);
  }
  return one_shot(d);
}

Sample make_riser(const SynthContext& c, double length_s) {
  double r = c.rate;
  std::int64_t n = samples_for(length_s, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  Noise noise(53);
  Svf f;
  for (std::int64_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / static_cast<double>(n);
    // The cutoff climbs from 400 Hz towards 8,000 Hz by equal ratios in equal times, so it sounds
    // like a steady rise: halfway it is about 1,789 Hz.
    double cutoff = 400.0 * std::pow(20.0, x);
    double l, b, h;
    f.step(noise.next(), cutoff / r, 0.35, l, b, h);
    // Loudness lags behind the cutoff: at x = 0.5 it is 0.25 * 0.65, about 0.16. The peak falls at
    // the very end.
    double env = x * x * (0.3 + 0.7 * x);
    d[static_cast<std::size_t>(i)] = static_cast<float>(b * env);
  }
  return one_shot(d);
}

Sample make_bass(const SynthContext& c, double brightness, double sub) {
  double r = c.rate, cps = c.cycles_per_sample;
  double f0 = cps * r;  // the lowest note's frequency
  std::int64_t m, cycles;
  // Several cycles a loop, so that every partial has its own line in the
  // loop's spectrum.
  fit_loop(cps, static_cast<std::int64_t>(0.2 * r), m, cycles);
  Periodic p;
  p.loop_length = m;
  p.attack_length = samples_for(0.45, r);
  double cut_s = 250.0 + 500.0 * brightness, cut_a = 1200.0 + 3500.0 * brightness;
  for (int h = 1;; ++h) {
    // The limit is in cycles per sample and is tested on the fitted ratio, the one that is
    // rendered, before the partial is added.
    if (static_cast<double>(h * cycles) / static_cast<double>(m) > c.max_cycles) break;
    double fh = h * f0;
    if (fh > 9000.0) break;
    double shape = (h % 2 ? 1.0 : 0.55) / h;  // between a saw and a square
    // A resonance around 450 Hz: the harmonics that carry the bass line on
    // small speakers, where its fundamental is lost.
    double bump = 1.0 + 4.0 * brightness * std::exp(-std::pow((fh - 450.0) / 300.0, 2.0));
    // The same harmonic gets two levels: att has the higher cutoff, so the note starts brighter
    // than it sustains.
    double sus = shape * bump / (1 + std::pow(fh / cut_s, 2.0));
    double att = shape * bump / (1 + std::pow(fh / cut_a, 2.0));
    // The comma puts both assignments under the if. Brightness takes up to half of the fundamental
    // away, and sub is added afterwards, so it is not reduced.
    if (h == 1)
      sus = sus * (1.0 - 0.5 * brightness) + sub, att = att * (1.0 - 0.5 * brightness) + sub;
    // The last value is one over a time in samples: 0.23 s for the first harmonic but 0.05 s for
    // the tenth.
    p.partials.push_back({h * cycles, sus, 0.0, att * 1.6, 1.0 / ((0.03 + 0.2 / h) * r)});
  }
  p.env = [r](double i) { return rise(i, 0.002 * r); };
  return looped(render_periodic(p), p.attack_length);
}

Sample make_pad(const SynthContext& c, std::vector<int> chord, double brightness,
                std::uint32_t seed) {
  double r = c.rate, cps = c.cycles_per_sample;
  double f0 = cps * r;
  std::int64_t m, cycles;
  // A short onset: the volume column shapes the chord, the sample only starts
  // it without a click, and at full level within a few milliseconds, since the
  // chord before it has faded by then. The loop is short so that several
  // voicings fit the card.
  double attack_s = 0.006, loop_s = 0.3;
  double scale = std::min(1.0, kMaxSample / ((attack_s + loop_s) * r));
  fit_loop(cps, static_cast<std::int64_t>(loop_s * scale * r), m, cycles);
  Periodic p;
  p.loop_length = m;
  p.attack_length = static_cast<std::int64_t>(attack_s * scale * r);
  Noise noise(seed);
  double cutoff = 700.0 + 2200.0 * brightness;
  // Each tone has two softer voices beside it, one or two cycles a loop away
  // (alternately), so the tones beat at different rates and the chord's level
  // stays even while it shimmers.
  for (std::size_t t = 0; t < chord.size(); ++t) {
    const int tone = chord[t];
    std::int64_t root = std::llround(static_cast<double>(cycles) * std::pow(2.0, tone / 12.0));
    for (int j = -1; j <= 1; ++j) {
      std::int64_t fc = root + j * static_cast<std::int64_t>(1 + t % 2);
      double voice = j == 0 ? 1.0 : 0.2;
      for (int h = 1;; ++h) {
        double fh = h * f0 * std::pow(2.0, tone / 12.0);
        if (static_cast<double>(h * fc) / static_cast<double>(m) > c.max_cycles || fh > 12000.0)
          break;
        // A presence lift around 3.5 kHz, the sheen that carries the chord
        // over the drums.
        double sheen = 1.0 + 1.5 * brightness * std::exp(-std::pow((fh - 3500.0) / 1800.0, 2.0));
        double a = voice / h / (1 + std::pow(fh / cutoff, 2.0)) * sheen;
        if (a < 0.002) break;
        p.partials.push_back({h * fc, a, kPi * (noise.next() + 1.0)});
      }
    }
  }
  double n = static_cast<double>(p.attack_length);
  p.env = [n](double i) { return rise(i, n); };
  return looped(render_periodic(p), p.attack_length);
}

Sample make_lead(const SynthContext& c, double brightness, double hollow) {
  double r = c.rate, cps = c.cycles_per_sample;
  double f0 = cps * r;
  // One vibrato cycle a loop, at 6 Hz in the middle of the notes the sample
  // plays: a sample serves a few semitones, so the rate stays within about
  // 5 to 7 Hz at either end of its range.
  const int vib_cycles = 1;
  const double vib_hz = 6.0 / std::sqrt(std::max(1.0, c.high_rate / r));
  std::int64_t m, cycles;
  fit_loop(cps, static_cast<std::int64_t>(vib_cycles / vib_hz * r), m, cycles, 50);
  std::int64_t attack = samples_for(0.12, r);
  std::int64_t total = attack + m;
  std::vector<double> acc(static_cast<std::size_t>(total + 1), 0.0);
  double cutoff = 1500.0 + 4000.0 * brightness;
  for (int h = 1;; ++h) {
    std::int64_t ch = h * cycles;
    double fh = h * f0;
    if (static_cast<double>(ch) / static_cast<double>(m) > c.max_cycles || fh > 14000.0) break;
    // A presence lift around 3 kHz puts the melody in front.
    double shape = (h % 2 ? 1.0 : 1.0 - hollow) / h *
                   (1.0 + 2.0 * brightness * std::exp(-std::pow((fh - 3000.0) / 1500.0, 2.0)));
    double sus = shape / (1 + std::pow(fh / cutoff, 2.0));
    double att = shape / (1 + std::pow(fh / (cutoff * 2.5), 2.0));
    for (std::int64_t i = 0; i <= total; ++i) {
      std::int64_t j = i >= total ? attack : i;
      double w =
          j < attack
              ? 0.5 + 0.5 * std::cos(kPi * static_cast<double>(j) / static_cast<double>(attack))
              : 0.0;
      double a = sus + (att - sus) * w;
      double depth = 0.007 * (1.0 - w);  // vibrato fades in over the attack
      double vib =
          std::cos(2 * kPi * static_cast<double>((vib_cycles * j) % m) / static_cast<double>(m));
      double ph = 2 * kPi * static_cast<double>((ch * (j % m)) % m) / static_cast<double>(m);
      acc[static_cast<std::size_t>(i)] +=
          a * std::sin(ph - depth * (static_cast<double>(ch) / vib_cycles) * vib);
    }
  }
  std::vector<float> d(static_cast<std::size_t>(total + 1));
  for (std::int64_t i = 0; i <= total; ++i)
    d[static_cast<std::size_t>(i)] =
        static_cast<float>(acc[static_cast<std::size_t>(i)] *
                           rise(static_cast<double>(i >= total ? attack : i), 0.004 * r));
  return looped(d, attack);
}

Sample make_pluck(const SynthContext& c, double brightness, double length_s) {
  double r = c.rate, cps = c.cycles_per_sample;
  double f0 = cps * r;
  std::int64_t n = samples_for(length_s, r);
  std::vector<double> acc(static_cast<std::size_t>(n), 0.0);
  for (int h = 1;; ++h) {
    double fh = h * f0;
    if (h * cps > c.max_cycles || fh > 14000.0) break;
    double a = (h % 2 ? 1.0 : 0.7) / h / (1 + std::pow(fh / (1500.0 + 5000.0 * brightness), 2.0));
    double tau = length_s * 0.3 / (1.0 + 0.25 * (h - 1));
    for (std::int64_t i = 0; i < n; ++i)
      acc[static_cast<std::size_t>(i)] +=
          a * std::exp(-(static_cast<double>(i) / r) / tau) *
          std::sin(2 * kPi * std::fmod(h * cps * static_cast<double>(i), 1.0));
  }
  return one_shot(std::vector<float>(acc.begin(), acc.end()));
}

Sample make_bell(const SynthContext& c, double length_s) {
  double r = c.rate, cps = c.cycles_per_sample;
  std::int64_t n = samples_for(length_s, r);
  static const double kRatio[7] = {1.0, 2.0, 2.76, 3.0, 4.07, 5.4, 6.8};
  static const double kAmp[7] = {1.0, 0.55, 0.35, 0.25, 0.2, 0.12, 0.08};
  static const double kTau[7] = {0.9, 0.6, 0.35, 0.3, 0.18, 0.12, 0.08};
  std::vector<double> acc(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < 7; ++k) {
    if (kRatio[k] * cps > c.max_cycles) break;
    double tau = kTau[k] * length_s;
    for (std::int64_t i = 0; i < n; ++i)
      acc[static_cast<std::size_t>(i)] +=
          kAmp[k] * std::exp(-(static_cast<double>(i) / r) / tau) *
          std::sin(2 * kPi * std::fmod(kRatio[k] * cps * static_cast<double>(i), 1.0) + k);
  }
  return one_shot(std::vector<float>(acc.begin(), acc.end()));
}

Sample make_epiano(const SynthContext& c, double length_s) {
  double r = c.rate, cps = c.cycles_per_sample;
  std::int64_t n = samples_for(length_s, r);
  std::vector<float> d(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / r;
    double ph = 2 * kPi * std::fmod(cps * static_cast<double>(i), 1.0);
    double index = 0.4 + 1.6 * std::exp(-t / 0.25);
    double body = std::sin(ph + index * std::sin(ph)) * std::exp(-t / (length_s * 0.4));
    double tine =
        14.0 * cps < c.max_cycles
            ? 0.25 * std::sin(2 * kPi * std::fmod(14.0 * cps * static_cast<double>(i), 1.0)) *
                  std::exp(-t / 0.03)
            : 0.0;
    d[static_cast<std::size_t>(i)] = static_cast<float>(body + tine);
  }
  return one_shot(d);
}

}  // namespace music
