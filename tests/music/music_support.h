// Shared by the music tests: a host that records port accesses and events, a
// decoder of GF1 register writes, and a writer of small S3M modules in the
// standard file layout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/gf1.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/s3m.h"

namespace music_test {

struct PortAccess {
  pc::PortOp op;
  std::uint16_t port;
  std::uint16_t value;
  bool operator==(const PortAccess&) const = default;
};

inline std::string describe(const PortAccess& a) {
  static const char* names[] = {"out8", "out16", "in8", "in16"};
  char text[48];
  std::snprintf(text, sizeof text, "%s %03Xh %04Xh", names[static_cast<int>(a.op)], a.port,
                a.value);
  return text;
}

struct TraceHost : pc::Host {
  std::vector<PortAccess> ports;
  std::vector<std::string> events;
  std::string console;
  std::string input;
  std::size_t input_pos = 0;
  std::vector<std::int16_t> audio_lr;  // what the card played, left and right
  bool trace = true;

  bool tracing() const override { return trace; }
  void audio(const std::int16_t* lr, std::size_t frames) override {
    audio_lr.insert(audio_lr.end(), lr, lr + 2 * frames);
  }
  void port_access(pc::Nanos, pc::PortOp op, std::uint16_t port, std::uint16_t value) override {
    ports.push_back({op, port, value});
  }
  void event(std::string_view json) override { events.emplace_back(json); }
  void console_out(std::string_view text) override { console += text; }
  int console_in() override {
    return input_pos < input.size() ? static_cast<unsigned char>(input[input_pos++]) : -1;
  }
};

// One GF1 register access as the card sees it: the voice and register that
// were selected when the data port was used.
struct RegisterOp {
  char kind;  // 'w' write, 'r' read, 'd' DRAM byte
  int voice;
  int reg;
  unsigned value;
};

inline std::vector<RegisterOp> decode(const std::vector<PortAccess>& trace,
                                      std::uint16_t base = 0x220) {
  std::vector<RegisterOp> ops;
  int voice = -1, reg = -1;
  for (const PortAccess& a : trace) {
    const bool out = a.op == pc::PortOp::Out8 || a.op == pc::PortOp::Out16;
    if (a.port == base + 0x102 && out) {
      voice = a.value;
    } else if (a.port == base + 0x103 && out) {
      reg = a.value;
    } else if (a.port == base + 0x104 || a.port == base + 0x105) {
      ops.push_back({out ? 'w' : 'r', voice, reg, a.value});
    } else if (a.port == base + 0x107 && out) {
      ops.push_back({'d', voice, reg, a.value});
    }
  }
  return ops;
}

// A GF1 address from its register pair.
inline std::uint32_t gf1_address(unsigned high, unsigned low) {
  return (high & 0x1FFF) << 7 | (low >> 9 & 0x7F);
}

// ------------------------------------------------------------------ modules

struct Event {
  int row = 0;
  int channel = 0;
  int note = -1;        // note byte; -1: none
  int instrument = -1;  // file instrument number (1-based); -1: none
  int volume = -1;
  int command = -1;  // command and info go together
  int info = 0;
};

// Packs events (in row order) into S3M pattern data: 64 rows, each ended by 0.
inline std::vector<std::uint8_t> pack(const std::vector<Event>& events) {
  std::vector<std::uint8_t> out;
  std::size_t next = 0;
  for (int row = 0; row < kPatternRows; ++row) {
    for (; next < events.size() && events[next].row == row; ++next) {
      const Event& e = events[next];
      std::uint8_t lead = static_cast<std::uint8_t>(e.channel & 0x1F);
      if (e.note >= 0 || e.instrument >= 0) lead |= 0x20;
      if (e.volume >= 0) lead |= 0x40;
      if (e.command >= 0) lead |= 0x80;
      out.push_back(lead);
      if (lead & 0x20) {
        out.push_back(static_cast<std::uint8_t>(e.note >= 0 ? e.note : 255));
        out.push_back(static_cast<std::uint8_t>(e.instrument >= 0 ? e.instrument : 0));
      }
      if (lead & 0x40) out.push_back(static_cast<std::uint8_t>(e.volume));
      if (lead & 0x80) {
        out.push_back(static_cast<std::uint8_t>(e.command));
        out.push_back(static_cast<std::uint8_t>(e.info));
      }
    }
    out.push_back(0);
  }
  return out;
}

struct Sample {
  std::vector<std::uint8_t> data;
  std::uint32_t c2 = 8363;
  bool looped = false;
  std::uint32_t loop_begin = 0;
  std::uint32_t loop_end = 0;
  std::int64_t length = -1;  // length field; -1: data.size()
  std::uint32_t dram_field = 0;
};

struct Module {
  std::vector<std::uint8_t> orders{0, 255};
  std::vector<Sample> samples;
  std::vector<std::vector<std::uint8_t>> patterns;  // packed, without the length word
  std::uint16_t sample_format = 2;
  int pattern_count = -1;  // header's count when not patterns.size(); spare pointers are 0
  std::array<std::uint8_t, 32> channels{0,   8,   1,   9,   2,   10,  3,   11,  255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
};

// Where the builder put things, for tests that then spoil a file.
struct Layout {
  std::size_t instrument_pointers = 0;
  std::size_t pattern_pointers = 0;
  std::vector<std::size_t> instruments;
  std::vector<std::size_t> patterns;
};

inline void put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  put16(f, at, v & 0xFFFF);
  put16(f, at + 2, v >> 16);
}

inline std::size_t align16(std::vector<std::uint8_t>& f) {
  while (f.size() % 16) f.push_back(0);
  return f.size();
}

// Header, orders, pointers, instrument headers, patterns, then the samples,
// each block on a 16-byte boundary, as ST3 writes a file.
inline std::vector<std::uint8_t> build(const Module& m, Layout* layout = nullptr) {
  Layout l;
  std::vector<std::uint8_t> f(96, 0);
  std::memcpy(f.data(), "test module", 11);
  f[0x1C] = 0x1A;
  f[0x1D] = 16;
  const std::size_t patterns =
      m.pattern_count >= 0 ? static_cast<std::size_t>(m.pattern_count) : m.patterns.size();
  put16(f, 0x20, static_cast<std::uint32_t>(m.orders.size()));
  put16(f, 0x22, static_cast<std::uint32_t>(m.samples.size()));
  put16(f, 0x24, static_cast<std::uint32_t>(patterns));
  put16(f, 0x28, 0x1320);
  put16(f, 0x2A, m.sample_format);
  std::memcpy(&f[0x2C], "SCRM", 4);
  f[0x30] = 64;
  f[0x31] = 6;
  f[0x32] = 125;
  f[0x33] = 0xB0;
  for (int c = 0; c < 32; ++c) f[0x40 + c] = m.channels[c];
  f.insert(f.end(), m.orders.begin(), m.orders.end());
  l.instrument_pointers = f.size();
  f.resize(f.size() + 2 * m.samples.size() + 2 * patterns, 0);
  l.pattern_pointers = l.instrument_pointers + 2 * m.samples.size();

  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const Sample& s = m.samples[i];
    const std::size_t at = align16(f);
    l.instruments.push_back(at);
    put16(f, l.instrument_pointers + 2 * i, static_cast<std::uint32_t>(at / 16));
    f.resize(at + 80, 0);
    f[at] = 1;
    put32(f, at + 0x10,
          static_cast<std::uint32_t>(s.length >= 0 ? s.length : std::int64_t(s.data.size())));
    put32(f, at + 0x14, s.loop_begin);
    put32(f, at + 0x18, s.loop_end);
    f[at + 0x1C] = 64;
    f[at + 0x1F] = s.looped ? 1 : 0;
    put32(f, at + 0x20, s.c2);
    put32(f, at + 0x28, s.dram_field);
    std::memcpy(&f[at + 0x4C], "SCRS", 4);
  }
  for (std::size_t i = 0; i < m.patterns.size(); ++i) {
    const std::size_t at = align16(f);
    l.patterns.push_back(at);
    put16(f, l.pattern_pointers + 2 * i, static_cast<std::uint32_t>(at / 16));
    f.resize(at + 2, 0);
    put16(f, at, static_cast<std::uint32_t>(m.patterns[i].size() + 2));
    f.insert(f.end(), m.patterns[i].begin(), m.patterns[i].end());
  }
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    if (m.samples[i].data.empty()) continue;
    const std::size_t at = align16(f);
    put16(f, l.instruments[i] + 0x0E, static_cast<std::uint32_t>(at / 16));
    f.insert(f.end(), m.samples[i].data.begin(), m.samples[i].data.end());
  }
  if (layout) *layout = l;
  return f;
}

// The fixture of every music test: a fresh machine with a tracing host, the
// card at 220h, an empty module state and a folder for module files.
class MusicTest : public ::testing::Test {
 protected:
  TraceHost host;

  void SetUp() override {
    host.ports.clear();
    host.events.clear();
    host.console.clear();
    host.audio_lr.clear();
    pc::power_on(&host);
    pc::gf1_set_card_base(0x220);
    // power_on gave the far heap back, so the grids of an earlier test are gone.
    std::memset(pattern_table, 0, sizeof pattern_table);
    std::memset(order_table, 0, sizeof order_table);
    std::memset(&module_header, 0, sizeof module_header);
    std::memset(instrument_table, 0, sizeof instrument_table);
    gus_ports = {0x220, 0x226, 0x322, 0x323, 0x324, 0x325, 0x327};
    playing = 0;
    music_sync_flag = 0;
    music_tick_count = 0;
    tick_counter = 0;
    ticks_per_row = 33;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // One folder per process and test: suites of several builds may run at once.
    std::string leaf =
        "music_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : leaf)
      if (c == '/') c = '_';
    dir_ = ::testing::TempDir() + leaf;
    std::string mk = "mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    pc::set_data_dir(dir_.c_str());
  }

  void TearDown() override {
    stop_music();
    free_module();
  }

  ~MusicTest() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void write_file(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  std::string dir_;
};

}  // namespace music_test
