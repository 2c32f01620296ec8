// S3M module loader: header, orders, instruments and patterns into the static
// module state, and for the GUS the samples into the card's DRAM.
//
// The player needs eight channels of 8-bit mono samples, at most 31
// instruments, 64 patterns and 256 orders. A file beyond that fails to load
// instead of overrunning a table; so does a packed pattern or sample larger
// than the work buffer, or samples that do not fit the card's 512 KB.
#include "music/s3m.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "machine/pc.h"
#include "music/gus.h"

ModuleHeader module_header;
std::uint8_t order_table[kOrderTableSize];
Instrument instrument_table[kMaxInstruments];
PatternGrid* pattern_table[kMaxPatterns];

namespace {

// ST3 writes 99 as the pattern count of some files that hold 17 patterns.
constexpr std::uint16_t kOddPatternCount = 99;
constexpr std::uint16_t kOddPatternCountMeans = 17;
constexpr std::uint16_t kUnsignedSamples = 2;
constexpr std::uint8_t kPanPosition = 0x0C;  // GF1 voice register, 0 left .. 15 right

// The module being loaded, for the note that says why a load failed.
const char* loading_name = "";

// Notes why the module is refused, then fails the load.
__attribute__((format(printf, 1, 2))) bool refuse(const char* format, ...) {
  char reason[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  pc::note_load_failure(loading_name, "%s", reason);
  return false;
}

// A read of zero bytes counts as failed, as with a plain fread of one record.
bool read_exact(pc::FileHandle f, void* dst, std::size_t n) {
  return n != 0 && pc::file_read(f, dst, n) == n;
}

bool seek_to(pc::FileHandle f, std::uint16_t paragraph) {
  return pc::file_seek(f, 16u * paragraph);
}

bool read_word(pc::FileHandle f, std::uint16_t* value) {
  std::uint8_t b[2];
  if (!read_exact(f, b, 2)) return false;
  *value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool read_words(pc::FileHandle f, std::uint16_t* dst, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i)
    if (!read_word(f, &dst[i])) return false;
  return count != 0;
}

bool counts_fit(const ModuleHeader& h) {
  const std::uint16_t patterns = h.pattern_count();
  return h.order_count() <= kOrderTableSize && h.instrument_count() <= kMaxInstruments &&
         (patterns <= kMaxPatterns || patterns == kOddPatternCount);
}

// Reads one packed pattern into the work buffer and expands it into a new
// grid. The stored length counts its own two bytes, so a pattern at the very
// end of the file may come up to two bytes short; that still loads.
bool load_pattern(pc::FileHandle f, int index, std::uint8_t* work) {
  std::uint16_t length;
  if (!read_word(f, &length) || length == 0 || length > kWorkBufferBytes) return false;
  const std::size_t got = pc::file_read(f, work, length);
  if (got + 2 < length) return false;
  auto* grid = static_cast<PatternGrid*>(pc::farmalloc(kPatternGridBytes));
  if (!grid) return false;
  pattern_table[index] = grid;
  unpack_pattern(work, got, grid);
  return true;
}

bool sample_fits(const Instrument& ins, std::uint32_t dram) {
  const std::uint32_t n = ins.length();
  return n <= kWorkBufferBytes && n <= kGusDramBytes - dram;
}

// Samples go end to end into DRAM from address 0, one byte at a time.
bool upload_samples(pc::FileHandle f, std::uint8_t* work) {
  const std::uint8_t flip = module_header.sample_format() == kUnsignedSamples ? 0x80 : 0x00;
  std::uint32_t dram = 0;
  for (int i = 0; i < module_header.instrument_count(); ++i) {
    Instrument& ins = instrument_table[i];
    if (ins.length() == 0) continue;
    const std::uint16_t n = static_cast<std::uint16_t>(ins.length() & 0xFFFF);
    if (!seek_to(f, ins.sample_position()) || !read_exact(f, work, n)) return false;
    ins.set_dword(0x28, dram);
    for (std::uint16_t k = 0; k < n; ++k) gus_poke(dram++, work[k] ^ flip);
  }
  return true;
}

// Without a card the samples are neither read nor sent, but the load takes the
// virtual time that reading and uploading them takes (five port accesses a
// byte, three for each pan), so that the music starts, and every sync mark
// falls, at the same moment with "No music" as with the GUS.
void spend_upload_time() {
  std::int64_t bytes = 0;
  for (int i = 0; i < module_header.instrument_count(); ++i)
    bytes += instrument_table[i].length() & 0xFFFF;
  pc::cpu_work(bytes, pc::Work::FileByte);
  pc::cpu_work(bytes * 5 + kPatternChannels * 3, pc::Work::GusPort);
}

// Channel types 8..15 (and 255, switched off) pan hard left, 0..7 hard right.
void set_pan_positions() {
  for (std::uint8_t v = 0; v < kPatternChannels; ++v) {
    gus_select_voice(v);
    gus_write8(kPanPosition, (module_header.channel_setting(v) & 0x08) ? 0 : 15);
  }
}

bool load_module(pc::FileHandle f, std::uint8_t* work, bool with_card) {
  std::uint16_t instrument_pointers[256];
  std::uint16_t pattern_pointers[256];
  if (!read_exact(f, module_header.bytes, sizeof module_header.bytes))
    return refuse("the file ends inside the module header");
  if (!counts_fit(module_header))
    return refuse("%u orders, %u instruments and %u patterns; at most 256, 31 and 64 play",
                  module_header.order_count(), module_header.instrument_count(),
                  module_header.pattern_count());
  if (!read_exact(f, order_table, module_header.order_count()))
    return refuse("the file ends inside the order list");
  if (!read_words(f, instrument_pointers, module_header.instrument_count()))
    return refuse("no instruments, or the file ends inside their pointers");
  if (!read_words(f, pattern_pointers, module_header.pattern_count()))
    return refuse("no patterns, or the file ends inside their pointers");
  if (module_header.pattern_count() == kOddPatternCount) {
    module_header.bytes[0x24] = kOddPatternCountMeans;
    module_header.bytes[0x25] = 0;
  }

  std::uint32_t dram = 0;
  for (int i = 0; i < module_header.instrument_count(); ++i) {
    Instrument& ins = instrument_table[i];
    if (!seek_to(f, instrument_pointers[i]) || !read_exact(f, ins.bytes, sizeof ins.bytes))
      return refuse("instrument %d lies past the end of the file", i + 1);
    if (ins.c2_frequency() == 0) ins.set_dword(0x20, 1);
    if (!sample_fits(ins, dram))
      return refuse("the sample of instrument %d (%u bytes) does not fit the card's 512 KB", i + 1,
                    static_cast<unsigned>(ins.length()));
    dram += ins.length();
  }
  for (int i = 0; i < module_header.pattern_count(); ++i)
    if (!seek_to(f, pattern_pointers[i]) || !load_pattern(f, i, work))
      return refuse("pattern %d is cut short or larger than the work buffer", i);

  if (with_card && !upload_samples(f, work)) return refuse("the file ends inside a sample");
  pc::file_close(f);
  if (with_card)
    set_pan_positions();
  else
    spend_upload_time();
  return true;
}

int load_s3m(const char* name, bool with_card) {
  loading_name = name;
  auto* work = static_cast<std::uint8_t*>(pc::farmalloc(kWorkBufferBytes));
  if (!work) return 0;
  const pc::FileHandle f = pc::file_open(name);
  if (!f) {
    pc::farfree(work);
    return 0;
  }
  // On failure the grids made so far stay in the pattern table, where
  // free_module finds them; the file and the work buffer go back at once.
  if (!load_module(f, work, with_card)) {
    pc::file_close(f);
    pc::farfree(work);
    return 0;
  }
  pc::farfree(work);
  return 1;
}

}  // namespace

int load_s3m_gus(const char* name) {
  return load_s3m(name, true);
}

int load_s3m_silent(const char* name) {
  return load_s3m(name, false);
}

void unpack_pattern(const std::uint8_t* packed, std::size_t length, PatternGrid* grid) {
  for (int i = 0; i < kPatternRows * kPatternChannels; ++i) grid[i] = {255, 255, 255, 255, 0};
  std::size_t at = 0;
  int row = 0;
  auto have = [&](std::size_t n) { return length - at >= n; };
  while (row < kPatternRows && have(1)) {
    const std::uint8_t lead = packed[at++];
    if (lead == 0) {
      ++row;
      continue;
    }
    // Channels 8..31 are read past and dropped: there are only eight voices.
    PatternCell dropped;
    const int channel = lead & 0x1F;
    PatternCell& cell =
        channel < kPatternChannels ? grid[row * kPatternChannels + channel] : dropped;
    if (lead & 0x20) {
      if (!have(2)) return;
      cell.note = packed[at];
      const std::uint8_t n = packed[at + 1];
      cell.instrument = n == 0 ? 255 : (n - 1 > 31 ? 31 : n - 1);
      at += 2;
    }
    if (lead & 0x40) {
      if (!have(1)) return;
      cell.volume = packed[at] > 63 ? 63 : packed[at];
      at += 1;
    }
    if (lead & 0x80) {
      if (!have(2)) return;
      cell.command = packed[at];
      cell.info = packed[at + 1];
      at += 2;
    }
  }
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  module_header = {};
  std::fill(std::begin(order_table), std::end(order_table), 0);
  std::fill(std::begin(instrument_table), std::end(instrument_table), Instrument{});
  std::fill(std::begin(pattern_table), std::end(pattern_table), nullptr);  // the heap is new too
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
