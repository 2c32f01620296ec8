// The music's two heavy paths: loading a module that fills the card's DRAM
// byte by byte through the ports, and a row of eight new notes in the tick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/s3m.h"
#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/s3m.h"

namespace {

// Eight looped 64,000-byte samples (512,000 bytes of DRAM) and one pattern
// whose every row starts a note on each of the eight channels.
std::string write_full_module() {
  constexpr int kSamples = 8;
  constexpr std::uint32_t kLength = 64000;
  formats::s3m::Module m;
  for (int i = 0; i < kSamples; ++i) {
    formats::s3m::Sample s{.looped = true, .loop_end = kLength};
    for (std::uint32_t k = 0; k < kLength; ++k)
      s.data.push_back(static_cast<std::uint8_t>(k * static_cast<std::uint32_t>(i + 3)));
    m.samples.push_back(s);
  }
  std::vector<formats::s3m::Event> events;
  for (int row = 0; row < 64; ++row)
    for (int ch = 0; ch < 8; ++ch)
      events.push_back({.row = row,
                        .channel = ch,
                        .note = 0x40 + (row + ch) % 12,
                        .instrument = 1 + ch,
                        .volume = 48});
  m.patterns = {formats::s3m::pack(events)};
  // A folder of this process's own: benchmarks of several builds may run at once.
  const std::string dir = "/tmp/cobalt_music_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  formats::write_file(dir + "/cobalt_bench.s3m", formats::s3m::build(m));
  return dir;
}

pc::Host quiet_host;

void BM_LoadModuleIntoFullDram(benchmark::State& state) {
  const std::string dir = write_full_module();
  pc::Nanos virtual_ns = 0;
  for (auto _ : state) {
    pc::power_on(&quiet_host);
    pc::set_data_dir(dir.c_str());
    gus_init(0x220);
    const pc::Nanos before = pc::now();
    if (!load_s3m_gus("cobalt_bench.s3m")) state.SkipWithError("module did not load");
    virtual_ns = pc::now() - before;
    free_module();
  }
  state.counters["virtual_s"] = static_cast<double>(virtual_ns) / 1e9;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadModuleIntoFullDram)->Unit(benchmark::kMillisecond);

// Eight notes with new instruments on every row: the tick's heaviest case.
void BM_GusTickRowOfEightNotes(benchmark::State& state) {
  const std::string dir = write_full_module();
  pc::power_on(&quiet_host);
  pc::set_data_dir(dir.c_str());
  gus_init(0x220);
  if (!load_s3m_gus("cobalt_bench.s3m")) state.SkipWithError("module did not load");
  ticks_per_row = 1;
  start_music(0);
  for (auto _ : state) gus_tick();
  stop_music();
  free_module();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GusTickRowOfEightNotes);

}  // namespace
