// S3M module loader: the module state that the player walks.
#pragma once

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

int load_s3m_gus(const char* name);
int load_s3m_silent(const char* name);
void unpack_pattern(const std::uint8_t* packed, PatternGrid* grid);
