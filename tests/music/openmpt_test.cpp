// A module written here in the standard S3M layout, read by libopenmpt and by
// our loader: every note, instrument and volume of channels 0..7 agrees.
#include <libopenmpt/libopenmpt.hpp>
#include <random>

#include "music_support.h"

namespace music_test {
namespace {

// Rows with a mix of notes, cuts, instruments alone, volumes 0..64 and
// commands, from a fixed seed, plus events in channels the player drops.
std::vector<std::uint8_t> varied_pattern(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<Event> events;
  for (int row = 0; row < kPatternRows; ++row) {
    for (int ch = 0; ch < 10; ++ch) {
      if (pick(3) == 0) continue;
      Event e{.row = row, .channel = ch};
      switch (pick(4)) {
        case 0:
          e.note = (1 + pick(7)) << 4 | pick(12), e.instrument = 1 + pick(3);
          break;
        case 1:
          e.note = (1 + pick(7)) << 4 | pick(12);
          break;
        case 2:
          e.instrument = 1 + pick(3);
          break;
        default:
          if (pick(2)) e.note = 254;
      }
      if (pick(2)) e.volume = pick(65);
      if (pick(3) == 0) e.command = 1 + pick(20), e.info = pick(2) ? 0x80 : pick(256);
      events.push_back(e);
    }
  }
  return pack(events);
}

class LibOpenMpt : public MusicTest {};

TEST_F(LibOpenMpt, ReadsTheSameGridAsTheLoader) {
  Module m;
  m.orders = {0, 1, 255};
  m.samples = {Sample{std::vector<std::uint8_t>(64, 0x90)},
               Sample{std::vector<std::uint8_t>(32, 0x70)},
               Sample{std::vector<std::uint8_t>(16, 0xA0), 22050}};
  m.patterns = {varied_pattern(1), varied_pattern(2)};
  m.channels = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12};
  for (int c = 10; c < 32; ++c) m.channels[static_cast<std::size_t>(c)] = 255;
  const std::vector<std::uint8_t> file = build(m);
  write_file("o.s3m", file);
  ASSERT_EQ(load_s3m_silent("o.s3m"), 1);

  openmpt::module mod(file);
  ASSERT_EQ(mod.get_num_patterns(), 2);
  int notes = 0, cuts = 0, volumes = 0;
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(mod.get_pattern_num_rows(p), kPatternRows);
    for (int row = 0; row < kPatternRows; ++row) {
      for (int ch = 0; ch < kPatternChannels; ++ch) {
        SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << row << " channel " << ch);
        const PatternCell& cell = pattern_table[p][row * kPatternChannels + ch];
        const int note =
            mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_note);
        const int ins =
            mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_instrument);
        const int volcmd =
            mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_volumeffect);
        const int vol =
            mod.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_volume);
        // libopenmpt counts notes from C-0 = 1 and puts the S3M octaves one higher.
        if (cell.note == kNoteEmpty) {
          EXPECT_EQ(note, 0);
        } else if (cell.note == kNoteCut) {
          EXPECT_EQ(note, 254);
          ++cuts;
        } else {
          EXPECT_EQ(note, 12 * (cell.note >> 4) + (cell.note & 15) + 13);
          ++notes;
        }
        EXPECT_EQ(ins, cell.instrument == 255 ? 0 : cell.instrument + 1);
        if (cell.volume == 255) {
          EXPECT_EQ(volcmd, 0);
        } else {
          EXPECT_NE(volcmd, 0);
          EXPECT_EQ(std::min(vol, 63), cell.volume);
          ++volumes;
        }
      }
    }
  }
  EXPECT_GT(notes, 100);
  EXPECT_GT(cuts, 10);
  EXPECT_GT(volumes, 100);
}

}  // namespace
}  // namespace music_test
