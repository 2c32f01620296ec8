// The GF1 mixer's throughput: eight looped voices at the player's loudest
// volume, hard left and right, rendered for 60 s of virtual time and taken out
// a retrace's worth at a time, as the machine does. Reports how many times
// faster than real time it renders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/host.h"
#include "machine/pc.h"

namespace {

constexpr std::uint16_t kBase = 0x220;

void write8(std::uint8_t reg, std::uint8_t value) {
  pc::outp(kBase + 0x103, reg);
  pc::outp(kBase + 0x105, value);
}
void write16(std::uint8_t reg, std::uint16_t value) {
  pc::outp(kBase + 0x103, reg);
  pc::outpw(kBase + 0x104, value);
}
void set_address(std::uint8_t high_reg, std::uint32_t a) {
  write16(high_reg + 1, static_cast<std::uint16_t>((a << 9) & 0xFE00));
  write16(high_reg, static_cast<std::uint16_t>((a >> 7) & 0x1FFF));
}

// Eight voices, each a looped sine of its own length and pitch, ramped up to
// 57280 as the player starts its notes.
void start_eight_voices() {
  static pc::Host host;
  pc::power_on(&host);
  write8(0x4C, 7);
  write8(0x0E, 0xCD);
  pc::outp(kBase, 0x01);
  const std::uint16_t frequencies[8] = {195, 330, 392, 261, 523, 147, 440, 700};
  std::uint32_t at = 0;
  for (int v = 0; v < 8; ++v) {
    const std::uint32_t length = 2000 + 1500 * static_cast<std::uint32_t>(v);
    for (std::uint32_t i = 0; i < length; ++i) {
      write16(0x43, static_cast<std::uint16_t>((at + i) & 0xFFFF));
      write8(0x44, static_cast<std::uint8_t>((at + i) >> 16));
      const double s = 120 * std::sin(2 * 3.14159265358979 * 7 * i / length);
      pc::outp(kBase + 0x107, static_cast<std::uint8_t>(static_cast<int>(s)));
    }
    pc::outp(kBase + 0x102, static_cast<std::uint8_t>(v));
    write8(0x0C, v % 2 ? 15 : 0);
    write8(0x06, 63);
    set_address(0x0A, at);
    set_address(0x02, at);
    set_address(0x04, at + length);
    write16(0x09, 28000);
    write8(0x07, 28000 >> 8);
    write8(0x08, 57280 >> 8);
    write16(0x01, frequencies[v]);
    write8(0x00, 8);
    write8(0x0D, 0x00);
    at += length;
  }
}

void BM_EightLoopedVoices(benchmark::State& state) {
  start_eight_voices();
  constexpr pc::Nanos kSecond = 1'000'000'000;
  constexpr pc::Nanos kRetrace = 14'268'000;
  constexpr pc::Nanos kSpan = 60 * kSecond;
  std::vector<std::int16_t> chunk(2 * 4096);
  pc::Nanos t = pc::now();
  double real_s = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const pc::Nanos end = t + kSpan; t < end;) {
      t += kRetrace;
      pc::gf1_render_until(t);
      while (std::size_t n = pc::gf1_take_audio(chunk.data(), chunk.size() / 2)) frames += n;
    }
    real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(chunk.data());
  }
  state.counters["x_realtime"] = static_cast<double>(state.iterations()) * 60.0 / real_s;
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_EightLoopedVoices)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
