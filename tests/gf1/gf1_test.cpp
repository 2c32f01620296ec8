// The GF1 synthesiser, driven through the machine's ports with the same
// register sequences as the GUS driver, and heard through the host's audio.
#include "machine/gf1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gus_reset_steps.h"
#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"

namespace {

constexpr std::uint16_t kBase = 0x220;
constexpr pc::Nanos kMs = 1'000'000;

struct AudioHost : pc::Host {
  std::vector<std::int16_t> lr;  // every frame since power-on, interleaved
  void audio(const std::int16_t* data, std::size_t frames) override {
    lr.insert(lr.end(), data, data + 2 * frames);
  }
  std::size_t frames() const { return lr.size() / 2; }
  std::int16_t left(std::size_t i) const { return lr[2 * i]; }
  std::int16_t right(std::size_t i) const { return lr[2 * i + 1]; }
};

// The card's registers as the driver reaches them.
struct Card {
  std::uint16_t base = kBase;

  void write8(std::uint8_t reg, std::uint8_t value) const {
    pc::outp(base + 0x103, reg);
    pc::outp(base + 0x105, value);
  }
  void write16(std::uint8_t reg, std::uint16_t value) const {
    pc::outp(base + 0x103, reg);
    pc::outpw(base + 0x104, value);
  }
  std::uint8_t read8(std::uint8_t reg) const {
    pc::outp(base + 0x103, reg);
    return pc::inp(base + 0x105);
  }
  std::uint16_t read16(std::uint8_t reg) const {
    pc::outp(base + 0x103, reg);
    return pc::inpw(base + 0x104);
  }
  void select(int voice) const { pc::outp(base + 0x102, static_cast<std::uint8_t>(voice)); }
  void delay() const {
    for (int i = 0; i < 6; ++i) pc::inp(base + 6);
  }
  void poke(std::uint32_t address, std::uint8_t value) const {
    write16(0x43, address & 0xFFFF);
    write8(0x44, (address >> 16) & 0x0F);
    pc::outp(base + 0x107, value);
  }
  std::uint8_t peek(std::uint32_t address) const {
    write16(0x43, address & 0xFFFF);
    write8(0x44, (address >> 16) & 0x0F);
    return pc::inp(base + 0x107);
  }
  void status() const { pc::inp(base + 6); }
  // Resets the card as gus_reset does.
  void reset() const { card_test::play_reset(*this); }
  // Resets the card and parks every voice in unfitted DRAM, which reads 0: a
  // stopped voice still sounds the sample at its position (at the reset's
  // quiet level), and after the reset all of them stand at address 0, where
  // the tests load their samples.
  void init() const {
    reset();
    pc::outp(base, 0x01);
    for (int v = 0; v < 32; ++v) {
      select(v);
      write16(0x0B, 0);
      write16(0x0A, 0x1FFF);
    }
  }
  void set_addresses(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end) const {
    auto low = [](std::uint32_t a) { return static_cast<std::uint16_t>((a << 9) & 0xFE00); };
    auto high = [](std::uint32_t a) { return static_cast<std::uint16_t>((a >> 7) & 0x1FFF); };
    write16(0x0B, low(start));
    write16(0x0A, high(start));
    delay();
    write16(0x03, low(loop_start));
    write16(0x02, high(loop_start));
    delay();
    write16(0x05, low(end));
    write16(0x04, high(end));
    delay();
  }
  void start_voice(std::uint16_t frequency, std::uint16_t volume, std::uint8_t mode) const {
    write8(0x0D, 3);
    write8(0x00, 3);
    const std::uint16_t current = read16(0x89);
    const bool down = volume < current;
    write16(0x09, current);
    write16(0x07, down ? volume : current);
    write16(0x08, down ? current : volume);
    write16(0x01, frequency);
    write8(0x00, mode);
    write8(0x0D, down ? 0x40 : 0x00);
  }
  std::uint32_t position() const {
    return static_cast<std::uint32_t>(read16(0x8A)) << 16 | read16(0x8B);
  }
};

class Gf1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::gf1_set_card_base(kBase);
    host.lr.clear();
    pc::power_on(&host);
  }
  void TearDown() override { pc::gf1_set_card_base(kBase); }

  // Advances virtual time, as a wait loop would, and collects every frame
  // rendered up to the present.
  void run_for(pc::Nanos ns) {
    const pc::Nanos end = pc::now() + ns;
    while (pc::now() < end) pc::spend(std::min<pc::Nanos>(kMs, end - pc::now()));
    drain();
  }
  void drain() {
    pc::gf1_render_until(pc::now());
    std::int16_t chunk[2 * 1024];
    while (std::size_t n = pc::gf1_take_audio(chunk, 1024)) host.audio(chunk, n);
  }
  // Loads a square wave: `period` bytes, half at +amplitude, half at -amplitude.
  static void load_square(const Card& to, int period, int amplitude) {
    for (int i = 0; i < period; ++i)
      to.poke(static_cast<std::uint32_t>(i),
              static_cast<std::uint8_t>(i < period / 2 ? amplitude : -amplitude));
  }
  int peak(std::size_t from, bool right) const {
    int p = 0;
    for (std::size_t i = from; i < host.frames(); ++i)
      p = std::max(p, std::abs(right ? host.right(i) : host.left(i)));
    return p;
  }

  AudioHost host;
  Card card;
};

// The frame on which a write at virtual time t takes effect: every frame
// before it was rendered first.
std::size_t frame_at(pc::Nanos t) {
  return static_cast<std::size_t>(t * 441 / 10'000'000);
}
// The port bus charges an access before making it, so the last one happened now.
std::size_t frame_of_last_write() {
  return frame_at(pc::now());
}

TEST_F(Gf1Test, LoopedSamplePlaysAtTheRateOfItsFrequencyControl) {
  // Frequency control 195 steps 97/512 of a sample per output sample; the
  // output rate is 617,400 / N for N active voices.
  struct Case {
    std::uint8_t active_voices_reg;
    double card_rate;
  };
  for (Case c : {Case{0xCD, 44100.0}, Case{0xDB, 22050.0}, Case{0xDF, 617400.0 / 32}}) {
    SCOPED_TRACE(c.card_rate);
    SetUp();
    card.init();
    card.write8(0x0E, c.active_voices_reg);
    load_square(card, 64, 100);
    card.select(0);
    card.write8(0x0C, 0);
    card.set_addresses(0, 0, 64);
    card.start_voice(195, 57280, 8);
    const std::size_t first = host.frames();
    run_for(2000 * kMs);
    drain();
    // Rising zero crossings, after the volume ramp.
    std::vector<std::size_t> rises;
    for (std::size_t i = first + 200; i < host.frames(); ++i)
      if (host.left(i - 1) < 0 && host.left(i) >= 0) rises.push_back(i);
    ASSERT_GE(rises.size(), 50u);
    const double cycles = static_cast<double>(rises.size() - 1);
    const double measured = cycles * pc::kAudioRate / static_cast<double>(rises.back() - rises[0]);
    const double expected = c.card_rate * 97.0 / 512.0 / 64.0;
    EXPECT_NEAR(measured, expected, expected * 0.002);
    // A square wave at the player's loudest volume, fully left.
    EXPECT_NEAR(peak(first + 200, false), 100 * 256 * 0.2427, 40);
    EXPECT_EQ(peak(first, true), 0);
  }
}

TEST_F(Gf1Test, OneShotSampleStopsAtItsEndAddress) {
  card.init();
  for (std::uint32_t i = 0; i < 1000; ++i) card.poke(0x1000 + i, 50);
  card.select(3);
  card.set_addresses(0x1000, 0x1000, 0x1000 + 1000);
  card.start_voice(1024, 57280, 0);  // one sample a frame
  EXPECT_FALSE(card.read8(0x80) & 1);
  run_for(100 * kMs);
  card.select(3);
  EXPECT_TRUE(card.read8(0x80) & 1) << "voice reports stopped";
  EXPECT_EQ(card.position(), (0x1000u + 1000) << 9) << "position stays at the end";
  std::size_t sounding = 0;
  for (std::size_t i = 0; i < host.frames(); ++i) sounding += host.left(i) != 0;
  EXPECT_EQ(sounding, 1000u);
}

TEST_F(Gf1Test, LoopWrapKeepsTheOvershoot) {
  // Eight bytes 0, 16, .., 112 looped from byte 2 at 3/2 of a sample a
  // frame: 0, 1.5, .., 7.5, then 9 passes the end by 1 and goes on at 3.
  card.init();
  for (std::uint32_t i = 0; i < 8; ++i) card.poke(i, static_cast<std::uint8_t>(16 * i));
  card.select(0);
  card.write8(0x0C, 0);
  card.write16(0x09, 0xFFF0);  // unity gain, no ramp
  card.set_addresses(0, 2, 8);
  card.write16(0x01, 3 << 9);
  card.write8(0x00, 8);
  const std::size_t first = frame_of_last_write();
  run_for(kMs);
  const double expected[] = {0, 1.5, 3, 4.5, 6, 7.5, 3, 4.5, 6, 7.5, 3};
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    // Interpolation toward byte 8 (zero) past the last byte.
    const double pos = expected[k];
    const double value = pos < 7 ? 16 * pos : 112 * (8 - pos);
    EXPECT_NEAR(host.left(first + k), value * 256, 2) << "frame " << k;
  }
}

TEST_F(Gf1Test, VolumeRampReachesItsEndInTheExpectedNumberOfSamples) {
  // n / 8^r volume steps a sample; the ramp ends at the high byte of the
  // target (DF00h for 57280) and holds it.
  struct Case {
    std::uint8_t rate;
    std::size_t up_samples, down_samples;
  };
  for (Case c : {Case{63, 29, 29}, Case{0x40 | 63, 231, 232}, Case{0x80 | 32, 3636, 3648}}) {
    SCOPED_TRACE(static_cast<int>(c.rate));
    SetUp();
    card.init();
    for (std::uint32_t i = 0; i < 16; ++i) card.poke(i, 127);
    card.select(0);
    card.write8(0x06, c.rate);
    card.write8(0x0C, 0);
    card.set_addresses(0, 0, 16);

    // Polls the ramp a few times a frame until it reports stopped, then
    // checks where it stopped; returns the frames rendered since it started.
    auto ramp_length = [&](std::uint16_t target, std::uint16_t end) -> std::size_t {
      card.start_voice(1024, target, 8);
      const std::size_t from = frame_of_last_write();
      for (int poll = 0; poll < 100000; ++poll) {
        if (card.read8(0x8D) & 1) {
          const std::size_t frames = frame_of_last_write() - from;
          EXPECT_EQ(card.read16(0x89), end);
          return frames;
        }
        pc::spend(5000);
      }
      return 0;
    };
    EXPECT_EQ(ramp_length(57280, 0xDF00), c.up_samples);
    EXPECT_EQ(ramp_length(28000, 0x6D00), c.down_samples);
    EXPECT_FALSE(card.read8(0x80) & 1) << "the voice keeps sounding";
  }
}

// Looping ramps run on for ever: a bidirectional one turns at each bound,
// holding it for a sample (a triangle between the two levels), a plain loop
// starts over from the other bound (a sawtooth). Heard on a steady sample.
TEST_F(Gf1Test, LoopingRampsTurnOrStartOverAtTheirBounds) {
  struct Case {
    std::uint8_t control;
    bool reaches_both;  // the output touches both bounds' levels
  };
  card.init();
  for (std::uint32_t i = 0; i < 32; ++i) card.poke(i, 100);
  // The levels of the two bounds, the volume held still.
  auto level = [&](std::uint16_t volume) {
    card.select(0);
    card.write8(0x0C, 0);
    card.set_addresses(0, 0, 16);
    card.write16(0x09, volume);
    card.write8(0x0D, 3);
    card.write16(0x01, 1024);
    card.write8(0x00, 8);
    const std::size_t from = host.frames() + 64;
    run_for(10 * kMs);
    return host.left(from);
  };
  const int low = level(0x8000), high = level(0xC000);
  ASSERT_LT(low, high);
  for (Case c : {Case{0x18, true}, Case{0x58, true}, Case{0x08, false}, Case{0x48, false}}) {
    SCOPED_TRACE(static_cast<int>(c.control));
    card.write8(0x06, 0x40 | 40);
    card.write8(0x07, 0x80);
    card.write8(0x08, 0xC0);
    card.write16(0x09, 0xA000);
    card.write8(0x0D, c.control);
    const std::size_t from = host.frames() + 2000;
    run_for(100 * kMs);
    int lowest = high, highest = low;
    for (std::size_t i = from; i < from + 2000; ++i) {
      lowest = std::min<int>(lowest, host.left(i));
      highest = std::max<int>(highest, host.left(i));
    }
    if (c.reaches_both) {
      EXPECT_EQ(lowest, low);
      EXPECT_EQ(highest, high);
    } else {
      EXPECT_GE(lowest, low);
      EXPECT_LE(highest, high);
      EXPECT_GT(highest - lowest, (high - low) * 9 / 10);
    }
    // Periodic to the sample: the ramp takes the same steps every time round.
    std::size_t period = 0;
    for (std::size_t p = 2; p < 1000 && !period; ++p) {
      bool same = true;
      for (std::size_t i = from; i < from + 1000 && same; ++i)
        same = host.left(i) == host.left(i + p);
      if (same) period = p;
    }
    EXPECT_GT(period, 100u);
  }
}

TEST_F(Gf1Test, PanPutsTheVoiceOnOneSideOrBoth) {
  struct Case {
    std::uint8_t pan;
    double left, right;
  };
  const double quarter = std::acos(-1.0) / 2;
  for (Case c : {Case{0, 1, 0}, Case{15, 0, 1},
                 Case{7, std::cos(7 / 15.0 * quarter), std::sin(7 / 15.0 * quarter)}}) {
    SCOPED_TRACE(static_cast<int>(c.pan));
    SetUp();
    card.init();
    load_square(card, 32, 120);
    card.select(1);
    card.write8(0x0C, c.pan);
    card.set_addresses(0, 0, 32);
    card.write16(0x09, 0xFFF0);  // unity gain
    card.write16(0x01, 512);
    card.write8(0x00, 8);
    const std::size_t first = host.frames();
    run_for(50 * kMs);
    const double full = 120 * 256;
    EXPECT_NEAR(peak(first, false), full * c.left, 8);
    EXPECT_NEAR(peak(first, true), full * c.right, 8);
  }
}

TEST_F(Gf1Test, NoteStartsOnTheSampleOfItsWrite) {
  for (pc::Nanos offset : {0, 5000, 11337, 22000}) {
    SCOPED_TRACE(offset);
    SetUp();
    card.init();
    // The first byte is silence, as a one-shot's is: the stopped voice
    // stands on it, and its first step after the write reaches byte 1.
    for (std::uint32_t i = 0; i < 64; ++i) card.poke(i, i ? 90 : 0);
    card.select(0);
    card.write16(0x09, 0xFFF0);
    card.set_addresses(0, 0, 64);
    card.write16(0x01, 1024);
    card.write8(0x0D, 3);
    pc::spend(kMs + offset);
    card.write8(0x00, 8);
    const std::size_t expected = frame_of_last_write();
    ASSERT_GT(expected, 0u);
    run_for(5 * kMs);
    std::size_t first = 0;
    while (first < host.frames() && host.left(first) == 0) ++first;
    EXPECT_EQ(first, expected + 1);
  }
}

TEST_F(Gf1Test, ResetSequenceStopsEveryVoice) {
  card.init();
  card.write8(0x0E, 0xDF);  // all 32 voices run
  load_square(card, 50, 60);
  for (int v = 0; v < 32; ++v) {
    card.select(v);
    card.write8(0x0C, static_cast<std::uint8_t>(v & 15));
    card.write16(0x09, 0xC000);
    card.set_addresses(0, 0, 50);
    card.write16(0x01, static_cast<std::uint16_t>(400 + 10 * v));
    card.write8(0x00, 8);
  }
  run_for(20 * kMs);
  ASSERT_GT(peak(0, false), 500);
  // Back to the host's rate first, where the silence is exact to the frame
  // (between card frames at other rates the output looks one frame ahead).
  card.write8(0x0E, 0xCD);
  run_for(kMs);
  card.reset();
  const std::size_t after = frame_of_last_write();
  for (int v = 0; v < 32; ++v) {
    card.select(v);
    EXPECT_TRUE(card.read8(0x80) & 3) << "voice " << v;
  }
  // The quiet level on the first fourteen voices only.
  card.select(13);
  EXPECT_EQ(card.read16(0x89), 28000 & 0xFFF0);
  card.select(14);
  EXPECT_EQ(card.read16(0x89), 0xC000);
  // Every voice stands still, voices 14..31 too: each side holds one value,
  // the stopped voices' samples at their volumes.
  auto holds_still = [&](std::size_t from, std::size_t to) {
    ASSERT_GT(to, from + 100);
    for (std::size_t i = from + 1; i < to; ++i) {
      ASSERT_EQ(host.left(i), host.left(from)) << "frame " << i;
      ASSERT_EQ(host.right(i), host.right(from)) << "frame " << i;
    }
  };
  run_for(20 * kMs);
  holds_still(after + 2, host.frames());
  card.write8(0x0E, 0xDF);
  const std::size_t wide = frame_of_last_write() + 3;
  run_for(20 * kMs);
  holds_still(wide, host.frames());
  // Volume 0 silences them (at 32 voices the output between card frames
  // takes one more host frame to reach the last card frame).
  for (int v = 0; v < 32; ++v) {
    card.select(v);
    card.write16(0x09, 0);
  }
  const std::size_t silent = frame_of_last_write() + 3;
  run_for(5 * kMs);
  EXPECT_EQ(peak(silent, false), 0);
  EXPECT_EQ(peak(silent, true), 0);
}

TEST_F(Gf1Test, StoppedVoiceKeepsSoundingWhereItStands) {
  // The player stops and restarts every sounding voice on each row; an
  // output sample that falls between the two still hears the voice, at the
  // sample where it stands, so the restart leaves no step larger than the
  // sample's own slope. With a steady volume and during a ramp, through
  // both mixers.
  struct Case {
    bool vector;
    std::uint8_t ramp_control;  // 3: steady; 18h: a ramp looping up and down
  };
  for (Case c : {Case{false, 3}, Case{true, 3}, Case{false, 0x18}, Case{true, 0x18}}) {
    SCOPED_TRACE(testing::Message() << "vector " << c.vector << " ramp " << int{c.ramp_control});
    SetUp();
    pc::gf1_set_vector_mixing(c.vector);
    card.init();
    const double pi = std::acos(-1.0);
    int steepest = 0, last = 0;  // the largest step between two bytes
    for (std::uint32_t i = 0; i <= 64; ++i) {
      const int byte = static_cast<int>(std::lround(100 * std::sin(2 * pi * i / 64)));
      card.poke(i, static_cast<std::uint8_t>(byte));
      steepest = std::max(steepest, std::abs(byte - last));
      last = byte;
    }
    card.select(0);
    card.write8(0x0C, 0);
    card.set_addresses(0, 0, 64);
    card.write16(0x09, 0xE000);
    card.write8(0x06, 0x40 | 8);  // a volume step a sample: 17 ms from C0h to F0h
    card.write8(0x07, 0xC0);
    card.write8(0x08, 0xF0);
    card.write16(0x01, 1024);  // a byte a sample
    card.write8(0x00, 8);
    card.write8(0x0D, c.ramp_control);
    const std::size_t first = frame_of_last_write() + 1;
    for (int row = 0; row < 40; ++row) {
      card.select(0);
      card.write8(0x0D, 3);
      card.write8(0x00, 3);
      pc::spend(60'000);  // two or three output samples while stopped
      card.write8(0x00, 8);
      card.write8(0x0D, c.ramp_control);
      run_for(kMs);
    }
    int worst = 0;
    for (std::size_t i = first + 1; i < host.frames(); ++i)
      worst = std::max(worst, std::abs(host.left(i) - host.left(i - 1)));
    // The steepest step of the sample at the loudest gain the voice reaches
    // (E000h: 0.25, F000h: 0.5), and a ramp's volume step (0.3 %) on top.
    const double loudest = c.ramp_control == 3 ? 0.2505 : 0.501;
    ASSERT_GT(peak(first, false), 100 * 256 * loudest * 0.9);
    EXPECT_LE(worst, (steepest + 100 * 0.003) * 256 * loudest + 1);
  }
  pc::gf1_set_vector_mixing(true);
}

TEST_F(Gf1Test, OutputMutesWhileLineOutIsOffOrTheCardIsHeld) {
  // Each mute is undone by its own write; the voice keeps its place in time
  // while line out or the DAC is off, and stands still while held in reset.
  struct Case {
    const char* what;
    std::uint16_t port_or_reg;  // 0: mix control; otherwise register 4Ch
    std::uint8_t mute, unmute;
  };
  for (Case c : {Case{"mix control 03h", 0, 0x03, 0x01}, Case{"DAC off", 0x4C, 0x05, 0x07},
                 Case{"held in reset", 0x4C, 0x00, 0x07}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    card.init();
    load_square(card, 40, 100);
    card.select(0);
    card.set_addresses(0, 0, 40);
    card.start_voice(1024, 57280, 8);
    run_for(10 * kMs);
    ASSERT_GT(peak(0, false), 1000);
    if (c.port_or_reg == 0)
      pc::outp(kBase, c.mute);
    else
      card.write8(0x4C, c.mute);
    const std::size_t muted = frame_of_last_write();
    run_for(10 * kMs);
    EXPECT_EQ(peak(muted, false), 0);
    EXPECT_EQ(peak(muted, true), 0);
    if (c.port_or_reg == 0)
      pc::outp(kBase, c.unmute);
    else
      card.write8(0x4C, c.unmute);
    const std::size_t back = frame_of_last_write();
    run_for(10 * kMs);
    EXPECT_GT(peak(back, false), 1000);
  }
}

TEST_F(Gf1Test, ProgramAtAnotherBaseReachesNothing) {
  Card elsewhere{0x240};
  elsewhere.init();
  elsewhere.poke(0, 100);
  elsewhere.select(0);
  elsewhere.set_addresses(0, 0, 1);
  elsewhere.start_voice(1024, 57280, 8);
  run_for(10 * kMs);
  EXPECT_EQ(pc::gf1_dram_byte(0), 0);
  EXPECT_EQ(peak(0, false), 0);
  EXPECT_EQ(pc::inp(0x240 + 0x107), 0xFF) << "an empty bus";
  EXPECT_TRUE(pc::gf1_voice_stopped(0));

  // The same program reaches a card jumpered there.
  pc::gf1_set_card_base(0x240);
  pc::power_on(&host);
  elsewhere.init();
  load_square(elsewhere, 16, 100);
  elsewhere.select(0);
  elsewhere.set_addresses(0, 0, 16);
  elsewhere.start_voice(1024, 57280, 8);
  run_for(10 * kMs);
  EXPECT_GT(peak(0, false), 1000);
}

TEST_F(Gf1Test, DramHoldsHalfAMegabyteInAOneMegabyteSpace) {
  card.init();
  struct Case {
    std::uint32_t address;
    std::uint8_t written, read;
  };
  for (Case c : {Case{0x00000, 0x11, 0x11}, Case{0x7FFFF, 0x22, 0x22}, Case{0x80000, 0x33, 0},
                 Case{0xFFFFF, 0x44, 0}}) {
    card.poke(c.address, c.written);
    EXPECT_EQ(card.peek(c.address), c.read) << std::hex << c.address;
    EXPECT_EQ(pc::gf1_dram_byte(c.address), c.read);
  }
}

TEST_F(Gf1Test, EightLoudVoicesDoNotClipButMoreSaturate) {
  // Voices set up while the card is held in reset start together on its
  // release, exactly in phase.
  auto play_together = [&](int voices, std::uint16_t volume) {
    card.write8(0x4C, 0);
    for (int v = 0; v < voices; ++v) {
      card.select(v);
      card.write8(0x0C, voices == 8 && v % 2 ? 15 : 0);
      card.set_addresses(0, 0, 64);
      card.write16(0x09, volume);
      card.write8(0x0D, 3);
      card.write16(0x01, 1024);
      card.write8(0x00, 8);
    }
    card.write8(0x4C, 7);
    const std::size_t first = frame_of_last_write();
    run_for(20 * kMs);
    return first;
  };
  card.init();
  load_square(card, 64, 127);

  // The player's loudest volume on eight voices, hard left and right as the
  // loader pans them, at full scale and in phase: the worst case of the music.
  std::size_t first = play_together(8, 57280);
  const int eight = std::max(peak(first, false), peak(first, true));
  EXPECT_LT(eight, 32767);
  EXPECT_GT(eight, 32000);

  // Fourteen at full volume on one side saturate instead of wrapping round.
  first = play_together(14, 0xFFF0);
  for (std::size_t i = first; i < host.frames(); ++i)
    ASSERT_TRUE(host.left(i) == 32767 || host.left(i) == -32768) << "frame " << i;
}

TEST_F(Gf1Test, VectorMixerMatchesThePlainOneSampleForSample) {
  // Voices at the edges of the mixer's fast paths: steps just under and at
  // two samples, steps of many samples, a loop shorter than one step, a
  // loop running into the unfitted half of DRAM, the top of the address
  // space, full gain on one side and both, and ramps under way.
  struct Voice {
    std::uint32_t start, loop_start, end;
    std::uint16_t frequency, volume;
    std::uint8_t pan, mode, ramp_rate, ramp_mode;
  };
  const Voice voices[] = {
      {0x100, 0x100, 0x180, 2, 0xFFF0, 0, 8, 0, 3},                  // 1/512 a sample
      {0x200, 0x200, 0x5F0, 2046, 0xFFF0, 15, 8, 0, 3},              // just under two
      {0x200, 0x200, 0x7000, 2048, 0xFFF0, 7, 0, 0, 3},              // two, one-shot
      {0x280, 0x280, 0x900, 2180, 57280, 9, 8, 0, 3},                // just over two
      {0x280, 0x280, 0x900, 4778, 57280, 1, 8, 0, 3},                // under 4.67
      {0x280, 0x280, 0x900, 4840, 57280, 14, 8, 0, 3},               // over 4.67
      {0x300, 0x310, 0x335, 8000, 57280, 3, 8, 0, 3},                // a short loop
      {0x400, 0x400, 0x464, 0xFFFE, 57280, 12, 8, 0, 3},             // loop under a step
      {0x7FF00, 0x7FFC0, 0x80040, 1400, 57280, 0, 8, 0, 3},          // into unfitted DRAM
      {0xFFF00, 0xFFF00, 0xFFFFF, 1800, 57280, 15, 0, 0, 3},         // top of the space
      {0x600, 0x600, 0x9F0, 700, 28000, 0, 8, 0x40 | 5, 0x00},       // slow ramp up
      {0x600, 0x600, 0x9F0, 3000, 57280, 15, 8, 0x40 | 9, 0x18},     // bidirectional ramp
      {0x1000, 0x1000, 0x1400, 1500, 57280, 5, 8, 0x80 | 40, 0x08},  // looping ramp
  };
  auto render = [&](bool vector) {
    SetUp();
    pc::gf1_set_vector_mixing(vector);
    card.init();
    std::uint32_t noise = 12345;
    auto fill = [&](std::uint32_t from, std::uint32_t to) {
      for (std::uint32_t a = from; a <= to; ++a) {
        noise = noise * 1103515245 + 12345;
        const std::uint32_t pick = noise >> 24;  // some bytes at the extremes
        card.poke(a, static_cast<std::uint8_t>(pick < 16 ? 0x80 : pick < 32 ? 0x7F : pick));
      }
    };
    fill(0x100, 0x1400);
    fill(0x7FF00, 0x7FFFF);
    for (std::size_t v = 0; v < std::size(voices); ++v) {
      const Voice& x = voices[v];
      card.select(static_cast<int>(v));
      card.write8(0x0C, x.pan);
      card.set_addresses(x.start, x.loop_start, x.end);
      card.write16(0x09, x.volume);
      card.write8(0x06, x.ramp_rate);
      card.write8(0x07, 0x40);
      card.write8(0x08, 0xF0);
      card.write16(0x01, x.frequency);
      card.write8(0x00, x.mode);
      card.write8(0x0D, x.ramp_mode);
    }
    run_for(300 * kMs);
    return host.lr;
  };
  const std::vector<std::int16_t> plain = render(false);
  const std::vector<std::int16_t> vector = render(true);
  ASSERT_EQ(vector.size(), plain.size());
  ASSERT_GT(peak(0, false), 1000);
  ASSERT_GT(peak(0, true), 1000);
  for (std::size_t i = 0; i < plain.size(); ++i)
    ASSERT_EQ(vector[i], plain[i]) << "frame " << i / 2 << (i % 2 ? " right" : " left");
}

}  // namespace
