// The loudness blocks and the spectrogram of the run report.
#include "host/recorder/sound_figures.h"

#include <algorithm>
#include <cmath>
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
    shelf_[0] = shelf_[1] = s;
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
    high_pass_[0] = high_pass_[1] = h;
  }
}

void Loudness::add(const std::int16_t* lr, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      double x = lr[2 * i + static_cast<std::size_t>(ch)] / 32768.0;
      double y = high_pass_[ch].run(shelf_[ch].run(x));
      sum_ += y * y;
    }
    if (++in_block_ < block_frames_) continue;
    double mean = sum_ / static_cast<double>(block_frames_);
    blocks_.push_back(mean > 1e-12 ? static_cast<float>(-0.691 + 10 * std::log10(mean)) : kSilence);
    sum_ = 0;
    in_block_ = 0;
  }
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
  samples_.reserve(n);
  re_.resize(m);
  im_.resize(m);
  power_.resize(m + 1);
}

void Spectrogram::add(const std::int16_t* lr, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    samples_.push_back((static_cast<float>(lr[2 * i]) + static_cast<float>(lr[2 * i + 1])) /
                       65536.0f);
    if (samples_.size() == static_cast<std::size_t>(kWindow)) {
      transform();
      // The next window starts kHop frames on.
      samples_.erase(samples_.begin(), samples_.begin() + kHop);
    }
  }
}

void Spectrogram::transform() {
  constexpr std::size_t n = kWindow, m = kWindow / 2;
  for (std::size_t j = 0; j < m; ++j) {
    const auto at = static_cast<std::size_t>(reversed_[j]);
    re_[at] = samples_[2 * j] * window_[2 * j];
    im_[at] = samples_[2 * j + 1] * window_[2 * j + 1];
  }
  // The half-size FFT, radix 2 in place; its twiddles are every other one
  // of the full size's.
  for (std::size_t size = 2; size <= m; size *= 2) {
    const std::size_t half = size / 2, step = 2 * (m / size);
    for (std::size_t start = 0; start < m; start += size)
      for (std::size_t k = 0; k < half; ++k) {
        const float c = cos_[k * step], s = sin_[k * step];
        const std::size_t a = start + k, b = a + half;
        const float tr = re_[b] * c - im_[b] * s, ti = re_[b] * s + im_[b] * c;
        re_[b] = re_[a] - tr;
        im_[b] = im_[a] - ti;
        re_[a] += tr;
        im_[a] += ti;
      }
  }
  // The full spectrum's bins 0..n/2: X[k] = E[k] + W^k O[k], with E and O
  // the spectra of the even and the odd samples, taken apart from Z[k] and
  // the conjugate of Z[m - k].
  for (std::size_t k = 0; k <= m; ++k) {
    const std::size_t p = k % m, q = (m - k) % m;
    const float er = (re_[p] + re_[q]) / 2, ei = (im_[p] - im_[q]) / 2;
    const float orr = (im_[p] + im_[q]) / 2, oi = -(re_[p] - re_[q]) / 2;
    const float c = k < m ? cos_[k] : -1.0f, s = k < m ? sin_[k] : 0.0f;
    const float xr = er + c * orr - s * oi, xi = ei + c * oi + s * orr;
    power_[k] = xr * xr + xi * xi;
  }
  // A full-scale sine's bin has magnitude n/4 through the Hann window.
  constexpr float kFullScale = (n / 4.0f) * (n / 4.0f);
  for (int b = 0; b < kBands; ++b) {
    float loudest = 0;
    const auto bi = static_cast<std::size_t>(b);
    for (int k = band_first_[bi]; k < band_end_[bi]; ++k)
      loudest = std::max(loudest, power_[static_cast<std::size_t>(k)]);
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
