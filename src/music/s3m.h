// S3M module loader: the module state that the player walks.
#pragma once

#include <cstddef>
#include <cstdint>

struct PatternCell {
  std::uint8_t note;        // octave << 4 | semitone; 254 note cut; 255 empty
  std::uint8_t instrument;  // record index 0..30; 255 empty
  std::uint8_t volume;      // 0..63; 255 empty
  std::uint8_t command;     // 255 empty
  std::uint8_t info;        // 0 empty
};
static_assert(sizeof(PatternCell) == 5);

constexpr int kPatternRows = 64;
constexpr int kPatternChannels = 8;
using PatternGrid = PatternCell;  // 64 rows x 8 channels, 2560 bytes
constexpr std::size_t kPatternGridBytes = kPatternRows * kPatternChannels * sizeof(PatternCell);

constexpr std::uint8_t kNoteEmpty = 255;
constexpr std::uint8_t kNoteCut = 254;
constexpr std::uint8_t kOrderEnd = 255;
constexpr std::uint8_t kSyncInfo = 0x80;  // any command with this info byte is a sync mark

// What this player's module state holds; a file beyond it fails to load.
constexpr int kMaxInstruments = 31;
constexpr int kMaxPatterns = 64;
constexpr int kOrderTableSize = 256;
constexpr std::uint32_t kWorkBufferBytes = 64000;  // one packed pattern or one sample
constexpr std::uint32_t kGusDramBytes = 512 * 1024;

// The first 96 bytes of the file, kept as read (words little-endian).
struct ModuleHeader {
  std::uint8_t bytes[96];
  std::uint16_t order_count() const { return word(0x20); }
  std::uint16_t instrument_count() const { return word(0x22); }
  std::uint16_t pattern_count() const { return word(0x24); }  // after the 99 rule once loaded
  std::uint16_t sample_format() const { return word(0x2A); }  // 2: unsigned samples
  std::uint8_t channel_setting(int channel) const { return bytes[0x40 + channel]; }
  std::uint16_t word(int at) const {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
};

// The 80-byte S3M instrument header, kept as read; the loader fills in the
// sample's DRAM address in the four reserved bytes at 28h.
struct Instrument {
  std::uint8_t bytes[80];
  std::uint16_t sample_position() const { return word(0x0E); }  // in 16-byte units
  std::uint32_t length() const { return dword(0x10); }
  std::uint32_t loop_begin() const { return dword(0x14); }
  std::uint32_t loop_end() const { return dword(0x18); }
  bool looped() const { return bytes[0x1F] & 1; }
  std::uint32_t c2_frequency() const { return dword(0x20); }
  std::uint32_t dram_address() const { return dword(0x28); }
  void set_dword(int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::uint16_t word(int at) const {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  std::uint32_t dword(int at) const {
    return static_cast<std::uint32_t>(word(at)) | static_cast<std::uint32_t>(word(at + 2)) << 16;
  }
};
static_assert(sizeof(ModuleHeader) == 96 && sizeof(Instrument) == 80);

extern ModuleHeader module_header;
extern std::uint8_t order_table[kOrderTableSize];
extern Instrument instrument_table[kMaxInstruments];
extern PatternGrid* pattern_table[kMaxPatterns];

int load_s3m_gus(const char* name);
int load_s3m_silent(const char* name);
// Expands `length` bytes of packed pattern data into a grid. It stops after
// the 64th end-of-row byte or at the end of the data, whichever comes first.
void unpack_pattern(const std::uint8_t* packed, std::size_t length, PatternGrid* grid);
