// Scream Tracker 3 modules in the file layout the tracker writes: header,
// order list, instrument and pattern pointers, an optional pan table, the
// instrument headers, the packed patterns, then the sample data, each block
// on a 16-byte boundary. Every field is written as given, so a test can make
// a file that a reader must refuse; Layout says where the blocks went, for
// spoiling one afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/bytes.h"

namespace formats::s3m {

constexpr int kRows = 64;

// One cell of a pattern; -1 leaves a field out. A note or an instrument
// brings both bytes (255 for no note, 0 for no instrument); command and info
// go together.
struct Event {
  int row = 0;
  int channel = 0;  // 0..31
  int note = -1;
  int instrument = -1;  // the file's 1-based number
  int volume = -1;
  int command = -1;
  int info = 0;
};

// Packs events, in row order, into pattern data: 64 rows, each ended by 0,
// without the pattern's length word.
Bytes pack(const std::vector<Event>& events);

struct Sample {
  Bytes data{};  // the stored bytes; empty: no data block and a data pointer of 0
  std::uint32_t c2 = 8363;
  bool looped = false;
  std::uint32_t loop_begin = 0;
  std::uint32_t loop_end = 0;
  std::int64_t length = -1;       // the length field; -1: data.size()
  std::uint32_t gus_address = 0;  // the field at 28h, where the tracker keeps a GUS address
  std::uint8_t volume = 64;       // 0..64
  std::string file_name{};        // up to 12 characters
  std::string name{};             // up to 27 characters
};

struct Module {
  std::vector<std::uint8_t> orders{0, 255};  // as stored, end marks included
  std::vector<Sample> samples{};
  std::vector<Bytes> patterns{};    // packed rows, without the length word
  std::uint16_t sample_format = 2;  // 1: signed, 2: unsigned
  int pattern_count =
      -1;  // the header's count and pointer slots; -1: patterns.size(); spare slots are 0
  std::array<std::uint8_t, 32> channels{0,   8,   1,   9,   2,   10,  3,   11,  255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  std::string title{};  // up to 27 characters
  std::uint8_t global_volume = 64;
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  std::uint8_t master_volume = 0xB0;  // bit 7: stereo
  std::uint8_t click_removal = 0;     // channels the tracker keeps for GUS click removal
  std::optional<std::array<std::uint8_t, 32>> pan;  // a pan table after the pointers
};

// Where write put each block: the offsets of the two pointer tables, of each
// instrument header and pattern (its length word), and of each sample's data
// (0 for a sample without data).
struct Layout {
  std::size_t instrument_pointers = 0;
  std::size_t pattern_pointers = 0;
  std::vector<std::size_t> instruments;
  std::vector<std::size_t> patterns;
  std::vector<std::size_t> sample_data;
};

Bytes build(const Module& m, Layout* layout = nullptr);

}  // namespace formats::s3m
