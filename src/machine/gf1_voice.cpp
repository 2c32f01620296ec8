// One GF1 voice at the output rate: the address counter steps through DRAM,
// the signed 8-bit samples are interpolated linearly, scaled by the volume
// and the pan, and added into the mix. The volume ramp runs alongside.
//
// A stopped voice still sounds, as on the card: its position stands still,
// but the sample there, times the current volume, goes into every output
// sample. Only volume 0 (or the card held in reset, or its DAC off) is
// silent, which is why drivers ramp a voice down rather than stop it. So a
// voice that a driver stops and restarts between two output samples keeps
// its level instead of dropping to 0 for a sample.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "machine/gf1_state.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define COBALT_GF1_AVX2 1
#endif

namespace pc::gf1 {
namespace {

// Linear gain of each 12-bit volume (4-bit exponent, 8-bit mantissa) in
// 16.16: the card's piecewise-linear curve 2^e * (256 + m) / (2^15 * 511),
// so FFFh is 1.0 and each step is about 0.0235 dB. Volume 0 is silent.
std::uint32_t g_gain_q16[4096];
// Constant-power pan: left cos, right sin of p / 15 * pi / 2, in 1.15.
std::int32_t g_pan_left_q15[16];
std::int32_t g_pan_right_q15[16];

inline std::int32_t side_gain(std::uint32_t volume_q9, std::int32_t pan_q15) {
  return static_cast<std::int32_t>(
      (g_gain_q16[volume_q9 >> 9] * static_cast<std::uint32_t>(pan_q15)) >> 15);
}

// The sample at pos_q9, interpolated with the next byte, at 16-bit scale.
inline std::int32_t sample_at(std::uint32_t pos_q9) {
  const std::uint32_t a = (pos_q9 >> 9) & (kAddressSpace - 1);
  std::uint16_t pair;  // both bytes in one load, little-endian
  std::memcpy(&pair, &g_dram[a], 2);
  const std::int32_t s0 = static_cast<std::int8_t>(pair & 0xFF);
  const std::int32_t s1 = static_cast<std::int8_t>(pair >> 8);
  const std::int32_t f = static_cast<std::int32_t>(pos_q9 & 511);
  return s0 * 256 + (((s1 - s0) * f) >> 1);
}

// Moves the position on by one step; at the end address a looped voice
// goes back to the loop start keeping its overshoot, a one-shot voice stops
// there. Returns false when the voice stopped.
inline bool step_position(Voice& v, std::uint32_t& pos, std::uint32_t step) {
  pos += step;
  if (pos < v.end_q9) return true;
  if (v.control & kVoiceLoop) {
    pos = v.loop_start_q9 + (pos - v.end_q9);
    if (pos >= v.end_q9) pos = v.loop_start_q9;  // a loop shorter than one step
    return true;
  }
  pos = v.end_q9;
  v.control |= kVoiceStopped;
  return false;
}

inline std::uint32_t ramp_increment_q9(std::uint8_t rate) {
  // n / 8^r volume steps a sample, r = bits 7..6.
  return static_cast<std::uint32_t>(rate & 0x3F) << (9 - 3 * (rate >> 6));
}

// One sample of the volume ramp. At its bound a ramp without loop stops and
// holds that volume; with loop it starts over, or turns round if
// bidirectional.
inline void step_ramp(Voice& v, std::uint32_t increment) {
  // The bounds are the top 8 bits of a 12-bit volume: a ramp towards 57280
  // (DFC0h) ends at DF00h.
  const std::uint32_t low = static_cast<std::uint32_t>(v.ramp_start) << 13;
  const std::uint32_t high = static_cast<std::uint32_t>(v.ramp_end) << 13;
  std::uint32_t vol = v.volume_q9;
  const bool down = v.ramp_control & kRampDown;
  std::uint32_t bound;
  if (down) {
    vol = vol > increment ? vol - increment : 0;
    if (vol > low) {
      v.volume_q9 = vol;
      return;
    }
    bound = low;
  } else {
    vol += increment;
    if (vol < high) {
      v.volume_q9 = vol;
      return;
    }
    bound = high;
  }
  if (!(v.ramp_control & kRampLoop)) {
    v.volume_q9 = bound;
    v.ramp_control |= kRampStopped;
  } else if (v.ramp_control & kRampBidirectional) {
    v.volume_q9 = bound;
    v.ramp_control ^= kRampDown;
  } else {
    v.volume_q9 = down ? high : low;
  }
}

inline bool voice_running(const Voice& v) {
  return !(v.control & (kVoiceStopped | kVoiceStop));
}
inline bool ramp_running(const Voice& v) {
  return !(v.ramp_control & (kRampStopped | kRampStop));
}

// Output samples before a voice at pos reaches its end address (at least 1).
inline int samples_to_end(const Voice& v, std::uint32_t pos, std::uint32_t step, int limit) {
  if (pos >= v.end_q9) return 1;
  if (step == 0) return limit;
  const std::uint32_t k = (v.end_q9 - pos + step - 1) / step;
  return k < static_cast<std::uint32_t>(limit) ? static_cast<int>(k) : limit;
}

// Adds `count` samples of a voice that stays before its end address, to the
// sides that hear it (the music pans hard left or right, so mostly one).
template <bool kLeft, bool kRight>
std::uint32_t mix_run(std::uint32_t pos, std::uint32_t step, std::int32_t gl, std::int32_t gr,
                      std::int32_t* l, std::int32_t* r, int count) {
  for (int k = 0; k < count; ++k) {
    const std::int32_t s = sample_at(pos);
    if constexpr (kLeft) l[k] += (s * gl) >> 16;
    if constexpr (kRight) r[k] += (s * gr) >> 16;
    pos += step;
  }
  return pos;
}

#if COBALT_GF1_AVX2
// Mixing eight samples at a time, on processors that have AVX2 (checked at
// power-on; the build targets plain x86-64). The arithmetic is that of
// sample_at and side_gain lane by lane, so the output is the same to the bit.
bool g_vector_mixing = false;

// Positions pos, pos + step, .. pos + 7 step.
__attribute__((target("avx2"))) inline __m256i lane_positions(std::uint32_t pos,
                                                              std::uint32_t step) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(pos)),
                          _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step))));
}

// The interpolated samples from the byte pairs at the positions (s0 in bits
// 7..0, s1 in bits 15..8 of each lane) and the positions' fractions.
__attribute__((target("avx2"))) inline __m256i pair_samples(__m256i pos, __m256i pair) {
  const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 24), 24);
  const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 24);
  const __m256i f = _mm256_and_si256(pos, _mm256_set1_epi32(511));
  const __m256i slope = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), f), 1);
  return _mm256_add_epi32(_mm256_slli_epi32(s0, 8), slope);
}

// sample_at for eight positions: one 32-bit gather per lane, of which the low
// two bytes are the pair (g_dram has room for the bytes past the end).
__attribute__((target("avx2"))) inline __m256i samples_at(__m256i pos) {
  const __m256i address =
      _mm256_and_si256(_mm256_srli_epi32(pos, 9), _mm256_set1_epi32(kAddressSpace - 1));
  return pair_samples(pos,
                      _mm256_i32gather_epi32(reinterpret_cast<const int*>(g_dram), address, 1));
}

// Steps short enough that four positions from any fraction reach at most
// 15 bytes past the first one's address: 511 + 3 step < 15 * 512.
constexpr std::uint32_t kNearStep = 2389;

// sample_at for eight positions `first`, `first` + step, .. of a run whose
// step is at most kNearStep: each half of four positions reads its pairs
// from the sixteen bytes at its first address, one load and a byte shuffle
// instead of a gather. Positions in a run stay below the end address, under
// 2^29, so no address wraps round the 20-bit space.
__attribute__((target("avx2"))) inline __m256i samples_near(__m256i pos, std::uint32_t first,
                                                            std::uint32_t step) {
  const std::uint32_t a0 = first >> 9, a4 = (first + 4 * step) >> 9;
  const __m256i window = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(g_dram + a4),
                                             reinterpret_cast<const __m128i*>(g_dram + a0));
  // Each lane's address less its half's first address (lanes 0 and 4).
  const __m256i address = _mm256_srli_epi32(pos, 9);
  const __m256i d = _mm256_sub_epi32(address, _mm256_shuffle_epi32(address, 0));
  // Bytes d and d + 1 of the half's window into the lane's low half.
  const __m256i control =
      _mm256_add_epi32(_mm256_or_si256(d, _mm256_slli_epi32(d, 8)), _mm256_set1_epi32(0x0100));
  return pair_samples(pos, _mm256_shuffle_epi8(window, control));
}

// out[0..8) += (s * gain) >> 16.
__attribute__((target("avx2"))) inline void add_scaled(std::int32_t* out, __m256i s, __m256i gain) {
  __m256i* at = reinterpret_cast<__m256i*>(out);
  const __m256i part = _mm256_srai_epi32(_mm256_mullo_epi32(s, gain), 16);
  _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), part));
}

// The same for the lanes of `mask` only.
__attribute__((target("avx2"))) inline void add_scaled_masked(std::int32_t* out, __m256i s,
                                                              __m256i gain, __m256i mask) {
  const __m256i part = _mm256_srai_epi32(_mm256_mullo_epi32(s, gain), 16);
  _mm256_maskstore_epi32(out, mask, _mm256_add_epi32(_mm256_maskload_epi32(out, mask), part));
}

template <bool kLeft, bool kRight>
__attribute__((target("avx2"))) std::uint32_t mix_run_avx2(std::uint32_t pos, std::uint32_t step,
                                                           std::int32_t gl, std::int32_t gr,
                                                           std::int32_t* l, std::int32_t* r,
                                                           int count) {
  const __m256i left_gain = _mm256_set1_epi32(gl), right_gain = _mm256_set1_epi32(gr);
  const __m256i eight_steps = _mm256_set1_epi32(static_cast<int>(step * 8));
  __m256i p = lane_positions(pos, step);
  int k = 0;
  if (step <= kNearStep) {
    for (; k + 8 <= count; k += 8) {
      const __m256i s = samples_near(p, pos, step);
      if constexpr (kLeft) add_scaled(l + k, s, left_gain);
      if constexpr (kRight) add_scaled(r + k, s, right_gain);
      p = _mm256_add_epi32(p, eight_steps);
      pos += 8 * step;
    }
  } else {
    for (; k + 8 <= count; k += 8) {
      const __m256i s = samples_at(p);
      if constexpr (kLeft) add_scaled(l + k, s, left_gain);
      if constexpr (kRight) add_scaled(r + k, s, right_gain);
      p = _mm256_add_epi32(p, eight_steps);
    }
    pos += step * static_cast<std::uint32_t>(k);
  }
  if (k == count) return pos;
  // The last few samples: all eight lanes are worked out, those past the run
  // are neither read nor written. Their positions lie at most seven steps
  // past the end address, and so their bytes within the spare ones.
  const int rest = count - k;
  const __m256i mask =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i s = step <= kNearStep ? samples_near(p, pos, step) : samples_at(p);
  if constexpr (kLeft) add_scaled_masked(l + k, s, left_gain, mask);
  if constexpr (kRight) add_scaled_masked(r + k, s, right_gain, mask);
  return pos + step * static_cast<std::uint32_t>(rest);
}
#endif

template <bool kLeft, bool kRight>
std::uint32_t mix_steady(std::uint32_t pos, std::uint32_t step, std::int32_t gl, std::int32_t gr,
                         std::int32_t* l, std::int32_t* r, int count) {
#if COBALT_GF1_AVX2
  if (g_vector_mixing) return mix_run_avx2<kLeft, kRight>(pos, step, gl, gr, l, r, count);
#endif
  return mix_run<kLeft, kRight>(pos, step, gl, gr, l, r, count);
}

// The common case: a running voice at a steady volume. Between end checks
// the position just steps. Returns the sample index at which the voice
// stopped at its end address (n when it runs on).
int play_steady(Voice& v, std::int32_t* l, std::int32_t* r, int i, int n) {
  const std::int32_t gl = side_gain(v.volume_q9, g_pan_left_q15[v.pan & 15]);
  const std::int32_t gr = side_gain(v.volume_q9, g_pan_right_q15[v.pan & 15]);
  const std::uint32_t step = v.frequency >> 1;
  std::uint32_t pos = v.pos_q9;
  while (i < n) {
    // The last sample of the run is the one whose step reaches the end.
    const int run = samples_to_end(v, pos, step, n - i);
    if (gl && gr)
      pos = mix_steady<true, true>(pos, step, gl, gr, l + i, r + i, run);
    else if (gl)
      pos = mix_steady<true, false>(pos, step, gl, gr, l + i, r + i, run);
    else if (gr)
      pos = mix_steady<false, true>(pos, step, gl, gr, l + i, r + i, run);
    else
      pos += step * static_cast<std::uint32_t>(run);
    i += run;
    pos -= step;  // step_position takes the last step, checking the end
    if (!step_position(v, pos, step)) break;
  }
  v.pos_q9 = pos;
  return i;
}

// A stopped voice at a steady volume: the same sample, at the same gain, in
// each of the n samples.
void hold_steady(const Voice& v, std::int32_t* l, std::int32_t* r, int n) {
  const std::int32_t s = sample_at(v.pos_q9);
  const std::int32_t dl = (s * side_gain(v.volume_q9, g_pan_left_q15[v.pan & 15])) >> 16;
  const std::int32_t dr = (s * side_gain(v.volume_q9, g_pan_right_q15[v.pan & 15])) >> 16;
  if (dl)
    for (int k = 0; k < n; ++k) l[k] += dl;
  if (dr)
    for (int k = 0; k < n; ++k) r[k] += dr;
}

// Ramp steps from now on, at most `limit`, that only move the volume on:
// before the step at which the ramp meets its bound.
inline int plain_ramp_steps(const Voice& v, std::uint32_t increment, int limit) {
  const std::uint32_t vol = v.volume_q9;
  std::uint32_t room;  // volume that plain steps may cover
  if (v.ramp_control & kRampDown) {
    const std::uint32_t low = static_cast<std::uint32_t>(v.ramp_start) << 13;
    if (vol <= low + 1) return 0;
    room = vol - low - 1;  // a plain step down ends above low
  } else {
    const std::uint32_t high = static_cast<std::uint32_t>(v.ramp_end) << 13;
    if (vol + 1 >= high) return 0;
    room = high - vol - 1;  // a plain step up ends below high
  }
  if (increment == 0) return limit;
  const std::uint32_t steps = room / increment;
  return steps < static_cast<std::uint32_t>(limit) ? static_cast<int>(steps) : limit;
}

// The volume after `count` plain ramp steps.
inline std::uint32_t ramp_after(const Voice& v, std::uint32_t increment, int count) {
  const std::uint32_t moved = increment * static_cast<std::uint32_t>(count);
  return (v.ramp_control & kRampDown) ? v.volume_q9 - moved : v.volume_q9 + moved;
}

// `count` samples of a ramping voice that meets neither its end address nor
// its ramp bound: the gain follows the volume a sample.
template <bool kLeft, bool kRight>
std::uint32_t mix_ramp_run(Voice& v, std::uint32_t pos, std::uint32_t step, std::uint32_t increment,
                           std::int32_t pl, std::int32_t pr, std::int32_t* l, std::int32_t* r,
                           int count) {
  std::uint32_t vol = v.volume_q9;
  const std::uint32_t delta =
      (v.ramp_control & kRampDown) ? 0u - increment : increment;  // wraps as a step down
  for (int k = 0; k < count; ++k) {
    const std::int32_t s = sample_at(pos);
    if constexpr (kLeft) l[k] += (s * side_gain(vol, pl)) >> 16;
    if constexpr (kRight) r[k] += (s * side_gain(vol, pr)) >> 16;
    pos += step;
    vol += delta;
  }
  v.volume_q9 = vol;
  return pos;
}

}  // namespace

void voice_tables_init() {
  for (std::uint32_t v = 1; v < 4096; ++v) {
    const std::uint32_t e = v >> 8, m = v & 0xFF;
    // 2^e * (256 + m) * 65536 / (2^15 * 511), rounded.
    const double gain = std::ldexp(256.0 + m, static_cast<int>(e) + 1) / 511.0;
    g_gain_q16[v] = static_cast<std::uint32_t>(std::lround(gain));
  }
  g_gain_q16[0] = 0;
  const double quarter = std::acos(-1.0) / 2;
  for (int p = 0; p < 16; ++p) {
    g_pan_left_q15[p] =
        static_cast<std::int32_t>(std::lround(std::cos(p / 15.0 * quarter) * 32768));
    g_pan_right_q15[p] =
        static_cast<std::int32_t>(std::lround(std::sin(p / 15.0 * quarter) * 32768));
  }
  voice_set_vector_mixing(true);
}

void voice_set_vector_mixing(bool on) {
#if COBALT_GF1_AVX2
  g_vector_mixing = on && __builtin_cpu_supports("avx2");
#else
  (void)on;
#endif
}

void voice_render(Voice& v, std::int32_t* l, std::int32_t* r, int n) {
  int i = 0;
  while (i < n) {
    if (!ramp_running(v)) {
      if (voice_running(v)) i = play_steady(v, l, r, i, n);
      if (i < n) hold_steady(v, l + i, r + i, n - i);
      return;
    }
    // Ramping: the gain changes every sample. Runs of samples in which
    // neither the ramp nor the position meets its bound go without a test a
    // sample; the sample that meets one takes the full step. A stopped voice
    // is mixed as one whose position does not move.
    const std::uint32_t increment = ramp_increment_q9(v.ramp_rate);
    bool moving = voice_running(v);
    std::uint32_t step = moving ? v.frequency >> 1 : 0;
    std::uint32_t pos = v.pos_q9;
    const std::int32_t pl = g_pan_left_q15[v.pan & 15], pr = g_pan_right_q15[v.pan & 15];
    while (i < n && ramp_running(v)) {
      int run = plain_ramp_steps(v, increment, n - i);
      if (moving) run = std::min(run, samples_to_end(v, pos, step, n - i) - 1);
      if (run > 0) {
        if (pl && pr)
          pos = mix_ramp_run<true, true>(v, pos, step, increment, pl, pr, l + i, r + i, run);
        else if (pl)
          pos = mix_ramp_run<true, false>(v, pos, step, increment, pl, pr, l + i, r + i, run);
        else if (pr)
          pos = mix_ramp_run<false, true>(v, pos, step, increment, pl, pr, l + i, r + i, run);
        else {
          v.volume_q9 = ramp_after(v, increment, run);
          pos += step * static_cast<std::uint32_t>(run);
        }
        i += run;
        if (i == n) break;
      }
      const std::int32_t s = sample_at(pos);
      l[i] += (s * side_gain(v.volume_q9, pl)) >> 16;
      r[i] += (s * side_gain(v.volume_q9, pr)) >> 16;
      if (moving && !step_position(v, pos, step)) {
        moving = false;
        step = 0;
      }
      step_ramp(v, increment);
      ++i;
    }
    v.pos_q9 = pos;
  }
}

}  // namespace pc::gf1
