// Shared by the music tests: a host that records port accesses and events, a
// decoder of GF1 register writes, and the kit's writer of small S3M modules.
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

#include "../support/event_text.h"
#include "formats/s3m.h"
#include "machine/control.h"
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

  TraceHost() { trace = true; }
  void audio(const std::int16_t* lr, std::size_t frames) override {
    audio_lr.insert(audio_lr.end(), lr, lr + 2 * frames);
  }
  void port_access(pc::Nanos, pc::PortOp op, std::uint16_t port, std::uint16_t value) override {
    ports.push_back({op, port, value});
  }
  void event(const pc::Event& e) override { events.push_back(event_text(e)); }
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

// Small modules in the standard file layout, from the formats kit.
using formats::put16;
using formats::put32;
using formats::s3m::build;
using formats::s3m::Event;
using formats::s3m::Layout;
using formats::s3m::Module;
using formats::s3m::pack;
using formats::s3m::Sample;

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
