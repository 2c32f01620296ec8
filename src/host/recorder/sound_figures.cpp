// The loudness blocks and the spectrogram of the run report.
#include "host/recorder/sound_figures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace host {

// ---------------------------------------------------------------- loudness

Loudness::Loudness(int rate_hz)
    : block_frames_(static_cast<std::size_t>(std::lround(kBlockSeconds * rate_hz))) {
  // The K-weighting's two stages as the bilinear transforms of their
  // analogue filters (corner, Q, the shelf's gains), so that any rate gets
  // the same curve; at 48 kHz these are the meters' published coefficients.
  const double rate = rate_hz;
  {
    const double k = std::tan(std::numbers::pi * 1681.9744509555319 / rate);
    const double q = 0.7071752369554193;
    const double high = std::pow(10.0, 3.99984385397 / 20),
                 band = std::pow(high, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    Biquad s;
    s.b0 = (high + band * k / q + k * k) / a0;
    s.b1 = 2 * (k * k - high) / a0;
    s.b2 = (high - band * k / q + k * k) / a0;
    s.a1 = 2 * (k * k - 1) / a0;
    s.a2 = (1 - k / q + k * k) / a0;
    shelf_ = s;
  }
  {
    const double k = std::tan(std::numbers::pi * 38.13547087613982 / rate);
    const double q = 0.5003270373253953;
    const double a0 = 1 + k / q + k * k;
    Biquad h;
    h.b0 = 1;
    h.b1 = -2;
    h.b2 = 1;
    h.a1 = 2 * (k * k - 1) / a0;
    h.a2 = (1 - k / q + k * k) / a0;
    high_pass_ = h;
  }
}

namespace {

// Both channels at once: left, right.
using Pair = double __attribute__((vector_size(16)));

// A stage of the filter on both channels, its state in z1 and z2.
struct PairStage {
  Pair b0, b1, b2, a1, a2;
  Pair z1, z2;
  Pair run(Pair x) {
    const Pair y = b0 * x + z1;
    z1 = (b1 * x + z2) - a1 * y;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

}  // namespace

void Loudness::add(const std::int16_t* lr, std::size_t frames) {
  // The filters run on both channels side by side, their state in
  // registers for the length of a call.
  auto stage = [this](const Biquad& c, int i) {
    return PairStage{{c.b0, c.b0},
                     {c.b1, c.b1},
                     {c.b2, c.b2},
                     {c.a1, c.a1},
                     {c.a2, c.a2},
                     {state_[i][0][0], state_[i][0][1]},
                     {state_[i][1][0], state_[i][1][1]}};
  };
  PairStage shelf = stage(shelf_, 0), high_pass = stage(high_pass_, 1);
  Pair sum = {sum_[0], sum_[1]};
  const Pair scale = {1 / 32768.0, 1 / 32768.0};
  while (frames > 0) {
    const std::size_t n = std::min(frames, block_frames_ - in_block_);
    for (std::size_t i = 0; i < n; ++i) {
      const Pair x =
          Pair{static_cast<double>(lr[2 * i]), static_cast<double>(lr[2 * i + 1])} * scale;
      const Pair y = high_pass.run(shelf.run(x));
      sum += y * y;
    }
    lr += 2 * n;
    frames -= n;
    in_block_ += n;
    if (in_block_ < block_frames_) break;
    const double mean = (sum[0] + sum[1]) / static_cast<double>(block_frames_);
    blocks_.push_back(mean > 1e-12 ? static_cast<float>(-0.691 + 10 * std::log10(mean)) : kSilence);
    sum = Pair{0, 0};
    in_block_ = 0;
  }
  const PairStage* stages[] = {&shelf, &high_pass};
  for (int i = 0; i < 2; ++i)
    for (int ch = 0; ch < 2; ++ch) {
      state_[i][0][ch] = stages[i]->z1[ch];
      state_[i][1][ch] = stages[i]->z2[ch];
    }
  sum_[0] = sum[0];
  sum_[1] = sum[1];
}

// ---------------------------------------------------------------- spectrogram

double Spectrogram::band_low_hz(int b) {
  return kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(b) / kBands);
}

Spectrogram::Spectrogram(int rate_hz) : rate_hz_(rate_hz) {
  constexpr int n = kWindow, m = kWindow / 2;
  window_.resize(n);
  for (int i = 0; i < n; ++i)
    window_[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
  for (int k = 0; k < m; ++k) {
    cos_.push_back(static_cast<float>(std::cos(2 * std::numbers::pi * k / n)));
    sin_.push_back(static_cast<float>(-std::sin(2 * std::numbers::pi * k / n)));
  }
  for (int size = 2; size <= m; size *= 2)
    for (int k = 0; k < size / 2; ++k) {
      stage_cos_.push_back(cos_[static_cast<std::size_t>(k * (n / size))]);
      stage_sin_.push_back(sin_[static_cast<std::size_t>(k * (n / size))]);
    }
  int bits = 0;
  while ((1 << bits) < m) ++bits;
  for (int i = 0; i < m; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_.push_back(r);
  }
  // Each band takes the bins whose centres lie in it; a band narrower than
  // a bin (low down) takes the bin nearest its middle.
  const double bin_hz = static_cast<double>(rate_hz) / n;
  for (int b = 0; b < kBands; ++b) {
    double lo = band_low_hz(b), hi = band_low_hz(b + 1);
    int first = static_cast<int>(std::ceil(lo / bin_hz));
    int end = static_cast<int>(std::ceil(hi / bin_hz));
    if (end <= first) {
      first = static_cast<int>(std::lround(std::sqrt(lo * hi) / bin_hz));
      end = first + 1;
    }
    band_first_.push_back(std::clamp(first, 0, m));
    band_end_.push_back(std::clamp(end, band_first_.back() + 1, m + 1));
  }
  samples_.resize(n);
  re_.resize(m);
  im_.resize(m);
  power_.resize(m + 1);
}

void Spectrogram::add(const std::int16_t* lr, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, static_cast<std::size_t>(kWindow) - filled_);
    float* const out = samples_.data() + filled_;
    for (std::size_t i = 0; i < n; ++i)
      out[i] = (static_cast<float>(lr[2 * i]) + static_cast<float>(lr[2 * i + 1])) / 65536.0f;
    lr += 2 * n;
    frames -= n;
    filled_ += n;
    if (filled_ < static_cast<std::size_t>(kWindow)) break;
    transform();
    // The next window starts kHop frames on.
    std::copy(samples_.begin() + kHop, samples_.end(), samples_.begin());
    filled_ -= kHop;
  }
}

namespace {

using Four = float __attribute__((vector_size(16)));
Four load(const float* p) {
  Four v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(float* p, Four v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

void Spectrogram::transform() {
  constexpr std::size_t n = kWindow, m = kWindow / 2;
  for (std::size_t j = 0; j < m; ++j) {
    const auto at = static_cast<std::size_t>(reversed_[j]);
    re_[at] = samples_[2 * j] * window_[2 * j];
    im_[at] = samples_[2 * j + 1] * window_[2 * j + 1];
  }
  // The half-size FFT, radix 2 in place; its twiddles are every other one
  // of the full size's.
  float* const re = re_.data();
  float* const im = im_.data();
  for (std::size_t size = 2; size <= m; size *= 2) {
    const std::size_t half = size / 2;
    const float* const cos = stage_cos_.data() + half - 1;
    const float* const sin = stage_sin_.data() + half - 1;
    for (std::size_t start = 0; start < m; start += size) {
      float* const ra = re + start;
      float* const ia = im + start;
      float* const rb = ra + half;
      float* const ib = ia + half;
      std::size_t k = 0;
      // Four butterflies at a time where the stage has them, each as the
      // one at a time below computes it.
      for (; k + 4 <= half; k += 4) {
        const Four c = load(cos + k), s = load(sin + k), xb = load(rb + k), yb = load(ib + k);
        const Four xa = load(ra + k), ya = load(ia + k);
        const Four tr = xb * c - yb * s, ti = xb * s + yb * c;
        store(rb + k, xa - tr);
        store(ib + k, ya - ti);
        store(ra + k, xa + tr);
        store(ia + k, ya + ti);
      }
      for (; k < half; ++k) {
        const float tr = rb[k] * cos[k] - ib[k] * sin[k], ti = rb[k] * sin[k] + ib[k] * cos[k];
        rb[k] = ra[k] - tr;
        ib[k] = ia[k] - ti;
        ra[k] += tr;
        ia[k] += ti;
      }
    }
  }
  // The full spectrum's bins 0..n/2: X[k] = E[k] + W^k O[k], with E and O
  // the spectra of the even and the odd samples, taken apart from Z[k] and
  // the conjugate of Z[m - k].
  auto bin = [&](auto rp, auto ip, auto rq, auto iq, auto c, auto s) {
    const auto er = (rp + rq) / 2, ei = (ip - iq) / 2;
    const auto orr = (ip + iq) / 2, oi = -(rp - rq) / 2;
    const auto xr = er + c * orr - s * oi, xi = ei + c * oi + s * orr;
    return xr * xr + xi * xi;
  };
  power_[0] = bin(re[0], im[0], re[0], im[0], cos_[0], sin_[0]);
  power_[m] = bin(re[0], im[0], re[0], im[0], -1.0f, 0.0f);
  // Four bins at a time, Z[m - k] read backwards.
  auto reversed = [](Four v) { return Four{v[3], v[2], v[1], v[0]}; };
  std::size_t k = 1;
  for (; k + 4 <= m; k += 4)
    store(&power_[k], bin(load(re + k), load(im + k), reversed(load(re + m - k - 3)),
                          reversed(load(im + m - k - 3)), load(&cos_[k]), load(&sin_[k])));
  for (; k < m; ++k) power_[k] = bin(re[k], im[k], re[m - k], im[m - k], cos_[k], sin_[k]);
  // A full-scale sine's bin has magnitude n/4 through the Hann window.
  constexpr float kFullScale = (n / 4.0f) * (n / 4.0f);
  for (int b = 0; b < kBands; ++b) {
    float loudest = 0;
    const auto bi = static_cast<std::size_t>(b);
    for (int i = band_first_[bi]; i < band_end_[bi]; ++i)
      loudest = std::max(loudest, power_[static_cast<std::size_t>(i)]);
    levels_.push_back(loudest > 0 ? 10 * std::log10(loudest / kFullScale) : -200.0f);
  }
}

void Spectrogram::colour(float db, std::uint8_t* rgb) {
  // Black through blue, purple, red and orange to pale yellow.
  static constexpr float kStops[][3] = {{0, 0, 0},     {20, 12, 80},   {110, 20, 130},
                                        {200, 50, 80}, {245, 130, 30}, {252, 230, 150}};
  constexpr int kLast = static_cast<int>(std::size(kStops)) - 1;
  float v = std::clamp((db - kFloorDb) / (kTopDb - kFloorDb), 0.0f, 1.0f) * kLast;
  int i = std::min(static_cast<int>(v), kLast - 1);
  float f = v - static_cast<float>(i);
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<std::uint8_t>(
        std::lround(kStops[i][c] + (kStops[i + 1][c] - kStops[i][c]) * f));
}

std::vector<std::uint8_t> Spectrogram::draw(int width, double seconds, double start) const {
  const auto w = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> rgb(3 * w * kBands);
  const double columns_a_second = static_cast<double>(rate_hz_) / kHop;
  std::vector<float> power(kBands);
  for (int x = 0; x < width; ++x) {
    // The columns whose start lies under the pixel; at least the one nearest.
    double from = (x * seconds / width - start) * columns_a_second;
    double to = ((x + 1) * seconds / width - start) * columns_a_second;
    if (to <= 0) continue;
    from = std::max(from, 0.0);
    auto first = static_cast<std::size_t>(std::ceil(from));
    auto end = static_cast<std::size_t>(std::ceil(to));
    if (end <= first) end = first + 1;
    if (first >= columns()) continue;
    end = std::min(end, columns());
    std::fill(power.begin(), power.end(), 0.0f);
    for (std::size_t c = first; c < end; ++c)
      for (int b = 0; b < kBands; ++b)
        power[static_cast<std::size_t>(b)] += std::pow(10.0f, column(c)[b] / 10);
    for (int b = 0; b < kBands; ++b) {
      float db =
          10 *
          std::log10(power[static_cast<std::size_t>(b)] / static_cast<float>(end - first) + 1e-30f);
      colour(
          db,
          &rgb[3 * (static_cast<std::size_t>(kBands - 1 - b) * w + static_cast<std::size_t>(x))]);
    }
  }
  return rgb;
}

// ---------------------------------------------------------------- on a thread

SoundAnalysis::SoundAnalysis(int rate_hz)
    : loudness_(rate_hz), spectrogram_(rate_hz), thread_([this] { run(); }) {
  block_.reserve(2 * kBlockFrames);
}

SoundAnalysis::~SoundAnalysis() {
  finish();
}

void SoundAnalysis::add(const std::int16_t* lr, std::size_t frames) {
  block_.insert(block_.end(), lr, lr + 2 * frames);
  if (block_.size() >= 2 * kBlockFrames) hand_over();
}

void SoundAnalysis::hand_over() {
  if (block_.empty()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  queue_.push_back(std::move(block_));
  block_ = {};
  if (!spare_.empty()) {
    block_ = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
  lock.unlock();
  block_.clear();
  block_.reserve(2 * kBlockFrames);
}

void SoundAnalysis::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || finishing_; });
    if (queue_.empty()) return;
    std::vector<std::int16_t> block = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    lock.unlock();
    loudness_.add(block.data(), block.size() / 2);
    spectrogram_.add(block.data(), block.size() / 2);
    lock.lock();
    spare_.push_back(std::move(block));
  }
}

void SoundAnalysis::finish() {
  if (!thread_.joinable()) return;
  hand_over();
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

}  // namespace host
