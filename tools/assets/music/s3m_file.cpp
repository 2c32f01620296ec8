#include "s3m_file.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "formats/s3m.h"

namespace music {
namespace {

// A cell as the file packs it: fields that hold their "none" value are left out.
formats::s3m::Event event(int row, int channel, const Cell& c) {
  formats::s3m::Event e{.row = row, .channel = channel};
  if (c.note != kNoNote) e.note = c.note;
  if (c.instrument != 0) e.instrument = c.instrument;
  if (c.volume != kNoVolume) e.volume = c.volume;
  if (c.command != kNoCommand) {
    e.command = c.command;
    e.info = c.info;
  }
  return e;
}

formats::Bytes pack_pattern(const Pattern& p) {
  std::vector<formats::s3m::Event> events;
  for (int row = 0; row < kRows; ++row)
    for (int ch = 0; ch < kChannels; ++ch) {
      const formats::s3m::Event e =
          event(row, ch, p[static_cast<std::size_t>(row)][static_cast<std::size_t>(ch)]);
      if (e.note >= 0 || e.instrument >= 0 || e.volume >= 0 || e.command >= 0) events.push_back(e);
    }
  return formats::s3m::pack(events);
}

formats::s3m::Sample file_sample(const Sample& s) {
  formats::s3m::Sample out;
  out.data = quantise(s.data);
  if (out.data.size() > 64000) throw std::runtime_error("sample too long: " + s.name);
  out.c2 = s.c2;
  out.looped = s.looped;
  out.loop_begin = s.looped ? s.loop_begin : 0;
  out.loop_end = s.looped ? s.loop_end : 0;
  out.volume = s.volume;
  out.file_name = s.name.substr(0, 8);
  std::replace(out.file_name.begin(), out.file_name.end(), ' ', '_');
  out.name = s.name;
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
  formats::s3m::Module file;
  file.title = m.title;
  file.speed = m.speed;
  file.tempo = m.tempo;
  file.master_volume = static_cast<std::uint8_t>(0x80 | m.master_volume);
  file.click_removal = 16;
  // The order list ends with the end mark and is padded to an even count.
  file.orders = m.orders;
  file.orders.push_back(255);
  if (file.orders.size() % 2) file.orders.push_back(255);
  // Channel settings. Our player pans a channel hard left when bit 3 is set
  // and hard right otherwise; other players read the pan table, which says
  // the same, so the stereo picture is one everywhere.
  file.channels.fill(255);
  std::array<std::uint8_t, 32> pan{};
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    file.channels[ch] = static_cast<std::uint8_t>(m.left[ch] ? 8 + ch : ch);
    pan[ch] = m.left[ch] ? 0x20 : 0x2F;
  }
  file.pan = pan;
  for (const Pattern& p : m.patterns) file.patterns.push_back(pack_pattern(p));
  for (const Sample& s : m.samples) file.samples.push_back(file_sample(s));

  formats::s3m::Layout layout;
  formats::Bytes out = formats::s3m::build(file, &layout);
  for (std::size_t at : layout.sample_data)
    if (at / 16 > 0xFFFF) throw std::runtime_error("sample data beyond 1 MB");
  // A little padding, so that a reader that takes a pattern length without its
  // own two bytes never reads past the end.
  formats::align16(out);
  out.resize(out.size() + 16, 0);
  return out;
}

}  // namespace music
