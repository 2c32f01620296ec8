// The S3M file layout that our two modules are written in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kRows = 64;
constexpr int kChannels = 8;
constexpr std::uint8_t kNoNote = 255;
constexpr std::uint8_t kNoteCut = 254;
constexpr std::uint8_t kNoVolume = 255;
constexpr std::uint8_t kNoCommand = 255;

// One cell as a tracker shows it. instrument is the file's 1-based number (0 = none).
struct Cell {
  std::uint8_t note = kNoNote;
  std::uint8_t instrument = 0;
  std::uint8_t volume = kNoVolume;
  std::uint8_t command = kNoCommand;
  std::uint8_t info = 0;
  bool operator==(const Cell&) const = default;
};

using Row = std::array<Cell, kChannels>;
using Pattern = std::array<Row, kRows>;

struct Sample {
  std::string name;         // up to 27 characters
  std::vector<float> data;  // -1..1, written as unsigned 8-bit
  std::uint32_t loop_begin = 0;
  std::uint32_t loop_end = 0;  // exclusive; 0 with looped == false
  bool looped = false;
  std::uint32_t c2 = 8363;
  std::uint8_t volume = 63;
};

struct Module {
  std::string title;
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  std::uint8_t master_volume = 48;     // stereo flag added on write
  std::array<bool, kChannels> left{};  // hard left or hard right, in every player
  std::vector<std::uint8_t> orders;    // pattern numbers, without the end mark
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;
};

// Quantises a sample the way the file stores it: unsigned 8-bit, 128 = silence.
std::vector<std::uint8_t> quantise(const std::vector<float>& data);

// The whole file.
std::vector<std::uint8_t> write_s3m(const Module& module);

}  // namespace music
