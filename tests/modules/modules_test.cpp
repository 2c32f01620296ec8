// Both music modules: their layout, what every player will read from them,
// their samples, and how they sound in libopenmpt.
#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <set>
#include <string>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "module_file.h"
#include "music/pitch.h"
#include "music/player.h"
#include "music/s3m.h"
#include "player_render.h"

namespace {

const std::string kDir = COBALT_DATA_DIR;

const TestModule& module(const std::string& name) {
  static std::map<std::string, TestModule> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, read_module(kDir + "/" + name)).first;
  return it->second;
}

class Modules : public testing::TestWithParam<const char*> {
 protected:
  const TestModule& m() { return module(GetParam()); }
};

TEST_P(Modules, HaveTheStandardLayoutWithinTheLoadersLimits) {
  const TestModule& m = this->m();
  EXPECT_EQ(m.signature, "SCRM");
  EXPECT_EQ(m.type, 16);
  EXPECT_EQ(m.sample_format, 2);
  EXPECT_LE(m.pattern_count, 64);
  EXPECT_NE(m.pattern_count, 99);
  EXPECT_LE(m.instrument_count, 31);
  ASSERT_FALSE(m.orders.empty());
  EXPECT_EQ(m.orders.back(), 255);
  int played = 0;
  for (int o : m.orders) {
    if (o == 255) break;
    EXPECT_LT(o, m.pattern_count);
    ++played;
  }
  EXPECT_GT(played, 0);
  for (int ch = 0; ch < 32; ++ch) {
    if (ch < 8) {
      EXPECT_LT(m.channel_settings[static_cast<std::size_t>(ch)], 16) << "channel " << ch;
    } else {
      EXPECT_EQ(m.channel_settings[static_cast<std::size_t>(ch)], 255) << "channel " << ch;
    }
  }
  for (int rows : m.row_ends) EXPECT_EQ(rows, 64);
}

TEST_P(Modules, SamplesFitTheCardAndShareOneC2) {
  const TestModule& m = this->m();
  std::uint32_t total = 0;
  std::set<std::uint32_t> c2;
  for (const TestSample& s : m.samples) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.signature, "SCRS");
    EXPECT_EQ(s.type, 1);
    // The loader reads only the low word of the data pointer and at most
    // 64,000 bytes a sample.
    EXPECT_EQ(s.pointer_high, 0);
    EXPECT_GT(s.length, 0u);
    EXPECT_LE(s.length, 64000u);
    if (s.flags & 1) {
      EXPECT_LT(s.loop_begin, s.loop_end);
      EXPECT_LE(s.loop_end, s.length);
    }
    c2.insert(s.c2);
    total += s.length;
  }
  EXPECT_LE(total, 512u * 1024u);
  // Our player takes a note's pitch from the instrument the channel held
  // before the cell, so only one shared C2 keeps every note in tune.
  EXPECT_EQ(c2.size(), 1u);
}

TEST_P(Modules, SamplesStartAndLoopWithoutASteps) {
  for (const TestSample& s : m().samples) {
    SCOPED_TRACE(s.name);
    ASSERT_FALSE(s.data.empty());
    EXPECT_LE(std::abs(s.data.front() - 128), 2);
    if (s.flags & 1) {
      // The card interpolates into the byte after the loop end, so it holds
      // the loop's first byte; the jump back is as smooth as the waveform.
      ASSERT_LT(s.loop_end, s.data.size());
      EXPECT_EQ(s.data[s.loop_end], s.data[s.loop_begin]);
      int step = std::abs(s.data[s.loop_end - 1] - s.data[s.loop_begin]);
      int largest = 0;
      for (std::uint32_t i = s.loop_begin + 1; i < s.loop_end; ++i)
        largest = std::max(largest, std::abs(s.data[i] - s.data[i - 1]));
      EXPECT_LE(step, largest + 1);
    } else {
      EXPECT_EQ(s.data.back(), 128);  // a one-shot ends in silence
    }
  }
}

// What our player needs, and what makes other players play the same: a note
// comes with its instrument (a note alone does not restart the sample in our
// player) and its volume (other players would use the default volume). The
// one exception is legato: a note alone that follows a still-sounding looped
// note in the same pattern bends that voice in our player. No instrument
// without a note; no effects, only sync marks.
TEST_P(Modules, CellsUseOnlyWhatEveryPlayerPlaysTheSame) {
  const TestModule& m = this->m();
  for (std::size_t p = 0; p < m.patterns.size(); ++p) {
    std::array<bool, 8> sounding{};  // a looped sample, not cut or silenced
    for (int r = 0; r < 64; ++r) {
      for (int ch = 0; ch < 8; ++ch) {
        const TestCell& c = cell(m, static_cast<int>(p), r, ch);
        SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << r << " channel " << ch);
        if (c.note < 254) {
          EXPECT_LE(c.volume, 63);
          EXPECT_LE(c.note & 15, 11);
          if (c.instrument == 0) {
            EXPECT_TRUE(sounding[static_cast<std::size_t>(ch)])
                << "a note alone with nothing to bend";
          } else {
            EXPECT_LE(c.instrument, static_cast<int>(m.samples.size()));
            sounding[static_cast<std::size_t>(ch)] =
                (m.samples[static_cast<std::size_t>(c.instrument - 1)].flags & 1) != 0;
          }
        } else {
          EXPECT_EQ(c.instrument, 0);
          if (c.note == 254) sounding[static_cast<std::size_t>(ch)] = false;
        }
        if (c.volume != 255) {
          EXPECT_LE(c.volume, 63);
          if (c.volume == 0) sounding[static_cast<std::size_t>(ch)] = false;
        }
        if (c.command != 255) {
          EXPECT_EQ(c.command, 0);
          EXPECT_EQ(c.info, 0x80);
        }
      }
    }
  }
}

// Lowest strong partial of a loop, in cycles a sample: the loop is exactly
// periodic, so the partials fall on whole DFT bins of its length.
double loop_fundamental(const TestSample& s) {
  std::size_t n = s.loop_end - s.loop_begin;
  auto bin = [&](std::size_t k) {  // Goertzel
    double w = 2 * std::cos(2 * M_PI * static_cast<double>(k) / static_cast<double>(n)), s1 = 0,
           s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      double s0 = (s.data[s.loop_begin + i] - 128.0) + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - w * s1 * s2));
  };
  // Every fundamental lies below 0.03 cycles a sample (1.3 kHz at 44 kHz).
  std::size_t top = std::max<std::size_t>(8, n * 3 / 100);
  std::vector<double> mag(top);
  double peak = 0;
  for (std::size_t k = 1; k < top; ++k) peak = std::max(peak, mag[k] = bin(k));
  for (std::size_t k = 1; k + 1 < top; ++k) {
    if (mag[k] < 0.25 * peak) continue;
    // The strongest bin near the first strong one (vibrato puts side bands
    // a few bins below it), with its chorus neighbours: their centroid.
    std::size_t best = k;
    for (std::size_t j = k; j < std::min(top - 1, k + std::max<std::size_t>(4, k / 16)); ++j)
      if (mag[j] > mag[best]) best = j;
    double w = 0, sum = 0;
    for (std::size_t j = best - 1; j <= best + 1; ++j)
      if (mag[j] >= 0.25 * peak) w += mag[j], sum += mag[j] * static_cast<double>(j);
    return sum / w / static_cast<double>(n);
  }
  return 0;
}

// Each looped pitched sample, at every note the song plays it at, lands on
// the equal-tempered pitch of that note's name (any octave) in our player.
TEST_P(Modules, LoopedInstrumentsAreInTuneWithThePlayersPitchTable) {
  const TestModule& m = this->m();
  std::vector<std::set<int>> notes(m.samples.size());
  std::array<int, 8> current{};  // the channel's instrument, for legato notes
  for (const PlayedRow& row : played_rows(m)) {
    for (int ch = 0; ch < 8; ++ch) {
      const TestCell& c = row.cells[ch];
      if (c.instrument) current[static_cast<std::size_t>(ch)] = c.instrument;
      if (c.note < 254 && current[static_cast<std::size_t>(ch)])
        notes[static_cast<std::size_t>(current[static_cast<std::size_t>(ch)] - 1)].insert(c.note);
    }
  }
  int checked = 0;
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const TestSample& s = m.samples[i];
    if (!(s.flags & 1) || notes[i].size() < 2) continue;  // drums play at one note
    double cps = loop_fundamental(s);
    ASSERT_GT(cps, 0) << s.name;
    for (int n : notes[i]) {
      double hz = cps * note_playback_rate(static_cast<std::uint8_t>(n), s.c2);
      double semis = 12 * std::log2(hz / 440.0) + 9;  // from C
      double cents = 100 * (semis - std::round(semis));
      int pc = ((static_cast<int>(std::round(semis)) % 12) + 12) % 12;
      EXPECT_EQ(pc, n & 15) << s.name << " note " << std::hex << n;
      EXPECT_LT(std::fabs(cents), 8.0) << s.name << " note " << std::hex << n;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// One cell as libopenmpt reads it against the note byte (255 empty, 254 cut),
// the instrument numbered from 1 (0 none) and the volume (255 none).
void expect_openmpt_cell(openmpt::module& mod, int p, int r, int ch, int note, int instrument,
                         int volume) {
  int got_note = mod.get_pattern_row_channel_command(p, r, ch, openmpt::module::command_note);
  int ins = mod.get_pattern_row_channel_command(p, r, ch, openmpt::module::command_instrument);
  int vcmd = mod.get_pattern_row_channel_command(p, r, ch, openmpt::module::command_volumeffect);
  int vol = mod.get_pattern_row_channel_command(p, r, ch, openmpt::module::command_volume);
  // libopenmpt numbers notes from 1 = C-0, an octave above the byte's octave count.
  int want = note == 255 ? 0 : note == 254 ? 254 : (note >> 4) * 12 + (note & 15) + 13;
  EXPECT_EQ(got_note, want);
  EXPECT_EQ(ins, instrument);
  EXPECT_EQ(vcmd, volume == 255 ? 0 : 1);  // 1: set volume
  if (volume != 255) {
    EXPECT_EQ(vol, volume);
  }
}

// libopenmpt reads the same notes, instruments and volumes as we do.
TEST_P(Modules, LibopenmptReadsTheSameCells) {
  const TestModule& m = this->m();
  openmpt::module mod(m.bytes);
  ASSERT_EQ(mod.get_num_channels(), 8);
  int orders = 0;
  while (m.orders[static_cast<std::size_t>(orders)] != 255) ++orders;
  ASSERT_EQ(mod.get_num_orders(), orders);
  for (int o = 0; o < orders; ++o) {
    int p = mod.get_order_pattern(o);
    ASSERT_EQ(p, m.orders[static_cast<std::size_t>(o)]);
    ASSERT_EQ(mod.get_pattern_num_rows(p), 64);
    for (int r = 0; r < 64; ++r) {
      for (int ch = 0; ch < 8; ++ch) {
        const TestCell& c = cell(m, p, r, ch);
        SCOPED_TRACE(testing::Message() << "order " << o << " row " << r << " channel " << ch);
        expect_openmpt_cell(mod, p, r, ch, c.note, c.instrument, c.volume);
      }
    }
  }
}

// The project's loader reads, order by order, the notes, instruments and
// volumes that libopenmpt reads.
TEST_P(Modules, ProjectLoaderAgreesWithLibopenmpt) {
  pc::Host host;
  pc::power_on(&host);
  pc::set_data_dir(kDir.c_str());
  ASSERT_EQ(load_s3m_silent(GetParam()), 1);
  openmpt::module mod(m().bytes);
  int orders = 0;
  for (; order_table[orders] != kOrderEnd; ++orders) {
    const int p = order_table[orders];
    ASSERT_EQ(mod.get_order_pattern(orders), p);
    const PatternCell* grid = pattern_table[p];
    ASSERT_NE(grid, nullptr);
    for (int r = 0; r < 64; ++r) {
      for (int ch = 0; ch < 8; ++ch) {
        const PatternCell& c = grid[r * 8 + ch];
        SCOPED_TRACE(testing::Message() << "order " << orders << " row " << r << " channel " << ch);
        expect_openmpt_cell(mod, p, r, ch, c.note, c.instrument == 255 ? 0 : c.instrument + 1,
                            c.volume);
      }
    }
  }
  EXPECT_EQ(orders, mod.get_num_orders());
  free_module();
}

// Through our own player and card: nothing clips, and the music is there.
TEST_P(Modules, PlayThroughOurPlayerWithoutClipping) {
  const bool effects = std::string(GetParam()) == "zt.00d";
  std::vector<std::int16_t> pcm = render_with_player(
      kDir, GetParam(), 0, effects ? 33 : 55,
      static_cast<double>(played_rows(m()).size() * (effects ? 33 : 55)) / 281.146);
  ASSERT_FALSE(pcm.empty());
  int peak = 0;
  double energy = 0;
  for (std::int16_t v : pcm) {
    peak = std::max(peak, std::abs(static_cast<int>(v)));
    energy += static_cast<double>(v) * v;
  }
  EXPECT_LT(peak, 32767);
  EXPECT_GT(std::sqrt(energy / static_cast<double>(pcm.size())),
            1000.0);  // louder than -30 dBFS on average
}

std::vector<std::int16_t> render(const std::vector<std::uint8_t>& bytes) {
  openmpt::module mod(bytes);
  mod.ctl_set_integer("dither", 0);
  std::vector<std::int16_t> out, buf(2 * 4096);
  while (std::size_t n = mod.read_interleaved_stereo(44100, 4096, buf.data()))
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(2 * n));
  return out;
}

// In libopenmpt the sync marks change nothing, and nothing clips.
TEST_P(Modules, RenderWithoutClippingAndMarksAreSilent) {
  const TestModule& m = this->m();
  std::vector<std::uint8_t> unmarked = m.bytes;
  int marks = 0;
  for (std::size_t p = 0; p < m.patterns.size(); ++p) {
    // Rewrite the info bytes of the marks to 0 in the packed data.
    const std::size_t pointer =
        static_cast<std::size_t>(0x60 + m.order_count + 2 * m.instrument_count) + 2 * p;
    std::size_t at = 16u * static_cast<std::size_t>(m.bytes[pointer] | m.bytes[pointer + 1] << 8);
    std::size_t q = at + 2;
    for (int row = 0; row < 64;) {
      int lead = unmarked[q++];
      if (lead == 0) {
        ++row;
        continue;
      }
      if (lead & 0x20) q += 2;
      if (lead & 0x40) q += 1;
      if (lead & 0x80) {
        if (unmarked[q + 1] == 0x80) unmarked[q + 1] = 0, ++marks;
        q += 2;
      }
    }
  }
  std::vector<std::int16_t> a = render(m.bytes);
  int peak = 0;
  for (std::int16_t v : a) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_LT(peak, 32000);
  if (marks > 0) {
    EXPECT_TRUE(a == render(unmarked)) << marks << " marks";
  }
}

INSTANTIATE_TEST_SUITE_P(Both, Modules, testing::Values("zt.00d", "zt.00e"),
                         [](const auto& test) { return std::string(test.param).substr(3); });

// Which channels still sound a looped sample after each played row: a note
// starts one, a note cut or volume 0 silences it (our player keeps a channel
// going at volume 0, but barely audibly, and cuts follow).
std::vector<std::array<bool, 8>> looped_voices(const TestModule& m) {
  std::vector<std::array<bool, 8>> out;
  std::array<bool, 8> on{};
  for (const PlayedRow& row : played_rows(m)) {
    for (int ch = 0; ch < 8; ++ch) {
      const TestCell& c = row.cells[ch];
      if (c.note == 254) on[static_cast<std::size_t>(ch)] = false;
      if (c.note < 254 && c.instrument)
        on[static_cast<std::size_t>(ch)] =
            (m.samples[static_cast<std::size_t>(c.instrument - 1)].flags & 1) != 0;
      if (c.volume == 0) on[static_cast<std::size_t>(ch)] = false;
    }
    out.push_back(on);
  }
  return out;
}

// The effects module falls silent with the title's fade: the sequencer stops
// it there, and a stopped player leaves looped voices sounding on the card
// while the next module is uploaded over their samples.
TEST(EffectsModule, EveryLoopedVoiceEndsWithTheTitlesFade) {
  const TestModule& m = module("zt.00d");
  std::vector<PlayedRow> rows = played_rows(m);
  std::size_t last_mark = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (int ch = 0; ch < 8; ++ch)
      if (rows[i].cells[ch].command != 255) last_mark = i;
  // 64 frames of fade are 7.8 rows; the music is stopped right after.
  std::size_t stop = last_mark + 7;
  ASSERT_LT(stop, rows.size());
  std::array<bool, 8> on = looped_voices(m)[stop];
  for (int ch = 0; ch < 8; ++ch) EXPECT_FALSE(on[static_cast<std::size_t>(ch)]) << "channel " << ch;
}

// The credits module loops: whatever still sounds at its end is taken over by
// a note on the same channel in the first row, so the wrap has no hanging note.
TEST(CreditsModule, LoopsWithoutAHangingNote) {
  const TestModule& m = module("zt.00e");
  std::array<bool, 8> on = looped_voices(m).back();
  const PlayedRow first = played_rows(m).front();
  for (int ch = 0; ch < 8; ++ch) {
    if (on[static_cast<std::size_t>(ch)]) {
      EXPECT_LT(first.cells[ch].note, 254) << "channel " << ch;
    }
  }
}

TEST(CreditsModule, LoopsAfterAtLeast150SecondsWithoutMarks) {
  const TestModule& m = module("zt.00e");
  std::vector<PlayedRow> rows = played_rows(m);
  double seconds = static_cast<double>(rows.size() * 55) / (1193182.0 / 4244.0);
  EXPECT_GE(seconds, 150.0);
  for (const PlayedRow& row : rows)
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(row.cells[ch].command, 255);
  // libopenmpt plays it for the same time before it loops.
  openmpt::module mod(m.bytes);
  EXPECT_NEAR(mod.get_duration_seconds(), seconds, 0.5);
}

}  // namespace
