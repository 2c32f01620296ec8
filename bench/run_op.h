// The common frame of the per-operation benchmarks: a freshly powered machine
// in the given video mode, the operation repeated, and the virtual time each
// repeat was charged (virtual_us) beside the wall-clock cost.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"

template <typename Op>
void run_op(benchmark::State& state, std::uint8_t mode, Op op) {
  static pc::Host host;
  pc::power_on(&host);
  pc::bios_set_mode(mode);
  const pc::Nanos start = pc::now();
  std::int64_t n = 0;
  for (auto _ : state) {
    op();
    ++n;
  }
  state.counters["virtual_us"] =
      static_cast<double>(pc::now() - start) / 1e3 / static_cast<double>(n);
}
