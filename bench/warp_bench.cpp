// One frame of the warped bear texture: 160 x 100 cells, each a 16-bit store
// into video memory through the machine. Wall-clock cost on this machine and
// the virtual time the frame is charged (virtual_us); the part draws as fast
// as that allows, so the virtual time sets its frame rate.
#include <benchmark/benchmark.h>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "parts/warp_bear.h"

namespace {

void BM_WarpFrame(benchmark::State& state) {
  static pc::Host host;
  pc::power_on(&host);
  pc::bios_set_mode(0x13);
  for (int i = 0; i < kBearTextureBytes; ++i) bear_texture[i] = static_cast<std::uint8_t>(i * 7);
  fill_warp_tables();
  warp_origin_u = static_cast<std::int32_t>(0xFFE00000u);
  warp_origin_v = 0;
  std::int16_t n = 0;
  double w = 1.0, s = 131072.0;
  const pc::Nanos start = pc::now();
  std::int64_t frames = 0;
  for (auto _ : state) {
    draw_warp_view(n, s);
    advance_angle(&n, w);
    s -= 128.0;
    w += 0.02;
    ++frames;
  }
  const double virtual_us =
      static_cast<double>(pc::now() - start) / 1e3 / static_cast<double>(frames);
  state.counters["virtual_us"] = virtual_us;
  state.counters["virtual_fps"] = 1e6 / virtual_us;
}
BENCHMARK(BM_WarpFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
