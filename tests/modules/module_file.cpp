/*
 * Parses a module file into a TestModule and flattens its order list into the rows that get
 * played. The whole file is held in memory, and the small readers fetch bytes, little-endian
 * numbers and text by absolute offset. Parsing goes from the fixed header to the order list and
 * pointer tables, then follows those pointers to samples and packed patterns. Malformed input ends
 * in an exception, not a partial result.
 */
#include "module_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// The other readers fetch through here, so a truncated file throws instead of indexing outside the
// vector.
int u8(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at >= b.size()) throw std::runtime_error("read past the end");
  return b[at];
}
int u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return u8(b, at) | u8(b, at + 1) << 8;
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
std::string text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(u8(b, at + i));
  return s;
}

}  // namespace

TestModule read_module(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  TestModule m;
  m.bytes.assign(std::istreambuf_iterator<char>(in), {});
  const auto& b = m.bytes;
  m.type = u8(b, 0x1D);
  m.order_count = u16(b, 0x20);
  m.instrument_count = u16(b, 0x22);
  m.pattern_count = u16(b, 0x24);
  m.sample_format = u16(b, 0x2A);
  m.signature = text(b, 0x2C, 4);
  m.speed = u8(b, 0x31);
  m.tempo = u8(b, 0x32);
  for (std::size_t i = 0; i < 32; ++i) m.channel_settings[i] = u8(b, 0x40 + i);
  // The three tables lie back to back with no gaps, so `at` must run through orders, instruments
  // and patterns in this order.
  std::size_t at = 0x60;
  for (int i = 0; i < m.order_count; ++i) m.orders.push_back(u8(b, at++));
  std::vector<std::size_t> ins, pats;
  // Pointers count 16-byte units: a stored 0x0012 means offset 0x120.
  for (int i = 0; i < m.instrument_count; ++i, at += 2)
    ins.push_back(16u * static_cast<unsigned>(u16(b, at)));
  for (int i = 0; i < m.pattern_count; ++i, at += 2)
    pats.push_back(16u * static_cast<unsigned>(u16(b, at)));
  for (std::size_t h : ins) {
    TestSample s;
    s.type = u8(b, h);
    s.pointer_high = u8(b, h + 0x0D);
    s.data_offset = 16u * static_cast<unsigned>(u16(b, h + 0x0E));
    s.length = u32(b, h + 0x10);
    s.loop_begin = u32(b, h + 0x14);
    s.loop_end = u32(b, h + 0x18);
    s.flags = u8(b, h + 0x1F);
    s.c2 = u32(b, h + 0x20);
    // Going through c_str() cuts the fixed 28-byte field at its first zero byte.
    s.name = text(b, h + 0x30, 28).c_str();
    s.signature = text(b, h + 0x4C, 4);
    if (s.data_offset + s.length > b.size()) throw std::runtime_error("sample past the end");
    s.data.assign(b.begin() + s.data_offset, b.begin() + s.data_offset + s.length);
    m.samples.push_back(s);
  }
  for (std::size_t p : pats) {
    std::vector<TestCell> grid(64 * 8);
    // The length includes its own two bytes, so the data ends at p + length.
    std::size_t length = static_cast<std::size_t>(u16(b, p)), q = p + 2;
    int row = 0;
    while (row < 64) {
      if (q >= p + length) throw std::runtime_error("pattern runs past its length");
      int lead = u8(b, q++);
      if (lead == 0) {
        ++row;
        continue;
      }
      // The % 8 keeps the index inside the grid until the next line rejects channels from 8 up.
      TestCell& c = grid[static_cast<std::size_t>(row * 8 + (lead & 31) % 8)];
      if ((lead & 31) >= 8) throw std::runtime_error("event beyond channel 8");
      // Fields follow in this fixed order, each present only if its bit is set: lead 0x63 means
      // channel 3 with note, instrument and volume bytes.
      if (lead & 0x20) c.note = u8(b, q), c.instrument = u8(b, q + 1), q += 2;
      if (lead & 0x40) c.volume = u8(b, q++);
      if (lead & 0x80) c.command = u8(b, q), c.info = u8(b, q + 1), q += 2;
    }
    m.row_ends.push_back(row);
    m.patterns.push_back(grid);
  }
  return m;
}

// Only the combined index is checked, so channel must be 0 to 7: row 0, channel 8 would return row
// 1, channel 0.
const TestCell& cell(const TestModule& m, int pattern, int row, int channel) {
  return m.patterns.at(static_cast<std::size_t>(pattern))
      .at(static_cast<std::size_t>(row * 8 + channel));
}

// The rows point into m.patterns, so m must outlive the result unchanged.
std::vector<PlayedRow> played_rows(const TestModule& m) {
  std::vector<PlayedRow> rows;
  for (int o = 0; o < m.order_count && m.orders[static_cast<std::size_t>(o)] != 255; ++o)
    for (int r = 0; r < 64; ++r)
      rows.push_back(
          {o, r,
           &m.patterns.at(static_cast<std::size_t>(
               m.orders[static_cast<std::size_t>(o)]))[static_cast<std::size_t>(r * 8)]});
  return rows;
}
