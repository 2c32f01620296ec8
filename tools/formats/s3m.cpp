/*
 * Lays out a module as one growing byte buffer. A caller turns events into row bytes with pack,
 * puts them in Module::patterns, and build writes header, tables and blocks in file order. Block
 * addresses are unknown while the pointer tables are written, so the tables start as zeros and
 * each slot is patched once its block has a place. Offsets, not iterators, are carried between
 * steps because the buffer may reallocate as it grows.
 */
#include "formats/s3m.h"

#include <algorithm>

namespace formats::s3m {
namespace {

// Copies up to size - 1 characters, leaving the field's last byte 0.
void put_text(Bytes& b, std::size_t at, const std::string& s, std::size_t size) {
  // Writes no terminator itself, so the field must already be zeros; a size of 13 keeps 12
  // characters.
  std::copy_n(s.begin(), std::min(s.size(), size - 1), b.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint8_t byte(int v) {
  return static_cast<std::uint8_t>(v);
}

// Offsets in the file are stored in 16-byte paragraphs.
std::uint32_t paragraph(std::size_t at) {
  // Drops the low four bits, so `at` must be a multiple of 16: 120h becomes 12h.
  return static_cast<std::uint32_t>(at / 16);
}

void put_instrument(Bytes& f, std::size_t at, const Sample& s) {
  f[at] = 1;  // a sample instrument
  put_text(f, at + 0x01, s.file_name, 13);
  put32(f, at + 0x10,
        static_cast<std::uint32_t>(s.length >= 0 ? s.length : std::int64_t(s.data.size())));
  put32(f, at + 0x14, s.loop_begin);
  put32(f, at + 0x18, s.loop_end);
  f[at + 0x1C] = s.volume;
  f[at + 0x1F] = s.looped ? 1 : 0;
  put32(f, at + 0x20, s.c2);
  put32(f, at + 0x28, s.gus_address);
  put_text(f, at + 0x30, s.name, 28);
  std::copy_n("SCRS", 4, f.begin() + static_cast<std::ptrdiff_t>(at + 0x4C));
}

}  // namespace

// `next` only moves forward: an event whose row is below the current one, or outside 0..63, stops
// it, and that event and all after it are left out. Channel 3 with instrument 2 and volume 40
// packs to 63h FFh 02h 28h.
Bytes pack(const std::vector<Event>& events) {
  Bytes out;
  std::size_t next = 0;
  for (int row = 0; row < kRows; ++row) {
    for (; next < events.size() && events[next].row == row; ++next) {
      const Event& e = events[next];
      std::uint8_t lead = byte(e.channel & 0x1F);
      if (e.note >= 0 || e.instrument >= 0) lead |= 0x20;
      if (e.volume >= 0) lead |= 0x40;
      if (e.command >= 0) lead |= 0x80;
      out.push_back(lead);
      if (lead & 0x20) {
        out.push_back(byte(e.note >= 0 ? e.note : 255));
        out.push_back(byte(e.instrument >= 0 ? e.instrument : 0));
      }
      if (lead & 0x40) out.push_back(byte(e.volume));
      if (lead & 0x80) {
        out.push_back(byte(e.command));
        out.push_back(byte(e.info));
      }
    }
    out.push_back(0);
  }
  return out;
}

Bytes build(const Module& m, Layout* layout) {
  Layout l;
  const std::size_t pattern_slots =
      m.pattern_count >= 0 ? static_cast<std::size_t>(m.pattern_count) : m.patterns.size();
  Bytes f(96, 0);
  put_text(f, 0, m.title, 28);
  f[0x1C] = 0x1A;
  f[0x1D] = 16;  // a module
  put16(f, 0x20, static_cast<std::uint32_t>(m.orders.size()));
  put16(f, 0x22, static_cast<std::uint32_t>(m.samples.size()));
  put16(f, 0x24, static_cast<std::uint32_t>(pattern_slots));
  put16(f, 0x28, 0x1320);  // Scream Tracker 3.20
  put16(f, 0x2A, m.sample_format);
  std::copy_n("SCRM", 4, f.begin() + 0x2C);
  f[0x30] = m.global_volume;
  f[0x31] = m.speed;
  f[0x32] = m.tempo;
  f[0x33] = m.master_volume;
  f[0x34] = m.click_removal;
  f[0x35] = m.pan ? 0xFC : 0;
  std::copy(m.channels.begin(), m.channels.end(), f.begin() + 0x40);

  f.insert(f.end(), m.orders.begin(), m.orders.end());
  l.instrument_pointers = f.size();
  l.pattern_pointers = l.instrument_pointers + 2 * m.samples.size();
  // With 2 orders, 1 sample and 1 slot, the tables start at 98 and 100 and end at 102, so the
  // first instrument goes to 112, paragraph 7.
  f.resize(l.pattern_pointers + 2 * pattern_slots, 0);
  if (m.pan) f.insert(f.end(), m.pan->begin(), m.pan->end());

  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const std::size_t at = align16(f);
    l.instruments.push_back(at);
    put16(f, l.instrument_pointers + 2 * i, paragraph(at));
    // The 80 bytes must exist before put_instrument, whose tag fills the last four, 4Ch to 4Fh.
    f.resize(at + 80, 0);
    put_instrument(f, at, m.samples[i]);
  }
  for (std::size_t i = 0; i < m.patterns.size(); ++i) {
    const std::size_t at = align16(f);
    l.patterns.push_back(at);
    // Patterns past the slot count are still written and listed in the layout, but get no pointer.
    if (i < pattern_slots) put16(f, l.pattern_pointers + 2 * i, paragraph(at));
    f.resize(at + 2, 0);
    put16(f, at, static_cast<std::uint32_t>(m.patterns[i].size() + 2));  // counts itself
    f.insert(f.end(), m.patterns[i].begin(), m.patterns[i].end());
  }
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const Bytes& data = m.samples[i].data;
    if (data.empty()) {
      // Keeps sample_data in step with the samples' indices.
      l.sample_data.push_back(0);
      continue;
    }
    const std::size_t at = align16(f);
    l.sample_data.push_back(at);
    put16(f, l.instruments[i] + 0x0E, paragraph(at));
    f.insert(f.end(), data.begin(), data.end());
  }
  if (layout) *layout = l;
  return f;
}

}  // namespace formats::s3m
