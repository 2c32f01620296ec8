// The loudness blocks and the spectrogram of the run report.
#include "host/recorder/sound_figures.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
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

// The widest the processor has: AVX-512 and AVX count only with FMA, which
// their loudness paths use too.
FigureLanes processor_lanes() {
  if (!__builtin_cpu_supports("fma")) return FigureLanes::plain;
  if (__builtin_cpu_supports("avx512f")) return FigureLanes::avx512;
  return __builtin_cpu_supports("avx") ? FigureLanes::avx : FigureLanes::fma;
}

std::atomic<FigureLanes> g_lanes{processor_lanes()};

FigureLanes figure_lanes() {
  return g_lanes.load(std::memory_order_relaxed);
}

// Both channels at once: left, right.
using Pair = double __attribute__((vector_size(16)));

// A stage of the filter on both channels, its last inputs and outputs.
struct PairStage {
  Pair b0, b1, b2, a1, a2;
  Pair x1, x2, y1, y2;
  Pair run(Pair x) {
    // All but the last product come from earlier samples, so that a sample
    // waits on the one before for a multiply and a subtraction only.
    const Pair early = (b0 * x + b1 * x1) + (b2 * x2 - a2 * y2);
    const Pair y = early - a1 * y1;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Both stages over `n` frames, adding the squares of the weighted samples
// to `sum`.
void weigh_sse2(PairStage& shelf, PairStage& high_pass, const std::int16_t* lr, std::size_t n,
                Pair& sum) {
  const Pair scale = {1 / 32768.0, 1 / 32768.0};
  for (std::size_t i = 0; i < n; ++i) {
    const Pair x = Pair{static_cast<double>(lr[2 * i]), static_cast<double>(lr[2 * i + 1])} * scale;
    const Pair y = high_pass.run(shelf.run(x));
    sum += y * y;
  }
}

// A stage as PairStage runs it, with fused multiply-adds.
struct FmaStage {
  __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};
__attribute__((target("fma"), always_inline)) inline __m128d run_fma(FmaStage& g, __m128d x) {
  const __m128d early = _mm_add_pd(_mm_fmadd_pd(g.b0, x, _mm_mul_pd(g.b1, g.x1)),
                                   _mm_fnmadd_pd(g.a2, g.y2, _mm_mul_pd(g.b2, g.x2)));
  const __m128d y = _mm_fnmadd_pd(g.a1, g.y1, early);
  g.x2 = g.x1;
  g.x1 = x;
  g.y2 = g.y1;
  g.y1 = y;
  return y;
}

// weigh_sse2() with fused multiply-adds, where the processor has them: a sample
// waits on the one before for one of them only.
__attribute__((target("fma"))) void weigh_fma(PairStage& shelf, PairStage& high_pass,
                                              const std::int16_t* lr, std::size_t n, Pair& sum) {
  using Stage = FmaStage;
  auto load = [](const PairStage& p) {
    return Stage{(__m128d)p.b0, (__m128d)p.b1, (__m128d)p.b2, (__m128d)p.a1, (__m128d)p.a2,
                 (__m128d)p.x1, (__m128d)p.x2, (__m128d)p.y1, (__m128d)p.y2};
  };
  Stage a = load(shelf), b = load(high_pass);
  __m128d total = (__m128d)sum;
  const __m128d scale = _mm_set1_pd(1 / 32768.0);
  for (std::size_t i = 0; i < n; ++i) {
    const __m128d x = _mm_mul_pd(
        _mm_setr_pd(static_cast<double>(lr[2 * i]), static_cast<double>(lr[2 * i + 1])), scale);
    const __m128d y = run_fma(b, run_fma(a, x));
    total = _mm_fmadd_pd(y, y, total);
  }
  auto save = [](const Stage& g, PairStage& p) {
    p.x1 = (Pair)g.x1;
    p.x2 = (Pair)g.x2;
    p.y1 = (Pair)g.y1;
    p.y2 = (Pair)g.y2;
  };
  save(a, shelf);
  save(b, high_pass);
  sum = (Pair)total;
}

// The same stage on four lanes: both channels of two stretches of the sound.
struct FmaStage4 {
  __m256d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};
__attribute__((target("avx,fma"), always_inline)) inline __m256d run_fma4(FmaStage4& g, __m256d x) {
  const __m256d early = _mm256_add_pd(_mm256_fmadd_pd(g.b0, x, _mm256_mul_pd(g.b1, g.x1)),
                                      _mm256_fnmadd_pd(g.a2, g.y2, _mm256_mul_pd(g.b2, g.x2)));
  const __m256d y = _mm256_fnmadd_pd(g.a1, g.y1, early);
  g.x2 = g.x1;
  g.x1 = x;
  g.y2 = g.y1;
  g.y1 = y;
  return y;
}

// A stage's coefficients on all four lanes, its state on the first two.
__attribute__((target("avx,fma"), always_inline)) inline FmaStage4 four_lanes(const PairStage& p) {
  const PairStage* q = &p;
  auto spread = [](double u, double v) { return std::array<double, 4>{u, v, u, v}; };
  FmaStage4 g;
  __m256d* const to[] = {&g.b0, &g.b1, &g.b2, &g.a1, &g.a2, &g.x1, &g.x2, &g.y1, &g.y2};
  const Pair from[] = {q->b0, q->b1, q->b2, q->a1, q->a2, q->x1, q->x2, q->y1, q->y2};
  for (int k = 0; k < 9; ++k) {
    std::array<double, 4> v = spread(from[k][0], from[k][1]);
    if (k >= 5) v[2] = v[3] = 0;  // the second stretch starts from rest
    *to[k] = _mm256_loadu_pd(v.data());
  }
  return g;
}

// The state on lanes 2 and 3 back into a two-lane stage.
__attribute__((target("avx,fma"), always_inline)) inline void lanes_2_and_3(const FmaStage4& g,
                                                                            PairStage& p) {
  alignas(32) double v[4][4];
  _mm256_store_pd(v[0], g.x1);
  _mm256_store_pd(v[1], g.x2);
  _mm256_store_pd(v[2], g.y1);
  _mm256_store_pd(v[3], g.y2);
  p.x1 = Pair{v[0][2], v[0][3]};
  p.x2 = Pair{v[1][2], v[1][3]};
  p.y1 = Pair{v[2][2], v[2][3]};
  p.y2 = Pair{v[3][2], v[3][3]};
}

// Two blocks of `block` frames at once, the first on lanes 0 and 1 from the
// filters' state, the second on lanes 2 and 3 from rest, started `settle`
// frames before it. The filters forget where they started: by then what
// they started from has died away below a millionth (the high pass's poles
// lie at 0.9946), far below what the figures show. The second block's last
// `settle` frames, which the first has no match for, go on two lanes. Adds
// each block's squares to `first` and `second`; the state after the second
// block is left in the stages.
__attribute__((target("avx,fma"))) void weigh_two_blocks(PairStage& shelf, PairStage& high_pass,
                                                         const std::int16_t* lr, std::size_t block,
                                                         std::size_t settle, Pair& first,
                                                         Pair& second) {
  FmaStage4 a = four_lanes(shelf), b = four_lanes(high_pass);
  const __m256d scale = _mm256_set1_pd(1 / 32768.0);
  const std::int16_t* later = lr + 2 * (block - settle);
  __m256d settling = _mm256_setzero_pd(), both = _mm256_setzero_pd();
  for (std::size_t i = 0; i < block; ++i) {
    // The two frames' four samples, widened to 32 bits and then to doubles.
    std::int32_t now, then;
    std::memcpy(&now, lr + 2 * i, 4);
    std::memcpy(&then, later + 2 * i, 4);
    const __m256d x = _mm256_mul_pd(
        _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_setr_epi32(now, then, 0, 0))), scale);
    const __m256d y = run_fma4(b, run_fma4(a, x));
    if (i < settle)
      settling = _mm256_fmadd_pd(y, y, settling);
    else
      both = _mm256_fmadd_pd(y, y, both);
  }
  alignas(32) double sums[2][4];
  _mm256_store_pd(sums[0], settling);
  _mm256_store_pd(sums[1], both);
  first += Pair{sums[0][0] + sums[1][0], sums[0][1] + sums[1][1]};
  second += Pair{sums[1][2], sums[1][3]};
  lanes_2_and_3(a, shelf);
  lanes_2_and_3(b, high_pass);
  weigh_fma(shelf, high_pass, lr + 2 * (2 * block - settle), settle, second);
}

// The same stage on eight lanes: both channels of four stretches.
struct FmaStage8 {
  __m512d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline __m512d run_fma8(FmaStage8& g,
                                                                                   __m512d x) {
  const __m512d early = _mm512_add_pd(_mm512_fmadd_pd(g.b0, x, _mm512_mul_pd(g.b1, g.x1)),
                                      _mm512_fnmadd_pd(g.a2, g.y2, _mm512_mul_pd(g.b2, g.x2)));
  const __m512d y = _mm512_fnmadd_pd(g.a1, g.y1, early);
  g.x2 = g.x1;
  g.x1 = x;
  g.y2 = g.y1;
  g.y1 = y;
  return y;
}

// A stage's coefficients on all eight lanes, its state on the first two.
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline FmaStage8 eight_lanes(
    const PairStage& p) {
  FmaStage8 g;
  __m512d* const to[] = {&g.b0, &g.b1, &g.b2, &g.a1, &g.a2, &g.x1, &g.x2, &g.y1, &g.y2};
  const Pair from[] = {p.b0, p.b1, p.b2, p.a1, p.a2, p.x1, p.x2, p.y1, p.y2};
  for (int k = 0; k < 9; ++k) {
    alignas(64) double v[8];
    for (int lane = 0; lane < 8; lane += 2) {
      // The later stretches start from rest.
      const bool rest = k >= 5 && lane > 0;
      v[lane] = rest ? 0 : from[k][0];
      v[lane + 1] = rest ? 0 : from[k][1];
    }
    *to[k] = _mm512_load_pd(v);
  }
  return g;
}

// The state on lanes 6 and 7 (the fourth stretch) back into a two-lane stage.
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline void lanes_6_and_7(
    const FmaStage8& g, PairStage& p) {
  alignas(64) double v[4][8];
  _mm512_store_pd(v[0], g.x1);
  _mm512_store_pd(v[1], g.x2);
  _mm512_store_pd(v[2], g.y1);
  _mm512_store_pd(v[3], g.y2);
  p.x1 = Pair{v[0][6], v[0][7]};
  p.x2 = Pair{v[1][6], v[1][7]};
  p.y1 = Pair{v[2][6], v[2][7]};
  p.y2 = Pair{v[3][6], v[3][7]};
}

// Four blocks at once, as weigh_two_blocks two: the first from the filters'
// state, each other from rest `settle` frames before it; then the last
// `settle` frames of the other three. Adds each block's squares to sums[0..3]
// and leaves the state after the fourth in the stages.
__attribute__((target("avx512f,avx2,fma"))) void weigh_four_blocks(PairStage& shelf,
                                                                   PairStage& high_pass,
                                                                   const std::int16_t* lr,
                                                                   std::size_t block,
                                                                   std::size_t settle, Pair* sums) {
  FmaStage8 a = eight_lanes(shelf), b = eight_lanes(high_pass);
  const __m512d scale = _mm512_set1_pd(1 / 32768.0);
  // Where each stretch's frame i lies: the first block's own, the others'
  // `settle` frames before their block.
  const std::int16_t* from[4] = {lr, lr + 2 * (block - settle), lr + 2 * (2 * block - settle),
                                 lr + 2 * (3 * block - settle)};
  __m512d sum[3] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
  // The settling frames, the rest of the blocks, then the three's last frames.
  const std::size_t ends[3] = {settle, block, block + settle};
  for (std::size_t part = 0, i = 0; part < 3; ++part) {
    __m512d total = sum[part];
    for (; i < ends[part]; ++i) {
      std::int32_t f0, f1, f2, f3;
      std::memcpy(&f0, from[0] + 2 * i, 4);
      std::memcpy(&f1, from[1] + 2 * i, 4);
      std::memcpy(&f2, from[2] + 2 * i, 4);
      std::memcpy(&f3, from[3] + 2 * i, 4);
      const __m512d x = _mm512_mul_pd(
          _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepi16_epi32(_mm_setr_epi32(f0, f1, f2, f3))),
          scale);
      const __m512d y = run_fma8(b, run_fma8(a, x));
      total = _mm512_fmadd_pd(y, y, total);
    }
    sum[part] = total;
  }
  const __m512d settling = sum[0], all = sum[1], tail = sum[2];
  alignas(64) double s[3][8];
  _mm512_store_pd(s[0], settling);
  _mm512_store_pd(s[1], all);
  _mm512_store_pd(s[2], tail);
  sums[0] += Pair{s[0][0] + s[1][0], s[0][1] + s[1][1]};
  for (int j = 1; j < 4; ++j)
    sums[j] += Pair{s[1][2 * j] + s[2][2 * j], s[1][2 * j + 1] + s[2][2 * j + 1]};
  lanes_6_and_7(a, shelf);
  lanes_6_and_7(b, high_pass);
}

// How many blocks go at once: four on eight lanes, two on four, else one.
std::size_t blocks_at_once() {
  const FigureLanes lanes = figure_lanes();
  return lanes == FigureLanes::avx512 ? 4 : lanes == FigureLanes::avx ? 2 : 1;
}

}  // namespace

void limit_figure_lanes(FigureLanes widest) {
  g_lanes.store(std::min(widest, processor_lanes()), std::memory_order_relaxed);
}

void Loudness::add(const std::int16_t* lr, std::size_t frames) {
  // What is held is made up to a group of blocks first; then whole groups
  // are weighed where they lie, and only the rest is held.
  const std::size_t group = blocks_at_once() * block_frames_;
  if (!pending_.empty()) {
    const std::size_t n = std::min(frames, group - pending_.size() / 2);
    pending_.insert(pending_.end(), lr, lr + 2 * n);
    lr += 2 * n;
    frames -= n;
    if (pending_.size() / 2 < group) return;
    weigh(pending_.data(), group, kGroups);
    pending_.clear();
  }
  const std::size_t done = weigh(lr, frames, kGroups);
  pending_.assign(lr + 2 * done, lr + 2 * frames);
}

void Loudness::finish() {
  const std::size_t done = weigh(pending_.data(), pending_.size() / 2, kOneByOne);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * done));
}

std::size_t Loudness::weigh(const std::int16_t* lr, std::size_t frames, bool groups) {
  const bool fma = figure_lanes() != FigureLanes::plain;
  const std::size_t at_once = blocks_at_once();
  // The filters run on both channels side by side, their state in
  // registers for the length of a call.
  auto stage = [this](const Biquad& c, int i) {
    auto pair = [&](int k) { return Pair{state_[i][k][0], state_[i][k][1]}; };
    return PairStage{{c.b0, c.b0}, {c.b1, c.b1}, {c.b2, c.b2}, {c.a1, c.a1}, {c.a2, c.a2},
                     pair(0),      pair(1),      pair(2),      pair(3)};
  };
  PairStage shelf = stage(shelf_, 0), high_pass = stage(high_pass_, 1);
  auto level = [this](Pair sum) {
    const double mean = (sum[0] + sum[1]) / static_cast<double>(block_frames_);
    return mean > 1e-12 ? static_cast<float>(-0.691 + 10 * std::log10(mean)) : kSilence;
  };
  const std::size_t b = block_frames_;
  std::size_t done = 0;
  if (groups == kGroups && at_once > 1 && b > 2 * kSettleFrames) {
    for (; frames - done >= at_once * b; done += at_once * b) {
      Pair sums[4] = {};
      if (at_once == 4)
        weigh_four_blocks(shelf, high_pass, lr + 2 * done, b, kSettleFrames, sums);
      else
        weigh_two_blocks(shelf, high_pass, lr + 2 * done, b, kSettleFrames, sums[0], sums[1]);
      for (std::size_t k = 0; k < at_once; ++k) blocks_.push_back(level(sums[k]));
    }
  }
  // One block at a time, where the processor has no more lanes, or the
  // last whole blocks (finish).
  if (groups == kOneByOne || at_once == 1) {
    for (; frames - done >= b; done += b) {
      Pair sum = {0, 0};
      if (fma)
        weigh_fma(shelf, high_pass, lr + 2 * done, b, sum);
      else
        weigh_sse2(shelf, high_pass, lr + 2 * done, b, sum);
      blocks_.push_back(level(sum));
    }
  }
  const PairStage* stages[] = {&shelf, &high_pass};
  for (int i = 0; i < 2; ++i)
    for (int ch = 0; ch < 2; ++ch) {
      const PairStage& st = *stages[i];
      state_[i][0][ch] = st.x1[ch];
      state_[i][1][ch] = st.x2[ch];
      state_[i][2][ch] = st.y1[ch];
      state_[i][3][ch] = st.y2[ch];
    }
  return done;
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
    const float* const w = window_.data() + filled_;
    // Four frames at a time: left + right as 32-bit sums (exact), scaled to
    // floats, through the window (windows do not overlap: each sample is
    // in one).
    static_assert(kHop == kWindow);
    std::size_t i = 0;
    const __m128i ones = _mm_set1_epi16(1);
    const __m128 scale = _mm_set1_ps(1 / 65536.0f);
    for (; i + 4 <= n; i += 4) {
      const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lr + 2 * i));
      const __m128 mono = _mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(pairs, ones)), scale);
      _mm_storeu_ps(out + i, _mm_mul_ps(mono, _mm_loadu_ps(w + i)));
    }
    for (; i < n; ++i)
      out[i] =
          (static_cast<float>(lr[2 * i]) + static_cast<float>(lr[2 * i + 1])) / 65536.0f * w[i];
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

// The FFT's stages from size 8 on, radix 2 in place, four butterflies at a
// time: the twiddles of the stage of `size` start at `cos` + size / 2 - 1.
void later_stages(float* re, float* im, const float* stage_cos, const float* stage_sin,
                  std::size_t m) {
  for (std::size_t size = 8; size <= m; size *= 2) {
    const std::size_t half = size / 2;
    const float* const cos = stage_cos + half - 1;
    const float* const sin = stage_sin + half - 1;
    for (std::size_t start = 0; start < m; start += size) {
      float* const ra = re + start;
      float* const ia = im + start;
      float* const rb = ra + half;
      float* const ib = ia + half;
      for (std::size_t k = 0; k < half; k += 4) {
        const Four c = load(cos + k), s = load(sin + k), xb = load(rb + k), yb = load(ib + k);
        const Four xa = load(ra + k), ya = load(ia + k);
        const Four tr = xb * c - yb * s, ti = xb * s + yb * c;
        store(rb + k, xa - tr);
        store(ib + k, ya - ti);
        store(ra + k, xa + tr);
        store(ia + k, ya + ti);
      }
    }
  }
}

// The same, eight butterflies at a time where a stage has them, each as
// later_stages computes it.
using Eight = float __attribute__((vector_size(32)));
__attribute__((target("avx"))) void later_stages_avx(float* re, float* im, const float* stage_cos,
                                                     const float* stage_sin, std::size_t m) {
  for (std::size_t size = 8; size <= m; size *= 2) {
    const std::size_t half = size / 2;
    const float* const cos = stage_cos + half - 1;
    const float* const sin = stage_sin + half - 1;
    for (std::size_t start = 0; start < m; start += size) {
      float* const ra = re + start;
      float* const ia = im + start;
      float* const rb = ra + half;
      float* const ib = ia + half;
      if (half == 4) {
        Four c, s, xa, ya, xb, yb;
        __builtin_memcpy(&c, cos, 16);
        __builtin_memcpy(&s, sin, 16);
        __builtin_memcpy(&xa, ra, 16);
        __builtin_memcpy(&ya, ia, 16);
        __builtin_memcpy(&xb, rb, 16);
        __builtin_memcpy(&yb, ib, 16);
        const Four tr = xb * c - yb * s, ti = xb * s + yb * c;
        const Four out[4] = {xa - tr, ya - ti, xa + tr, ya + ti};
        __builtin_memcpy(rb, &out[0], 16);
        __builtin_memcpy(ib, &out[1], 16);
        __builtin_memcpy(ra, &out[2], 16);
        __builtin_memcpy(ia, &out[3], 16);
        continue;
      }
      for (std::size_t k = 0; k < half; k += 8) {
        Eight c, s, xa, ya, xb, yb;
        __builtin_memcpy(&c, cos + k, 32);
        __builtin_memcpy(&s, sin + k, 32);
        __builtin_memcpy(&xa, ra + k, 32);
        __builtin_memcpy(&ya, ia + k, 32);
        __builtin_memcpy(&xb, rb + k, 32);
        __builtin_memcpy(&yb, ib + k, 32);
        const Eight tr = xb * c - yb * s, ti = xb * s + yb * c;
        const Eight out[4] = {xa - tr, ya - ti, xa + tr, ya + ti};
        __builtin_memcpy(rb + k, &out[0], 32);
        __builtin_memcpy(ib + k, &out[1], 32);
        __builtin_memcpy(ra + k, &out[2], 32);
        __builtin_memcpy(ia + k, &out[3], 32);
      }
    }
  }
}

}  // namespace

void Spectrogram::transform() {
  constexpr std::size_t n = kWindow, m = kWindow / 2;
  float* const re = re_.data();
  float* const im = im_.data();
  // The windowed samples in the half-size FFT's bit-reversed order, four at
  // a time, and its first two stages on each four at once: those of size 2
  // (twiddle 1) and 4 (twiddles 1 and -i), which need no products.
  const float* const x = samples_.data();
  const int* const order = reversed_.data();
  for (std::size_t g = 0; g < m; g += 4) {
    // Each sample pair (even and odd, already windowed) in one load.
    auto two = [x, order](std::size_t t) {
      return _mm_load_sd(reinterpret_cast<const double*>(x + 2 * order[t]));
    };
    const __m128 ab = _mm_castpd_ps(_mm_unpacklo_pd(two(g), two(g + 1)));
    const __m128 cd = _mm_castpd_ps(_mm_unpacklo_pd(two(g + 2), two(g + 3)));
    Four r = reinterpret_cast<Four>(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
    Four i = reinterpret_cast<Four>(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
    const Four plus_minus = {1, -1, 1, -1}, twice = {1, 1, -1, -1};
    // Size 2: (z0 + z1, z0 - z1, z2 + z3, z2 - z3).
    r = __builtin_shufflevector(r, r, 0, 0, 2, 2) +
        __builtin_shufflevector(r, r, 1, 1, 3, 3) * plus_minus;
    i = __builtin_shufflevector(i, i, 0, 0, 2, 2) +
        __builtin_shufflevector(i, i, 1, 1, 3, 3) * plus_minus;
    // Size 4: z0 +- z2 and z1 +- (-i) z3, where (-i)(a + ib) = b - ia.
    const Four tr = __builtin_shufflevector(r, i, 2, 7, 2, 7);
    const Four ti = __builtin_shufflevector(i, r, 2, 7, 2, 7) * plus_minus;
    store(re + g, __builtin_shufflevector(r, r, 0, 1, 0, 1) + tr * twice);
    store(im + g, __builtin_shufflevector(i, i, 0, 1, 0, 1) + ti * twice);
  }
  // The later stages, radix 2 in place.
  if (figure_lanes() >= FigureLanes::avx)
    later_stages_avx(re, im, stage_cos_.data(), stage_sin_.data(), m);
  else
    later_stages(re, im, stage_cos_.data(), stage_sin_.data(), m);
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
    levels_.push_back(loudest / kFullScale);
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
  for (int c = 0; c < 3; ++c) {
    // Rounded half up, as lround does for a number not below 0 (x - whole
    // is exact), without a call: this runs for every pixel of the picture.
    const float x = kStops[i][c] + (kStops[i + 1][c] - kStops[i][c]) * f;
    const int whole = static_cast<int>(x);
    rgb[c] = static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f));
  }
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
      for (int b = 0; b < kBands; ++b) power[static_cast<std::size_t>(b)] += column(c)[b];
    for (int b = 0; b < kBands; ++b) {
      const float db =
          decibels(power[static_cast<std::size_t>(b)] / static_cast<float>(end - first));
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
  loudness_.finish();
}

}  // namespace host
