// load_s3m_silent and load_s3m_gus over any file, then a short walk of the
// player over what loaded. Neither loader may read or write outside its
// tables, a buffer or the card's 512 KB; a failed load keeps only pattern
// grids, which free_module gives back; a GUS load puts every sample inside
// the card's memory with the bytes of the file.
#include <cstring>

#include "fuzz_support.h"
#include "machine/gf1.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/s3m.h"

namespace {

constexpr std::uint16_t kCardBase = 0x220;
constexpr int kRowsToPlay = 4 * kPatternRows;
// Virtual time between two rows, so that the card mixes the voices the rows
// started (their addresses and loop points come from the file) and then
// renders the audio up to the next row.
constexpr pc::Nanos kRowGapNs = 200'000;

// The state the sequencer starts with: nothing loaded, the player stopped.
void reset_music() {
  std::memset(&module_header, 0, sizeof module_header);
  std::memset(order_table, 0, sizeof order_table);
  std::memset(instrument_table, 0, sizeof instrument_table);
  std::memset(pattern_table, 0, sizeof pattern_table);
  playing = 0;
  music_sync_flag = 0;
  music_tick_count = 0;
  tick_counter = 0;
}

int grids_in_table() {
  int n = 0;
  for (PatternGrid* g : pattern_table) n += g != nullptr;
  return n;
}

// After a load, good or bad, the far heap holds the grids and nothing else.
void check_heap_holds_only_grids() {
  FUZZ_CHECK(
      pc::heap_bytes_in_use() == static_cast<std::size_t>(grids_in_table()) * kPatternGridBytes,
      "a load left something besides pattern grids on the far heap");
}

void check_loaded_patterns() {
  const int count = module_header.pattern_count();
  FUZZ_CHECK(count <= kMaxPatterns, "a module of more patterns than the table holds loaded");
  for (int i = 0; i < count; ++i)
    FUZZ_CHECK(pattern_table[i] != nullptr, "a loaded module lacks one of its grids");
}

void check_samples_on_card(const std::uint8_t* file, std::size_t size) {
  const std::uint8_t flip = module_header.sample_format() == 2 ? 0x80 : 0x00;
  for (int i = 0; i < module_header.instrument_count(); ++i) {
    const Instrument& ins = instrument_table[i];
    if (ins.length() == 0) continue;
    const std::uint32_t n = ins.length() & 0xFFFF;
    const std::uint32_t at = ins.dram_address();
    FUZZ_CHECK(at <= kGusDramBytes && n <= kGusDramBytes - at,
               "a sample lies outside the card's memory");
    const std::size_t from = 16 * static_cast<std::size_t>(ins.sample_position());
    FUZZ_CHECK(from + n <= size, "a sample loaded from beyond the end of the file");
    for (std::uint32_t k = 0; k < n; ++k)
      FUZZ_CHECK(pc::gf1_dram_byte(at + k) == (file[from + k] ^ flip),
                 "a sample byte on the card differs from the file");
  }
}

void play_a_while(void (*tick)()) {
  ticks_per_row = 1;  // a row on every tick
  start_music(0);
  for (int row = 0; row < kRowsToPlay; ++row) {
    tick();
    pc::spend(kRowGapNs);
    pc::gf1_render_until(pc::now());
  }
  stop_music();
  ticks_per_row = 33;
}

void free_everything() {
  free_module();
  FUZZ_CHECK(pc::heap_bytes_in_use() == 0, "free_module left grids on the far heap");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::power_on();
  pc::gf1_set_card_base(kCardBase);
  gus_init(kCardBase);  // silences the voices that the input before started
  reset_music();
  const char* name = fuzz::write_input(data, size);

  const int silent = load_s3m_silent(name);
  FUZZ_CHECK(silent == 0 || silent == 1, "load_s3m_silent returned neither 0 nor 1");
  check_heap_holds_only_grids();
  if (silent) {
    check_loaded_patterns();
    play_a_while(silent_tick);
  }
  free_everything();

  gus_init(kCardBase);
  const int gus = load_s3m_gus(name);
  FUZZ_CHECK(gus == 0 || gus == 1, "load_s3m_gus returned neither 0 nor 1");
  FUZZ_CHECK(!gus || silent, "a module loads for the card but not silently");
  check_heap_holds_only_grids();
  if (gus) {
    check_loaded_patterns();
    check_samples_on_card(data, size);
    play_a_while(gus_tick);
  }
  free_everything();
  return 0;
}
