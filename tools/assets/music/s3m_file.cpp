#include "s3m_file.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace music {
namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = v & 0xFF;
  out[at + 1] = (v >> 8) & 0xFF;
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

void put_text(std::vector<std::uint8_t>& out, std::size_t at, const std::string& s,
              std::size_t size) {
  for (std::size_t i = 0; i < size - 1 && i < s.size(); ++i) out[at + i] = s[i];
}

void align16(std::vector<std::uint8_t>& out) {
  while (out.size() % 16 != 0) out.push_back(0);
}

std::vector<std::uint8_t> pack_pattern(const Pattern& p) {
  std::vector<std::uint8_t> out = {0, 0};  // length, filled in below
  for (const Row& row : p) {
    for (int ch = 0; ch < kChannels; ++ch) {
      const Cell& c = row[ch];
      std::uint8_t lead = ch;
      if (c.note != kNoNote || c.instrument != 0) lead |= 0x20;
      if (c.volume != kNoVolume) lead |= 0x40;
      if (c.command != kNoCommand) lead |= 0x80;
      if ((lead & 0xE0) == 0) continue;
      out.push_back(lead);
      if (lead & 0x20) {
        out.push_back(c.note);
        out.push_back(c.instrument);
      }
      if (lead & 0x40) out.push_back(c.volume);
      if (lead & 0x80) {
        out.push_back(c.command);
        out.push_back(c.info);
      }
    }
    out.push_back(0);
  }
  // The length word counts itself, as the tracker writes it.
  put16(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace

std::vector<std::uint8_t> quantise(const std::vector<float>& data) {
  std::vector<std::uint8_t> out(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    double v = std::clamp(static_cast<double>(data[i]), -1.0, 1.0) * 127.0;
    out[i] = static_cast<std::uint8_t>(static_cast<int>(std::lround(v)) + 128);
  }
  return out;
}

std::vector<std::uint8_t> write_s3m(const Module& m) {
  if (m.patterns.size() > 64 || m.samples.size() > 31 || m.orders.size() > 254)
    throw std::runtime_error("module too large");
  std::vector<std::uint8_t> out(96, 0);
  put_text(out, 0, m.title, 28);
  out[0x1C] = 0x1A;
  out[0x1D] = 16;  // S3M module
  // The order list ends with the end mark and is padded to an even count.
  std::vector<std::uint8_t> orders = m.orders;
  orders.push_back(255);
  if (orders.size() % 2) orders.push_back(255);
  put16(out, 0x20, orders.size());
  put16(out, 0x22, m.samples.size());
  put16(out, 0x24, m.patterns.size());
  put16(out, 0x26, 0);
  put16(out, 0x28, 0x1320);  // Scream Tracker 3.20
  put16(out, 0x2A, 2);       // unsigned samples
  out[0x2C] = 'S';
  out[0x2D] = 'C';
  out[0x2E] = 'R';
  out[0x2F] = 'M';
  out[0x30] = 64;  // global volume
  out[0x31] = m.speed;
  out[0x32] = m.tempo;
  out[0x33] = 0x80 | m.master_volume;
  out[0x34] = 16;    // click removal channels for the GUS
  out[0x35] = 0xFC;  // a pan table follows the pointers
  // Channel settings. Our player pans a channel hard left when bit 3 is set
  // and hard right otherwise; other players read the pan table below, which
  // says the same, so the stereo picture is one everywhere.
  for (int ch = 0; ch < 32; ++ch) out[0x40 + ch] = 255;
  for (int ch = 0; ch < kChannels; ++ch) out[0x40 + ch] = m.left[ch] ? 8 + ch : ch;

  out.insert(out.end(), orders.begin(), orders.end());
  std::size_t ins_ptrs = out.size();
  out.resize(out.size() + 2 * m.samples.size());
  std::size_t pat_ptrs = out.size();
  out.resize(out.size() + 2 * m.patterns.size());
  for (int ch = 0; ch < 32; ++ch) out.push_back(ch < kChannels ? (m.left[ch] ? 0x20 : 0x2F) : 0);

  std::vector<std::size_t> headers;
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    align16(out);
    headers.push_back(out.size());
    put16(out, ins_ptrs + 2 * i, out.size() / 16);
    out.resize(out.size() + 80, 0);
  }
  for (std::size_t i = 0; i < m.patterns.size(); ++i) {
    align16(out);
    put16(out, pat_ptrs + 2 * i, out.size() / 16);
    std::vector<std::uint8_t> packed = pack_pattern(m.patterns[i]);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const Sample& s = m.samples[i];
    std::vector<std::uint8_t> bytes = quantise(s.data);
    if (bytes.size() > 64000) throw std::runtime_error("sample too long: " + s.name);
    align16(out);
    std::size_t at = out.size();
    if (at / 16 > 0xFFFF) throw std::runtime_error("sample data beyond 1 MB");
    std::size_t h = headers[i];
    out[h] = 1;  // a sample instrument
    std::string file = s.name.substr(0, 8);
    for (char& c : file) c = (c == ' ') ? '_' : c;
    put_text(out, h + 1, file, 13);
    out[h + 0x0D] = 0;
    put16(out, h + 0x0E, at / 16);
    put32(out, h + 0x10, bytes.size());
    put32(out, h + 0x14, s.looped ? s.loop_begin : 0);
    put32(out, h + 0x18, s.looped ? s.loop_end : 0);
    out[h + 0x1C] = s.volume;
    out[h + 0x1F] = s.looped ? 1 : 0;
    put32(out, h + 0x20, s.c2);
    put_text(out, h + 0x30, s.name, 28);
    out[h + 0x4C] = 'S';
    out[h + 0x4D] = 'C';
    out[h + 0x4E] = 'R';
    out[h + 0x4F] = 'S';
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // A little padding, so that a reader that takes a pattern length without its
  // own two bytes never reads past the end.
  align16(out);
  out.resize(out.size() + 16, 0);
  return out;
}

}  // namespace music
