// The GF1's mixer in virtual time: every active voice into 16-bit stereo at
// the card's output rate, 617,400 / N Hz for N active voices, resampled
// linearly to the host's 44.1 kHz when N is not 14, into an output queue
// that the machine empties at every retrace.
//
// Time is counted in host frames: frame j belongs to virtual time j / 44,100 s
// and is rendered before any register write at or after that moment, so a
// note starts on its exact sample.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/gf1.h"
#include "machine/gf1_state.h"
#include "machine/host.h"

namespace pc::gf1 {
namespace {

constexpr int kBlock = 1024;                           // card frames mixed at a time
constexpr int kCardClock = 617400;                     // output rate times active voices
constexpr int kHostPerCard = kCardClock / kAudioRate;  // 14: a host frame is 14 / N card frames
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

struct Mixer {
  std::int64_t host_done = 0;     // host frames rendered since power-on
  std::int64_t card_done = 0;     // card frames mixed
  std::int64_t next_card = 0;     // card frame at or before the next host frame
  int phase = 0;                  // the next host frame lies phase / N past next_card
  std::int32_t prev[2] = {0, 0};  // card frame card_done - 2 (left, right)
  std::int32_t last[2] = {0, 0};  // card frame card_done - 1
  // Interleaved host frames: [2 queue_read, 2 queue_end) are waiting; the
  // buffer only grows, so that rendering writes into it without clearing it.
  std::vector<std::int16_t> queue;
  std::size_t queue_read = 0;  // frames already taken
  std::size_t queue_end = 0;   // frames rendered
};

Mixer g_mixer;
std::int32_t g_left[kBlock + 2];
std::int32_t g_right[kBlock + 2];

Nanos frame_due(std::int64_t frame) {
  // The first virtual time t at which `frame` frames are owed:
  // floor(t * 44,100 / 10^9) >= frame.
  return (frame * kNanosPerSecond + kAudioRate - 1) / kAudioRate;
}

std::int16_t saturate(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

// Mixes n card frames into l[0..n) and r[0..n).
void mix_card_frames(std::int32_t* l, std::int32_t* r, int n) {
  std::memset(l, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
  std::memset(r, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
  if (!(g_card.reset & kResetRun)) return;  // held in reset: nothing moves or sounds
  for (int v = 0; v < g_card.active_voices; ++v) voice_render(g_card.voices[v], l, r, n);
  if (!(g_card.reset & kResetDac) || (g_card.mix_control & kMixLineOutOff)) {
    // The voices run on, but nothing reaches the output.
    std::memset(l, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memset(r, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
  }
}

// Room for n more frames at the end of the queue.
std::int16_t* queue_grow(int n) {
  Mixer& m = g_mixer;
  const std::size_t at = m.queue_end;
  m.queue_end += static_cast<std::size_t>(n);
  if (2 * m.queue_end > m.queue.size())
    m.queue.resize(std::max(2 * m.queue_end, 2 * m.queue.size()));
  return m.queue.data() + 2 * at;
}

// Host frames, interleaved, from the card frames l and r: each side
// saturated to 16 bits.
void saturate_frames(const std::int32_t* l, const std::int32_t* r, std::int16_t* out, int n) {
  int i = 0;
#if defined(__SSE2__)
  // Saturating packs do the clamp; unpacking interleaves the sides.
  for (; i + 8 <= n; i += 8) {
    auto load = [](const std::int32_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i left = _mm_packs_epi32(load(l + i), load(l + i + 4));
    const __m128i right = _mm_packs_epi32(load(r + i), load(r + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(left, right));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(left, right));
  }
#endif
  for (; i < n; ++i) {
    out[2 * i] = saturate(l[i]);
    out[2 * i + 1] = saturate(r[i]);
  }
}

// Renders host frames while the card runs at 44.1 kHz: one card frame each.
void render_direct(int n) {
  Mixer& m = g_mixer;
  mix_card_frames(g_left, g_right, n);
  saturate_frames(g_left, g_right, queue_grow(n), n);
  m.prev[0] = n > 1 ? g_left[n - 2] : m.last[0];
  m.prev[1] = n > 1 ? g_right[n - 2] : m.last[1];
  m.last[0] = g_left[n - 1];
  m.last[1] = g_right[n - 1];
  m.card_done += n;
  m.next_card += n;
}

// Renders host frames at any card rate, interpolating between card frames.
void render_resampled(int n) {
  Mixer& m = g_mixer;
  const int voices = g_card.active_voices;
  // Where the last of the n host frames falls, and so how many card frames
  // must exist: its frame, and the next one when it lies between two.
  const std::int64_t span = static_cast<std::int64_t>(n - 1) * kHostPerCard + m.phase;
  const std::int64_t last_card = m.next_card + span / voices;
  const std::int64_t needed = last_card + (span % voices ? 2 : 1);
  const int fresh = static_cast<int>(std::max<std::int64_t>(0, needed - m.card_done));
  // Slots 0 and 1 hold the two card frames before the fresh ones.
  g_left[0] = m.prev[0], g_right[0] = m.prev[1];
  g_left[1] = m.last[0], g_right[1] = m.last[1];
  mix_card_frames(g_left + 2, g_right + 2, fresh);
  const std::int64_t slot0 = m.card_done - 2;  // card frame in slot 0
  m.card_done += fresh;
  std::int16_t* out = queue_grow(n);
  for (int i = 0; i < n; ++i) {
    const int k = static_cast<int>(m.next_card - slot0);
    std::int32_t l = g_left[k], r = g_right[k];
    if (m.phase) {
      l += (g_left[k + 1] - l) * m.phase / voices;
      r += (g_right[k + 1] - r) * m.phase / voices;
    }
    out[2 * i] = saturate(l);
    out[2 * i + 1] = saturate(r);
    m.phase += kHostPerCard;
    m.next_card += m.phase / voices;
    m.phase %= voices;
  }
  const int top = fresh + 2;
  m.prev[0] = g_left[top - 2], m.prev[1] = g_right[top - 2];
  m.last[0] = g_left[top - 1], m.last[1] = g_right[top - 1];
}

void render_host_frames(std::int64_t count) {
  Mixer& m = g_mixer;
  while (count > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(count, kBlock - 2));
    if (g_card.active_voices == kHostPerCard && m.phase == 0 && m.card_done == m.next_card)
      render_direct(n);
    else
      render_resampled(n);
    count -= n;
    m.host_done += n;
  }
  g_mixer_due = frame_due(m.host_done + 1);
}

}  // namespace

Nanos g_mixer_due = 0;

void mixer_power_on() {
  Mixer& m = g_mixer;
  m.host_done = 0;
  g_mixer_due = frame_due(1);
  m.card_done = m.next_card = 0;
  m.phase = 0;
  m.prev[0] = m.prev[1] = m.last[0] = m.last[1] = 0;
  m.queue.clear();
  m.queue_read = m.queue_end = 0;
}

void mixer_render_owed() {
  gf1_render_until(pc::now());
}

void mixer_set_active_voices(int voices) {
  // The next host frame falls on the next card frame at the new rate: a shift
  // of less than one card frame, and at 14 voices the direct path again.
  g_mixer.phase = 0;
  g_card.active_voices = voices;
}

}  // namespace pc::gf1

namespace pc {

void gf1_render_until(Nanos t) {
  using namespace gf1;
  if (t < g_mixer_due) return;
  // Frames 0 .. floor(t * 44,100 / 10^9) - 1 are owed; t * 441 stays within
  // 64 bits for some 650 years of virtual time.
  const std::int64_t owed = t * (kAudioRate / 100) / (kNanosPerSecond / 100);
  if (owed > g_mixer.host_done) render_host_frames(owed - g_mixer.host_done);
}

std::size_t gf1_take_audio(std::int16_t* lr, std::size_t max_frames) {
  std::span<const std::int16_t> queued = gf1_queued_audio();
  const std::size_t n = std::min(queued.size() / 2, max_frames);
  std::copy_n(queued.begin(), 2 * n, lr);
  gf1_drop_audio(n);
  return n;
}

std::span<const std::int16_t> gf1_queued_audio() {
  using namespace gf1;
  const Mixer& m = g_mixer;
  return {m.queue.data() + 2 * m.queue_read, 2 * (m.queue_end - m.queue_read)};
}

void gf1_drop_audio(std::size_t frames) {
  using namespace gf1;
  Mixer& m = g_mixer;
  m.queue_read += std::min(frames, m.queue_end - m.queue_read);
  if (m.queue_read == m.queue_end) m.queue_read = m.queue_end = 0;
}

}  // namespace pc
