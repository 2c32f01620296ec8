// The whole chain at work: the timer drives the player, the player the card,
// and the card's output carries each note at the pitch of the table.
#include <cmath>

#include "demo/sound.h"
#include "machine/control.h"
#include "music_support.h"
#include "platform/timer.h"

namespace music_test {
namespace {

constexpr int kPeriod = 32;  // sample bytes in one cycle of the test tone

class Playback : public MusicTest {};

// Cycles a second in the right channel (voice 0 pans right) between two
// points in time, from the rising zero crossings.
double tone_hz(const std::vector<std::int16_t>& lr, double from_s, double to_s) {
  const std::size_t a = static_cast<std::size_t>(from_s * pc::kAudioRate);
  const std::size_t b = static_cast<std::size_t>(to_s * pc::kAudioRate);
  std::size_t first = 0, last = 0;
  int crossings = 0;
  for (std::size_t i = a + 1; i < b && 2 * i + 1 < lr.size(); ++i) {
    if (lr[2 * (i - 1) + 1] < 0 && lr[2 * i + 1] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * double(pc::kAudioRate) / double(last - first);
}

double peak(const std::vector<std::int16_t>& lr, double from_s, double to_s) {
  int top = 0;
  for (std::size_t i = static_cast<std::size_t>(from_s * pc::kAudioRate);
       i < static_cast<std::size_t>(to_s * pc::kAudioRate) && 2 * i + 1 < lr.size(); ++i)
    top = std::max(top, std::abs(int(lr[2 * i + 1])));
  return top;
}

TEST_F(Playback, NotesSoundAtTheirTablePitch) {
  Module m;
  Sample tone;
  for (int i = 0; i < 10 * kPeriod; ++i)
    tone.data.push_back(static_cast<std::uint8_t>(128 + 100 * std::sin(2 * M_PI * i / kPeriod)));
  tone.looped = true;
  tone.loop_end = 10 * kPeriod;
  m.samples = {tone};
  m.patterns = {pack({{.row = 0, .channel = 0, .note = 0x40, .instrument = 1},
                      {.row = 8, .channel = 0, .note = 0x50},
                      {.row = 16, .channel = 0, .note = 254}})};
  write_file("p.s3m", build(m));
  host.trace = false;
  static pc::Nanos started;
  const int code = pc::run(
      [](int, char**) {
        gus_init(0x220);
        sound_card = 2;
        if (!load_s3m_gus("p.s3m")) return 1;
        install_timer();
        start_timer(sound_tick);
        start_music(0);
        started = pc::now();
        while (pc::now() < started + 2'500'000'000) pc::idle();
        stop_music();
        restore_timer();
        return 0;
      },
      0, nullptr);
  ASSERT_EQ(code, 0);
  // The first row plays one row period (33 ticks) after start_music.
  const double row_s = 33 * 4244 / 1193182.0;
  const double t0 = static_cast<double>(started) / 1e9 + row_s;
  const double c4 = (195 >> 1) / 512.0 * pc::kAudioRate / kPeriod;  // bit 0 of 01h unused
  const double c5 = (392 >> 1) / 512.0 * pc::kAudioRate / kPeriod;
  EXPECT_NEAR(tone_hz(host.audio_lr, t0 + 0.05, t0 + 8 * row_s - 0.05), c4, c4 * 0.005);
  EXPECT_NEAR(tone_hz(host.audio_lr, t0 + 8 * row_s + 0.05, t0 + 16 * row_s - 0.05), c5,
              c5 * 0.005);
  EXPECT_GT(peak(host.audio_lr, t0 + 0.05, t0 + 0.2), 1000);
  // The cut stops the voice where it stands: the card goes on sounding that
  // one sample at the voice's volume, a steady level with no tone in it.
  const std::size_t cut_from = static_cast<std::size_t>((t0 + 16 * row_s + 0.01) * pc::kAudioRate);
  const std::size_t cut_to = static_cast<std::size_t>((t0 + 20 * row_s) * pc::kAudioRate);
  ASSERT_LT(2 * cut_to + 1, host.audio_lr.size());
  for (std::size_t i = cut_from; i < cut_to; ++i)
    ASSERT_EQ(host.audio_lr[2 * i + 1], host.audio_lr[2 * cut_from + 1]) << "cut, frame " << i;
  EXPECT_EQ(peak(host.audio_lr, 0, t0 - 0.01), 0) << "silent before the first row";
}

// The demo's timing does not depend on the card: the marks are logged at the
// same virtual times, frame for frame, with the GUS and with "No music". The
// module loads as the demo loads it, with the timer already running, so the
// time the upload takes counts.
TEST_F(Playback, MarksComeAtTheSameVirtualTimesWithAndWithoutSound) {
  Module m;
  m.samples = {Sample{std::vector<std::uint8_t>(40000, 0x90)},
               Sample{std::vector<std::uint8_t>(30000, 0x70)}};
  std::vector<Event> events;
  for (int row = 0; row < kPatternRows; row += 2)
    events.push_back({.row = row,
                      .channel = row % 8,
                      .note = 0x40 + row % 12,
                      .instrument = 1,
                      .command = row % 6 == 0 ? 1 : -1,
                      .info = 0x80});
  m.patterns = {pack(events)};
  write_file("s.s3m", build(m));
  host.trace = false;
  std::vector<std::string> marks[2];
  for (int card = 1; card <= 2; ++card) {
    SetUp();
    host.trace = false;
    static std::uint16_t chosen;
    chosen = static_cast<std::uint16_t>(card);
    pc::run(
        [](int, char**) {
          sound_card = chosen;
          if (chosen == 2) gus_init(0x220);
          install_timer();
          start_timer(sound_tick);
          if (!sound_load("s.s3m")) return 1;
          start_music(0);
          for (int i = 0; i < 16; ++i) {
            wait_music_sync();
            wait_retrace();
          }
          stop_music();
          restore_timer();
          return 0;
        },
        0, nullptr);
    for (const std::string& e : host.events)
      if (e.find("\"sync\"") != std::string::npos) marks[card - 1].push_back(e);
    TearDown();
  }
  ASSERT_GE(marks[0].size(), 16u);
  EXPECT_EQ(marks[0], marks[1]);
}

}  // namespace
}  // namespace music_test
