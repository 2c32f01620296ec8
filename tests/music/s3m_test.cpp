// The module loader on small modules built here in the standard S3M layout.
#include <functional>
#include <map>

#include "machine/inspect.h"
#include "music_support.h"

namespace music_test {
namespace {

constexpr PatternCell kEmpty{255, 255, 255, 255, 0};

bool same(const PatternCell& a, const PatternCell& b) {
  return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
         a.command == b.command && a.info == b.info;
}

std::string show(const PatternCell& c) {
  char text[40];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", c.note, c.instrument, c.volume,
                c.command, c.info);
  return text;
}

struct Placed {
  int row, channel;
  PatternCell cell;
};

// Unpacks from a buffer of exactly the given size, so that the sanitizer
// catches any read past the data, and checks every cell of the grid.
void expect_grid(const std::vector<std::uint8_t>& packed, const std::vector<Placed>& cells) {
  std::vector<std::uint8_t> exact(packed);
  std::vector<PatternCell> grid(kPatternRows * kPatternChannels, PatternCell{1, 2, 3, 4, 5});
  unpack_pattern(exact.data(), exact.size(), grid.data());
  std::vector<PatternCell> want(grid.size(), kEmpty);
  for (const Placed& p : cells)
    want[static_cast<std::size_t>(p.row * kPatternChannels + p.channel)] = p.cell;
  for (std::size_t i = 0; i < grid.size(); ++i)
    EXPECT_TRUE(same(grid[i], want[i])) << "row " << i / 8 << " channel " << i % 8 << ": "
                                        << show(grid[i]) << ", want " << show(want[i]);
}

std::vector<std::uint8_t> with_rows_ended(std::vector<std::uint8_t> bytes, int rows = 64) {
  bytes.insert(bytes.end(), static_cast<std::size_t>(rows), 0);
  return bytes;
}

TEST(UnpackPattern, CellRules) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> packed;
    std::vector<Placed> cells;
  } cases[] = {
      {"note and instrument 0: no instrument",
       with_rows_ended({0x21, 0x40, 0}),
       {{0, 1, {0x40, 255, 255, 255, 0}}}},
      {"instrument 1, 31 and 32 give 0, 30, 31",
       with_rows_ended({0x20, 0x31, 1, 0x21, 0x32, 31, 0x22, 0xFE, 32}),
       {{0, 0, {0x31, 0, 255, 255, 0}},
        {0, 1, {0x32, 30, 255, 255, 0}},
        {0, 2, {0xFE, 31, 255, 255, 0}}}},
      {"volume 64 is taken as 63",
       with_rows_ended({0x43, 64, 0x44, 63, 0x45, 0}),
       {{0, 3, {255, 255, 63, 255, 0}},
        {0, 4, {255, 255, 63, 255, 0}},
        {0, 5, {255, 255, 0, 255, 0}}}},
      {"command only", with_rows_ended({0x86, 0x01, 0x80}), {{0, 6, {255, 255, 255, 1, 0x80}}}},
      {"all three, rows counted by their end bytes",
       with_rows_ended({0, 0, 0xE7, 0x5B, 3, 20, 0x13, 0x25}),
       {{2, 7, {0x5B, 2, 20, 0x13, 0x25}}}},
      {"channels 8..31 are read past and dropped",
       with_rows_ended({0xE8, 0x40, 1, 10, 1, 0x80, 0xFF, 0x40, 1, 10, 1, 0x80, 0x20, 0x50, 2}),
       {{0, 0, {0x50, 1, 255, 255, 0}}}},
      {"the data ends inside an entry", {0, 0x61, 0x40}, {}},
      {"the data ends before the last row", {0x20, 0x40, 1, 0}, {{0, 0, {0x40, 0, 255, 255, 0}}}},
      {"empty data", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_grid(c.packed, c.cells);
  }
}

TEST(UnpackPattern, StopsAfterTheLastRow) {
  auto packed = with_rows_ended({}, 63);
  packed.insert(packed.end(), {0x20, 0x40, 1, 0, 0x20, 0x50, 1});  // row 63, then past the end
  expect_grid(packed, {{63, 0, {0x40, 0, 255, 255, 0}}});
}

class Loader : public MusicTest {
 protected:
  // DRAM as the loader wrote it through registers 43h/44h and the data port.
  std::map<std::uint32_t, std::uint8_t> dram_writes() {
    std::map<std::uint32_t, std::uint8_t> dram;
    std::uint32_t low = 0, high = 0;
    for (const RegisterOp& op : decode(host.ports)) {
      if (op.kind == 'w' && op.reg == 0x43) low = op.value;
      if (op.kind == 'w' && op.reg == 0x44) high = op.value & 0xFF;
      if (op.kind == 'd') dram[high << 16 | low] = static_cast<std::uint8_t>(op.value);
    }
    return dram;
  }
};

Module two_pattern_module() {
  Module m;
  m.orders = {1, 0, 255};
  m.samples = {Sample{{1, 2, 3}, 0}, Sample{{}, 16726}};
  m.patterns = {pack({{.row = 0, .channel = 0, .note = 0x40, .instrument = 1, .volume = 32}}),
                pack({{.row = 5, .channel = 3, .command = 1, .info = 0x80}})};
  return m;
}

TEST_F(Loader, SilentLoadReadsTheModuleState) {
  write_file("a.s3m", build(two_pattern_module()));
  ASSERT_EQ(load_s3m_silent("a.s3m"), 1);
  EXPECT_TRUE(host.ports.empty()) << "the silent loader leaves the card alone";
  EXPECT_EQ(module_header.order_count(), 3);
  EXPECT_EQ(order_table[0], 1);
  EXPECT_EQ(order_table[2], 255);
  EXPECT_EQ(instrument_table[0].c2_frequency(), 1u) << "C2 frequency 0 is stored as 1";
  EXPECT_EQ(instrument_table[1].c2_frequency(), 16726u);
  EXPECT_EQ(instrument_table[0].length(), 3u);
  ASSERT_NE(pattern_table[0], nullptr);
  ASSERT_NE(pattern_table[1], nullptr);
  EXPECT_TRUE(same(pattern_table[0][0], {0x40, 0, 32, 255, 0}));
  EXPECT_TRUE(same(pattern_table[1][5 * 8 + 3], {255, 255, 255, 1, 0x80}));
  EXPECT_EQ(pc::heap_bytes_in_use(), 2 * kPatternGridBytes) << "only the grids stay allocated";
  free_module();
  EXPECT_EQ(pc::heap_bytes_in_use(), 0u);
}

TEST_F(Loader, PatternCount99Means17) {
  Module m;
  m.samples = {Sample{}};
  m.pattern_count = 99;
  for (int i = 0; i < 17; ++i) m.patterns.push_back(pack({{.row = i, .channel = 0, .note = 0x40}}));
  write_file("b.s3m", build(m));
  ASSERT_EQ(load_s3m_silent("b.s3m"), 1);
  EXPECT_EQ(module_header.pattern_count(), 17);
  EXPECT_EQ(pattern_table[16][16 * 8].note, 0x40) << "all 99 pointers were read first";
  EXPECT_EQ(pattern_table[17], nullptr);
  free_module();
  EXPECT_EQ(pc::heap_bytes_in_use(), 0u);
}

TEST_F(Loader, GusLoadUploadsSamplesEndToEndAndSetsPans) {
  for (std::uint16_t format : {std::uint16_t{2}, std::uint16_t{1}}) {
    SCOPED_TRACE(format);
    SetUp();
    Module m = two_pattern_module();
    m.sample_format = format;
    m.samples = {Sample{{0x00, 0x7F, 0x80, 0xFF}}, Sample{{}, 8363, false, 0, 0, -1, 0xABCD},
                 Sample{{0x11, 0x92, 0x33}}};
    m.channels[7] = 255;  // switched off
    write_file("c.s3m", build(m));
    ASSERT_EQ(load_s3m_gus("c.s3m"), 1);

    const std::uint8_t flip = format == 2 ? 0x80 : 0x00;
    std::map<std::uint32_t, std::uint8_t> want;
    const std::uint8_t bytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x11, 0x92, 0x33};
    for (std::uint32_t a = 0; a < 7; ++a) want[a] = bytes[a] ^ flip;
    EXPECT_EQ(dram_writes(), want);
    EXPECT_EQ(instrument_table[0].dram_address(), 0u);
    EXPECT_EQ(instrument_table[1].dram_address(), 0xABCDu) << "no sample: the field is kept";
    EXPECT_EQ(instrument_table[2].dram_address(), 4u);

    std::vector<std::pair<int, unsigned>> pans;
    for (const RegisterOp& op : decode(host.ports))
      if (op.kind == 'w' && op.reg == 0x0C) pans.push_back({op.voice, op.value});
    const std::vector<std::pair<int, unsigned>> want_pans = {{0, 15}, {1, 0}, {2, 15}, {3, 0},
                                                             {4, 15}, {5, 0}, {6, 15}, {7, 0}};
    EXPECT_EQ(pans, want_pans);
    TearDown();
  }
}

// Every file beyond what the module state holds, or broken, fails to load
// without touching memory outside the tables.
TEST_F(Loader, RejectsModulesBeyondTheLimits) {
  struct Case {
    const char* what;
    std::function<void(Module&)> change;
    std::function<void(std::vector<std::uint8_t>&, const Layout&)> spoil;
    bool gus_fails, silent_fails;
  } cases[] = {
      {"32 instruments", {}, [](auto& f, auto&) { put16(f, 0x22, 32); }, true, true},
      {"65 patterns", {}, [](auto& f, auto&) { put16(f, 0x24, 65); }, true, true},
      {"257 orders", {}, [](auto& f, auto&) { put16(f, 0x20, 257); }, true, true},
      {"no orders", {}, [](auto& f, auto&) { put16(f, 0x20, 0); }, true, true},
      {"no instruments", {}, [](auto& f, auto&) { put16(f, 0x22, 0); }, true, true},
      {"no patterns", {}, [](auto& f, auto&) { put16(f, 0x24, 0); }, true, true},
      {"instrument pointer past the end",
       {},
       [](auto& f, const Layout& l) { put16(f, l.instrument_pointers, 0xFFFF); },
       true,
       true},
      {"pattern pointer past the end",
       {},
       [](auto& f, const Layout& l) { put16(f, l.pattern_pointers + 2, 0xFFFF); },
       true,
       true},
      {"pattern longer than its file",
       {},
       [](auto& f, const Layout& l) { put16(f, l.patterns[1], 0x4000); },
       true,
       true},
      {"sample data past the end",
       {},
       [](auto& f, const Layout& l) { put16(f, l.instruments[0] + 0x0E, 0xFFFF); },
       true,
       false},
      {"packed pattern larger than the work buffer",
       [](Module& m) { m.patterns[0].resize(64000 - 1, 0); },
       {},
       true,
       true},
      {"sample larger than the work buffer",
       [](Module& m) { m.samples[0].data.resize(64001, 0); },
       {},
       true,
       true},
      {"samples beyond the card's 512 KB",
       [](Module& m) { m.samples.assign(9, Sample{std::vector<std::uint8_t>(60000, 0x80)}); },
       {},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Module m = two_pattern_module();
    if (c.change) c.change(m);
    Layout layout;
    std::vector<std::uint8_t> file = build(m, &layout);
    if (c.spoil) c.spoil(file, layout);
    write_file("bad.s3m", file);
    SetUp();
    EXPECT_EQ(load_s3m_gus("bad.s3m"), c.gus_fails ? 0 : 1);
    free_module();
    EXPECT_EQ(load_s3m_silent("bad.s3m"), c.silent_fails ? 0 : 1);
    free_module();
    EXPECT_EQ(pc::heap_bytes_in_use(), 0u) << "a failed load keeps no work buffer";
  }
}

TEST_F(Loader, FailsWithoutFileOrMemory) {
  write_file("a.s3m", build(two_pattern_module()));
  EXPECT_EQ(load_s3m_silent("missing.s3m"), 0);
  pc::heap_fail_nth(1);  // the work buffer
  EXPECT_EQ(load_s3m_silent("a.s3m"), 0);
  pc::heap_fail_nth(3);  // the second grid
  EXPECT_EQ(load_s3m_gus("a.s3m"), 0);
  free_module();
  EXPECT_EQ(pc::heap_bytes_in_use(), 0u);
  ASSERT_EQ(load_s3m_gus("a.s3m"), 1) << "and loads once memory is there";
}

}  // namespace
}  // namespace music_test
