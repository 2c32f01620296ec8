// One move of a credit panel: 128 frames, each clearing and blending up to 64
// rows of 128 pixels in video memory, paced by the retrace. Wall-clock cost
// on this machine, and the retraces the move took in virtual time (128 while
// every frame's drawing fits in one).
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "parts/credits.h"
#include "parts/parts.h"
#include "platform/timer.h"

namespace {

void BM_CreditMove(benchmark::State& state) {
  static pc::Host host;
  pc::power_on(&host);
  pc::bios_set_mode(0x13);
  std::vector<std::uint8_t> panels[2] = {std::vector<std::uint8_t>(kPanelBytes, 7),
                                         std::vector<std::uint8_t>(kPanelBytes, 9)};
  std::vector<std::uint8_t> mask(kPanelBytes);
  dissolve_mask = mask.data();
  seed_random(1);
  build_dissolve_mask();
  build_row_tables();
  wait_retrace();
  const pc::Nanos start = pc::now();
  std::int64_t moves = 0;
  for (auto _ : state) {
    if (moves % 2 == 0)
      lower_panel(panels[0].data(), panels[1].data());
    else
      raise_panel(panels[1].data(), panels[0].data());
    ++moves;
  }
  const double frame_ns = 1e9 / 70.086;
  state.counters["retraces"] =
      static_cast<double>(pc::now() - start) / frame_ns / static_cast<double>(moves);
  dissolve_mask = nullptr;
}
BENCHMARK(BM_CreditMove)->Unit(benchmark::kMillisecond);

}  // namespace
