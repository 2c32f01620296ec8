// Headless throughput of the machine under a demo-like load: every frame one
// full-screen copy into video memory and one palette load, each after waiting
// for the retrace. Reports how many times faster than real time it runs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"

namespace {

void wait_retrace() {
  while (pc::inp(0x3DA) & 8) pc::idle();
  while (!(pc::inp(0x3DA) & 8)) pc::idle();
}

void BM_FrameLoad(benchmark::State& state) {
  static pc::Host host;
  static std::uint8_t screen[64000];
  static std::uint8_t palette[768];
  for (int i = 0; i < 64000; ++i) screen[i] = static_cast<std::uint8_t>(i);
  pc::power_on(&host);
  pc::bios_set_mode(0x13);
  const int frames = 700;  // ten seconds of display
  double virtual_s = 0, real_s = 0;
  for (auto _ : state) {
    pc::Nanos start = pc::now();
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
      wait_retrace();
      pc::outp(0x3C8, 0);
      pc::outsb(0x3C9, palette, sizeof palette);
      pc::vmem_copy_in(0, screen, sizeof screen);
      palette[f % 768] = static_cast<std::uint8_t>(f & 63);
    }
    real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    virtual_s += static_cast<double>(pc::now() - start) * 1e-9;
  }
  state.counters["x_realtime"] = virtual_s / real_s;
}
BENCHMARK(BM_FrameLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
