// The player: what each row does to the voices, the sync marks, the order list.
#include <cmath>
#include <map>

#include "music_support.h"

namespace music_test {
namespace {

TEST(NotePitch, FollowsTheTableAndTheC2Frequency) {
  struct Case {
    std::uint8_t note;
    std::uint32_t c2;
    std::uint16_t value;
  } cases[] = {
      {0x40, 8363, 195},    // C-4
      {0x49, 8363, 330},    // A-4
      {0x50, 8363, 392},    // C-5
      {0x40, 16726, 391},   // an octave up by the sample rate: 261 x 1.5 = 391.5
      {0x0B, 8363, 22},     // B-0: 1975 >> 6 = 30, x 0.75 = 22.5, floored
      {0x9B, 1, 1},         // C2 0 (loaded as 1) plays at nearly nothing
      {0xFB, 44100, 1519},  // 3999215 kept to 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(note_pitch(c.note, c.c2), c.value);
  }
}

// A readable account of what one row did to a voice: "stop" for a stop that
// is not part of a restart, "addr(start,loop,end)", and "play(frequency,
// volume high byte,mode)" for gus_start_voice.
std::string voice_story(const std::vector<PortAccess>& trace, int voice) {
  std::string out;
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  std::map<int, unsigned> r;
  bool restarting = false;
  for (const RegisterOp& op : decode(trace)) {
    if (op.voice != voice || op.kind != 'w') continue;
    r[op.reg] = op.value;
    if (op.reg == 0x0D && op.value == 3) restarting = true;
    if (op.reg == 0x00 && op.value == 3 && !restarting) add("stop");
    if (op.reg == 0x04)
      add("addr(" + std::to_string(gf1_address(r[0x0A], r[0x0B])) + "," +
          std::to_string(gf1_address(r[0x02], r[0x03])) + "," +
          std::to_string(gf1_address(r[0x04], r[0x05])) + ")");
    if (op.reg == 0x0D && op.value != 3) {
      const unsigned target = op.value == 0x40 ? r[0x07] : r[0x08];
      char text[40];
      std::snprintf(text, sizeof text, "play(%u,%02X,%u)", r[0x01], target >> 8, r[0x00]);
      add(text);
      restarting = false;
    }
  }
  return out;
}

class Player : public MusicTest {
 protected:
  // Instrument 1: 100 bytes once at DRAM 0, C2 8363. Instrument 2: 60 bytes
  // looped 10..50 at DRAM 100, C2 16726 (an octave up).
  Module instruments_module(std::vector<Event> events) {
    Module m;
    m.samples = {Sample{std::vector<std::uint8_t>(100, 0x80)},
                 Sample{std::vector<std::uint8_t>(60, 0x80), 16726, true, 10, 50}};
    m.patterns = {pack(events)};
    return m;
  }

  void load(const Module& m, bool gus = true) {
    write_file("m.s3m", build(m));
    ASSERT_EQ(gus ? load_s3m_gus("m.s3m") : load_s3m_silent("m.s3m"), 1);
  }

  // Ticks until the next row has played; returns the port accesses of that row.
  std::vector<PortAccess> play_row() {
    host.ports.clear();
    for (int i = 0; i < ticks_per_row; ++i) gus_tick();
    return host.ports;
  }
};

TEST_F(Player, RowsDriveTheVoiceOfTheirChannel) {
  struct Row {
    Event cell;
    const char* story;
  } rows[] = {
      // The pitch takes the C2 of the instrument held before the cell: record 0.
      {{.note = 0x40, .instrument = 2}, "stop stop addr(100,110,150) play(195,DF,8)"},
      {{}, "play(195,DF,8)"},                   // an active channel restarts every row
      {{.note = 0x49}, "stop play(660,DF,8)"},  // new pitch, sample goes on
      {{.instrument = 1}, "stop addr(0,0,99) play(660,DF,0)"},  // old pitch, new sample
      {{.volume = 20}, "play(660,CB,0)"},
      {{.note = 254}, "stop"},  // note cut
      {{}, ""},
      {{.instrument = 2}, "stop addr(100,110,150)"},  // inactive: addresses only
      {{.note = 0x4C}, "stop"},                       // semitone 12 plays nothing
      {{.note = 0x50, .volume = 10}, "stop play(784,BD,8)"},
      {{.note = 0x40, .instrument = 40}, "stop play(391,DF,8)"},  // instrument 40: no record
  };
  std::vector<Event> events;
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    Event e = rows[i].cell;
    e.row = i;
    if (e.note >= 0 || e.instrument >= 0 || e.volume >= 0) events.push_back(e);
  }
  load(instruments_module(events));
  ticks_per_row = 4;
  start_music(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(current_row);
    const auto trace = play_row();
    EXPECT_EQ(voice_story(trace, 0), r.story);
    EXPECT_EQ(voice_story(trace, 1), "") << "the other voices only get selected";
  }
}

TEST_F(Player, OnlyTouchesTheCardWhilePlaying) {
  load(instruments_module({{.note = 0x40, .instrument = 2}}));
  ticks_per_row = 2;
  EXPECT_TRUE(play_row().empty()) << "stopped before start_music";
  start_music(0);
  EXPECT_FALSE(play_row().empty());
  stop_music();
  EXPECT_TRUE(play_row().empty()) << "stop_music writes nothing: looped voices keep sounding";
}

struct Mark {
  int tick, order, row;
  bool operator==(const Mark&) const = default;
};

std::vector<Mark> logged_marks(const std::vector<std::string>& events) {
  std::vector<Mark> marks;
  const std::string key = R"("event":"sync",)";
  for (const std::string& e : events) {
    const std::size_t at = e.find(key);
    Mark m{};
    if (at != std::string::npos &&
        std::sscanf(e.c_str() + at + key.size(), R"("order":%d,"row":%d)", &m.order, &m.row) == 2)
      marks.push_back(m);
  }
  return marks;
}

TEST_F(Player, SyncMarksComeAtTheSameTicksWithAndWithoutTheCard) {
  Module m = instruments_module({
      {.row = 3, .channel = 2, .note = 0x40, .instrument = 1, .command = 1, .info = 0x80},
      {.row = 3, .channel = 5, .command = 20, .info = 0x80},    // same row: one mark
      {.row = 10, .channel = 1, .command = 255, .info = 0x80},  // no command: no mark
      {.row = 11, .channel = 9, .command = 1, .info = 0x80},    // channel 9 is dropped
      {.row = 12, .channel = 4, .command = 1, .info = 0x81},
  });
  m.patterns.push_back(pack({{.row = 0, .channel = 7, .command = 2, .info = 0x80}}));
  m.orders = {0, 1, 255};
  const std::vector<Mark> want = {{132, 0, 3}, {2145, 1, 0}, {4356, 0, 3}, {6369, 1, 0}};

  std::vector<Mark> seen[2];
  for (int run = 0; run < 2; ++run) {
    const bool gus = run == 0;
    SetUp();
    load(m, gus);
    start_music(0);
    for (int tick = 1; tick <= 4 * 64 * 33; ++tick) {
      music_tick_count = 7;
      gus ? gus_tick() : silent_tick();
      if (music_sync_flag) {
        seen[run].push_back({tick, order_index, current_row == 0 ? 63 : current_row - 1});
        EXPECT_EQ(music_tick_count, 0);
        music_sync_flag = 0;
      }
    }
    // The marks as logged, with the position of the row that raised them.
    std::vector<Mark> logged = logged_marks(host.events);
    ASSERT_EQ(logged.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(logged[i].order, want[i].order);
      EXPECT_EQ(logged[i].row, want[i].row);
    }
    TearDown();
  }
  ASSERT_EQ(seen[0].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(seen[0][i].tick, want[i].tick);
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(Player, PendingMarksMergeAndWaitReturnsOnceRaised) {
  load(instruments_module({{.row = 0, .channel = 0, .command = 1, .info = 0x80},
                           {.row = 1, .channel = 0, .command = 1, .info = 0x80}}),
       false);
  ticks_per_row = 1;
  start_music(0);
  silent_tick();
  silent_tick();
  wait_music_sync();  // both marks are one pending mark
  EXPECT_EQ(music_sync_flag, 0);
  ASSERT_EQ(host.events.size(), 5u);  // the machine's, two marks, the wait's two
  EXPECT_NE(host.events[3].find("wait_sync_begin"), std::string::npos);
  EXPECT_NE(host.events[4].find("wait_sync_end"), std::string::npos);
}

// Wait loops idle until a timer tick raises the mark.
TEST_F(Player, WaitIdlesUntilTheTimerRaisesAMark) {
  load(instruments_module({{.row = 2, .channel = 0, .command = 1, .info = 0x80}}), false);
  ticks_per_row = 1;
  pc::setvect(8, [] {
    silent_tick();
    pc::outp(0x20, 0x20);
  });
  start_music(0);
  const pc::Nanos before = pc::now();
  wait_music_sync();
  EXPECT_EQ(current_row, 3);
  EXPECT_GT(pc::now() - before, 3 * 50'000'000) << "three ticks of the BIOS timer";
}

TEST_F(Player, OrderListWalk) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> orders;
    std::uint16_t start;
    std::vector<int> positions;  // order_index at start and after each pattern
  } cases[] = {
      {"the end mark wraps to 0, not to the start", {0, 1, 2, 255}, 2, {2, 0, 1, 2, 0}},
      {"skip mark and unloaded patterns are passed over", {0, 254, 9, 2, 255}, 1, {3, 0, 3, 0}},
      {"a start at the end mark starts at 0", {1, 2, 255}, 2, {0, 1, 0}},
      {"a start past the end mark starts at 0", {1, 2, 255}, 200, {0, 1, 0}},
      {"nothing playable leaves the player idle", {254, 255}, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Module m = instruments_module({});
    m.patterns = {pack({}), pack({}), pack({})};
    m.orders = c.orders;
    load(m, false);
    ticks_per_row = 1;
    start_music(c.start);
    std::vector<int> positions = {order_index};
    for (std::size_t i = 1; i < c.positions.size(); ++i) {
      for (int t = 0; t < kPatternRows; ++t) silent_tick();
      positions.push_back(order_index);
    }
    EXPECT_EQ(positions, c.positions);
    if (c.orders[0] != 254) {
      EXPECT_EQ(cell_pointer, pattern_table[current_pattern]);
    }
    TearDown();
  }
}

// Without an end mark the walk runs through the rest of the table (zeros:
// pattern 0) and wraps at its end.
TEST_F(Player, OrderListWithoutEndMarkWrapsAtTheTableEnd) {
  Module m = instruments_module({});
  m.orders = {0, 0, 0};
  load(m, false);
  ticks_per_row = 1;
  start_music(0);
  for (int i = 0; i < 255 * kPatternRows; ++i) silent_tick();
  EXPECT_EQ(order_index, 255);
  for (int i = 0; i < kPatternRows; ++i) silent_tick();
  EXPECT_EQ(order_index, 0);
}

}  // namespace
}  // namespace music_test
