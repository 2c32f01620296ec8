// The music's two heavy paths: loading a module that fills the card's DRAM
// byte by byte through the ports, and a row of eight new notes in the tick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/gf1.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/s3m.h"

namespace {

void put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Eight looped 64,000-byte samples (512,000 bytes of DRAM) and one pattern
// whose every row starts a note on each of the eight channels.
std::string write_full_module() {
  constexpr int kSamples = 8;
  constexpr std::uint32_t kLength = 64000;
  std::vector<std::uint8_t> f(96, 0);
  f[0x1C] = 0x1A;
  f[0x1D] = 16;
  put16(f, 0x20, 2);
  put16(f, 0x22, kSamples);
  put16(f, 0x24, 1);
  put16(f, 0x2A, 2);
  std::memcpy(&f[0x2C], "SCRM", 4);
  for (int c = 0; c < 8; ++c) f[0x40 + c] = static_cast<std::uint8_t>(c);
  f.push_back(0);
  f.push_back(255);
  const std::size_t pointers = f.size();
  f.resize(f.size() + 2 * (kSamples + 1), 0);
  auto align = [&] {
    while (f.size() % 16) f.push_back(0);
    return f.size();
  };
  std::vector<std::size_t> headers;
  for (int i = 0; i < kSamples; ++i) {
    const std::size_t at = align();
    headers.push_back(at);
    put16(f, pointers + 2 * i, static_cast<std::uint32_t>(at / 16));
    f.resize(at + 80, 0);
    f[at] = 1;
    put16(f, at + 0x10, kLength);
    put16(f, at + 0x18, kLength);
    f[at + 0x1F] = 1;
    put16(f, at + 0x20, 8363);
  }
  std::vector<std::uint8_t> packed;
  for (int row = 0; row < 64; ++row) {
    for (int ch = 0; ch < 8; ++ch) {
      packed.insert(packed.end(), {static_cast<std::uint8_t>(0x60 | ch),
                                   static_cast<std::uint8_t>(0x40 + (row + ch) % 12),
                                   static_cast<std::uint8_t>(1 + ch), 48});
    }
    packed.push_back(0);
  }
  const std::size_t pattern = align();
  put16(f, pointers + 2 * kSamples, static_cast<std::uint32_t>(pattern / 16));
  f.resize(pattern + 2, 0);
  put16(f, pattern, static_cast<std::uint32_t>(packed.size() + 2));
  f.insert(f.end(), packed.begin(), packed.end());
  for (int i = 0; i < kSamples; ++i) {
    const std::size_t at = align();
    put16(f, headers[i] + 0x0E, static_cast<std::uint32_t>(at / 16));
    for (std::uint32_t k = 0; k < kLength; ++k) f.push_back(static_cast<std::uint8_t>(k * (i + 3)));
  }
  // A folder of this process's own: benchmarks of several builds may run at once.
  const std::string dir = "/tmp/cobalt_music_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::FILE* out = std::fopen((dir + "/cobalt_bench.s3m").c_str(), "wb");
  if (out) {
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
  }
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
