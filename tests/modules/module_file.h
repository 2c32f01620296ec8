// A small independent reader of our S3M files, for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TestCell {
  int note = 255;      // 255 empty, 254 cut
  int instrument = 0;  // 1-based, 0 none
  int volume = 255;
  int command = 255;
  int info = 0;
};

struct TestSample {
  std::string signature;
  int type = 0;
  std::uint32_t data_offset = 0;  // 16 * low word at 0Eh
  int pointer_high = 0;           // byte 0Dh
  std::uint32_t length = 0, loop_begin = 0, loop_end = 0, c2 = 0;
  int flags = 0;
  std::vector<std::uint8_t> data;  // as stored (unsigned)
  std::string name;
};

struct TestModule {
  std::vector<std::uint8_t> bytes;
  std::string signature;
  int type = 0, order_count = 0, instrument_count = 0, pattern_count = 0, sample_format = 0;
  int speed = 0, tempo = 0;
  std::array<int, 32> channel_settings{};
  std::vector<int> orders;  // as in the file, end marks included
  std::vector<TestSample> samples;
  std::vector<std::vector<TestCell>> patterns;  // 64 * 8 cells each
  std::vector<int> row_ends;                    // end-of-row bytes found in each pattern
};

// Reads the file; throws std::runtime_error on a malformed file.
TestModule read_module(const std::string& path);

const TestCell& cell(const TestModule& m, int pattern, int row, int channel);

// The song's rows in play order, from order 0 to the end mark.
struct PlayedRow {
  int order;
  int row;
  const TestCell* cells;  // 8 cells
};
std::vector<PlayedRow> played_rows(const TestModule& m);
