// Sound synthesis for the module samples: oscillators, noise, filters and the
// periodic additive voices that make click-free loops.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace music {

constexpr double kPi = 3.14159265358979323846;

// Our own noise source, so that every build makes the same samples.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double next();  // uniform in -1..1
 private:
  std::uint32_t state_;
};

// A two-pole state-variable filter; cutoff and resonance may change per sample.
struct Svf {
  double low = 0, band = 0;
  // Returns low, band and high pass outputs in one step.
  void step(double in, double cutoff_cycles, double damping, double& lp, double& bp, double& hp);
};

// One partial of a periodic voice, with a whole number of cycles in the loop.
struct Partial {
  std::int64_t cycles;  // cycles in one loop length
  double amp;           // settled amplitude, from the loop start on
  double phase;
  double start_amp = 0;  // amplitude at the start of the attack part
  double decay = 0;      // per sample, from start_amp towards amp
};

// A sound made of partials that is exactly periodic with period loop_length
// once the envelope has settled at attack_length. env(t) multiplies the whole
// sound for t < attack_length (t in samples) and is 1 after it. The partials'
// decays also end at attack_length, with a smooth join.
struct Periodic {
  std::int64_t loop_length = 0;
  std::int64_t attack_length = 0;
  std::vector<Partial> partials;
  std::function<double(double)> env;  // may be empty
};

// Renders attack_length + loop_length samples, plus one sample that repeats
// the loop's first one (the GF1 interpolates into it at the loop's end).
std::vector<float> render_periodic(const Periodic& p);

// Picks a loop length at most `samples` (and not much shorter) in which a tone of
// `cycles_per_sample` completes a whole number of cycles as closely as possible; returns the length
// and the cycle count.
// The lengths searched reach down by samples / shortest_fraction.
void fit_loop(double cycles_per_sample, std::int64_t samples, std::int64_t& length,
              std::int64_t& cycles, int shortest_fraction = 8);

// Scales to a peak of `peak` (0..1).
void normalise(std::vector<float>& s, double peak);
// Soft saturation (tanh, `k` times the peak into it): a denser sound with the
// same peak, since the card caps each voice's level. Point by point, so a loop
// stays a loop and a sample that ends on 0 still does.
void saturate(std::vector<float>& s, double k);

// Short fade-in from silence over n samples (avoids a step at the start).
void soften_start(std::vector<float>& s, int n);
// Fades the last n samples to silence and makes the very last sample 0.
void soften_end(std::vector<float>& s, int n);

}  // namespace music
