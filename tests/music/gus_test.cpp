// The GUS driver's port sequences, access by access.
#include "gus_reset_steps.h"
#include "music_support.h"

namespace music_test {
namespace {

using pc::PortOp;

// The accesses a driver routine should make at base B. Read values depend on
// the card, so the comparison ignores them.
struct Expected {
  std::uint16_t b;
  std::vector<PortAccess> v;

  void out8(std::uint16_t port, std::uint8_t value) { v.push_back({PortOp::Out8, port, value}); }
  void voice(int n) { out8(b + 0x102, static_cast<std::uint8_t>(n)); }
  void w8(std::uint8_t reg, std::uint8_t value) {
    out8(b + 0x103, reg);
    out8(b + 0x105, value);
  }
  void w16(std::uint8_t reg, std::uint16_t value) {
    out8(b + 0x103, reg);
    v.push_back({PortOp::Out16, static_cast<std::uint16_t>(b + 0x104), value});
  }
  void r8(std::uint8_t reg) {
    out8(b + 0x103, reg);
    v.push_back({PortOp::In8, static_cast<std::uint16_t>(b + 0x105), 0});
  }
  void r16(std::uint8_t reg) {
    out8(b + 0x103, reg);
    v.push_back({PortOp::In16, static_cast<std::uint16_t>(b + 0x104), 0});
  }
  void status() { v.push_back({PortOp::In8, static_cast<std::uint16_t>(b + 6), 0}); }
  void delay() {
    for (int i = 0; i < 6; ++i) status();
  }
  // The card's side of the table, for play_reset.
  void select(int n) { voice(n); }
  void write8(std::uint8_t reg, std::uint8_t value) { w8(reg, value); }
  void write16(std::uint8_t reg, std::uint16_t value) { w16(reg, value); }
  void read8(std::uint8_t reg) { r8(reg); }
  void reset() { card_test::play_reset(*this); }
};

std::vector<std::string> listing(std::vector<PortAccess> trace) {
  std::vector<std::string> out;
  for (PortAccess& a : trace) {
    if (a.op == PortOp::In8 || a.op == PortOp::In16) a.value = 0;
    out.push_back(describe(a));
  }
  return out;
}

class GusDriver : public MusicTest {};

TEST_F(GusDriver, CardControlSequences) {
  struct Case {
    const char* what;
    void (*run)();
    std::uint16_t base;
    int mix;  // value written to the mix control port last, -1 none
  } cases[] = {
      {"reset", [] { gus_reset(); }, 0x220, -1},
      {"init at 240h", [] { gus_init(0x240); }, 0x240, 0x01},
      {"shutdown before any init uses 220h", [] { gus_shutdown(); }, 0x220, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gus_ports = {0x220, 0x226, 0x322, 0x323, 0x324, 0x325, 0x327};
    host.ports.clear();
    c.run();
    Expected e{c.base, {}};
    e.reset();
    if (c.mix >= 0) e.out8(c.base, static_cast<std::uint8_t>(c.mix));
    EXPECT_EQ(listing(host.ports), listing(e.v));
  }
}

TEST_F(GusDriver, InitDerivesEveryPortFromTheBase) {
  gus_init(0x260);
  EXPECT_EQ(gus_ports.mix_control, 0x260);
  EXPECT_EQ(gus_ports.irq_status, 0x266);
  EXPECT_EQ(gus_ports.voice_select, 0x362);
  EXPECT_EQ(gus_ports.register_select, 0x363);
  EXPECT_EQ(gus_ports.data_low, 0x364);
  EXPECT_EQ(gus_ports.data_high, 0x365);
  EXPECT_EQ(gus_ports.dram_data, 0x367);
}

// Addresses above FFFFFh reach the card as their low 20 bits.
TEST_F(GusDriver, AddressesKeepTheirLow20Bits) {
  gus_set_addresses(0x1ABCDE, 0x100000, 0xFFFFF);
  Expected e{0x220, {}};
  e.w16(0x0B, 0xBC00), e.w16(0x0A, 0x1579), e.delay();
  e.w16(0x03, 0x0000), e.w16(0x02, 0x0000), e.delay();
  e.w16(0x05, 0xFE00), e.w16(0x04, 0x1FFF), e.delay();
  EXPECT_EQ(listing(host.ports), listing(e.v));

  host.ports.clear();
  gus_poke(0x1ABCDE, 0x5A);
  Expected p{0x220, {}};
  p.w16(0x43, 0xBCDE), p.w8(0x44, 0x0A), p.out8(0x327, 0x5A);
  EXPECT_EQ(listing(host.ports), listing(p.v));
}

TEST_F(GusDriver, StartVoiceRampsFromTheCurrentVolumeToTheTarget) {
  gus_init(0x220);
  if (!pc::gf1_owns_port(0x220)) GTEST_SKIP() << "no card answers at 220h";
  struct Case {
    std::uint16_t current, target;
    std::uint16_t ramp_start, ramp_end;
    std::uint8_t direction;
  } cases[] = {
      {28000, 57280, 28000, 57280, 0x00},  // up
      {57280, 40048, 40048, 57280, 0x40},  // down
      {52208, 52208, 52208, 52208, 0x00},  // equal: an upward ramp of no length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    gus_select_voice(3);
    gus_write8(0x0D, 3);
    gus_write16(0x09, c.current);
    host.ports.clear();
    gus_start_voice(0x1234, c.target, 8);
    Expected e{0x220, {}};
    e.w8(0x0D, 3), e.w8(0x00, 3), e.r16(0x89);
    e.w16(0x09, c.current), e.w16(0x07, c.ramp_start), e.w16(0x08, c.ramp_end);
    e.w16(0x01, 0x1234), e.w8(0x00, 8), e.w8(0x0D, c.direction);
    EXPECT_EQ(listing(host.ports), listing(e.v));
    ASSERT_GE(host.ports.size(), 6u);
    EXPECT_EQ(host.ports[5].value & 0xFFF0, c.current & 0xFFF0) << "89h reads the current volume";
  }
}

}  // namespace
}  // namespace music_test
