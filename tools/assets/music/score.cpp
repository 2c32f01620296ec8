#include "score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "pitch.h"

namespace music {
namespace {

// Our player's volume table (GF1 logarithmic volumes for channel volumes 0..63).
const std::uint16_t kVolumeTable[64] = {
    28000, 40048, 43216, 43856, 44496, 47104, 47424, 47696, 48000, 48272, 48544, 48832, 49120,
    51312, 51440, 51584, 51712, 51840, 51968, 52096, 52208, 52336, 52464, 52592, 52704, 52848,
    52960, 53072, 53200, 55328, 55392, 55456, 55504, 55568, 55648, 55696, 55744, 55824, 55872,
    55920, 55984, 56032, 56096, 56144, 56208, 56272, 56320, 56384, 56448, 56512, 56544, 56608,
    56688, 56720, 56784, 56832, 56896, 56928, 57008, 57040, 57120, 57168, 57232, 57280};

double gf1_amplitude(std::uint16_t value) {
  int v = value >> 4;
  int e = v >> 8, m = v & 255;
  return std::ldexp(256.0 + m, e) / (32768.0 * 511.0);
}

// Sounding pitch to the note byte, for an instrument.
std::uint8_t written(const Instrument& in, int pitch) {
  int midi = in.pitched ? pitch + 12 * in.transpose : in.drum_note + pitch;
  if (midi < 12 || midi > 12 * 9 - 1) throw std::runtime_error("note out of range: " + in.name);
  return note_byte(midi);
}

}  // namespace

double player_db(int volume) {
  return 20.0 * std::log10(gf1_amplitude(kVolumeTable[volume]) / gf1_amplitude(kVolumeTable[63]));
}

int volume_for_db(double db) {
  int best = 63;
  for (int v = 0; v < 64; ++v)
    if (std::fabs(player_db(v) - db) < std::fabs(player_db(best) - db)) best = v;
  return best;
}

std::vector<TailStep> handover_tail(int length, int volume, int next_volume) {
  // The loudest volume at least 15 dB under the next chord in both kinds of
  // player (a margin for voicings of unequal loudness).
  int under = 0;
  for (int v = 1; v < std::min(volume, next_volume); ++v)
    if (player_db(v) - player_db(next_volume) <= -15.0 &&
        20.0 * std::log10(static_cast<double>(v) / next_volume) <= -15.0)
      under = v;
  // Nine tenths on the last row, but never down over our player's step
  // between 29 and 28 (3 dB there, a fraction of one elsewhere).
  int step = volume >= 20 ? volume * 9 / 10 : volume;
  if (volume >= 29) step = std::max(step, 29);
  return {{length - 1, step}, {length, under}, {length + 1, 0}, {length + 2, -1}};
}

Song::Song(int orders) : order_count(static_cast<std::size_t>(orders)), events(kChannels) {}

int Song::add(Instrument instrument) {
  instruments.push_back(std::move(instrument));
  return static_cast<int>(instruments.size()) - 1;
}

void Song::note(int row, Channels ch, int inst, int pitch, int volume, std::vector<TailStep> tail) {
  for (int c : ch) events[static_cast<std::size_t>(c)].push_back({row, inst, pitch, volume, tail});
}

void Song::hold(int row, Channels ch, int inst, int pitch, int volume, int length, int fade) {
  std::vector<TailStep> tail;
  double top = player_db(volume);
  for (int i = 1; i <= fade; ++i) {
    double db = top + (-30.0 - top) * i / fade;
    tail.push_back({length + i - 1, i == fade ? 0 : std::min(volume, volume_for_db(db))});
  }
  tail.push_back({length + fade, -1});
  note(row, ch, inst, pitch, volume, tail);
}

void Song::volume(int row, Channels ch, int v) {
  for (int c : ch) events[static_cast<std::size_t>(c)].push_back({row, -1, 0, v, {}});
}

void Song::ramp(int row, Channels ch, int from, int to, int rows) {
  double a = player_db(from), b = player_db(to);
  for (int i = 0; i < rows; ++i) {
    double t = rows == 1 ? 1.0 : static_cast<double>(i) / (rows - 1);
    int v = (i == rows - 1) ? to : volume_for_db(a + (b - a) * t);
    volume(row + i, ch, v);
  }
}

void Song::cut(int row, Channels ch) {
  for (int c : ch) events[static_cast<std::size_t>(c)].push_back({row, -1, 0, -1, {}});
}

void Song::mark(int row) {
  marks.push_back(row);
}

Module Song::build(const std::string& title, std::uint8_t speed, std::uint8_t tempo,
                   std::array<bool, kChannels> left, std::uint8_t master_volume) {
  // Pitched instruments are written at least in octave 5, where our player's
  // pitch steps are finest; their samples are made for the written notes.
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    if (!instruments[i].pitched) continue;
    int lowest = 1000;
    for (const auto& ch : events)
      for (const Event& e : ch)
        if (e.inst == static_cast<int>(i)) lowest = std::min(lowest, e.pitch);
    // As low as the rule allows: the higher a note is written, the faster its
    // sample plays and the more card memory a second of it takes.
    int t = 0;
    while (lowest < 1000 && lowest + 12 * t < 72) ++t;
    while (lowest < 1000 && lowest + 12 * t >= 84) --t;
    instruments[i].transpose = t;
  }
  std::vector<Row> grid(static_cast<std::size_t>(rows()));
  // Which written notes each instrument plays, for tuning and band limits.
  std::vector<std::vector<std::uint8_t>> used(instruments.size());

  for (int ch = 0; ch < kChannels; ++ch) {
    std::vector<Event>& ev = events[static_cast<std::size_t>(ch)];
    std::stable_sort(ev.begin(), ev.end(),
                     [](const Event& a, const Event& b) { return a.row < b.row; });
    std::vector<int> note_rows;
    for (const Event& e : ev)
      if (e.inst >= 0) note_rows.push_back(e.row);
    auto next_note_after = [&](int row) {
      auto it = std::upper_bound(note_rows.begin(), note_rows.end(), row);
      return it == note_rows.end() ? rows() : *it;
    };
    // Rows where a standalone cut or volume 0 silences the channel.
    std::vector<int> silenced;
    for (const Event& e : ev)
      if (e.inst < 0 && e.volume <= 0) silenced.push_back(e.row);
    auto silenced_between = [&](int a, int b) {
      auto it = std::upper_bound(silenced.begin(), silenced.end(), a);
      return it != silenced.end() && *it < b;
    };
    auto next_note = [&](std::size_t i) -> const Event* {
      for (std::size_t j = i + 1; j < ev.size(); ++j)
        if (ev[j].inst >= 0) return ev[j].row > ev[i].row ? &ev[j] : nullptr;
      return nullptr;
    };
    // Notes and their tails first; standalone volumes and cuts overwrite tails.
    bool legato = false;  // this note continues the one before it
    for (std::size_t i = 0; i < ev.size(); ++i) {
      const Event& e = ev[i];
      if (e.inst < 0) continue;
      if (e.row < 0 || e.row >= rows()) throw std::runtime_error("note outside the song");
      const Instrument& in = instruments[static_cast<std::size_t>(e.inst)];
      Cell& c = grid[static_cast<std::size_t>(e.row)][static_cast<std::size_t>(ch)];
      c.note = written(in, e.pitch);
      c.instrument = legato ? 0 : static_cast<std::uint8_t>(e.inst + 1);
      c.volume = static_cast<std::uint8_t>(std::clamp(e.volume, 0, 63));
      used[static_cast<std::size_t>(e.inst)].push_back(c.note);
      int end = next_note_after(e.row);
      int last = e.row;  // last row at which the note still sounds at its level
      bool ended = false;
      for (const TailStep& t : e.tail) {
        int r = e.row + t.offset;
        if (r >= end || r >= rows()) break;
        Cell& tc = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(ch)];
        if (t.volume < 0) {
          tc.note = kNoteCut;
          tc.instrument = 0;
          tc.volume = kNoVolume;
          ended = true;
        } else {
          tc.volume = static_cast<std::uint8_t>(t.volume);
          if (t.volume == 0) ended = true;
        }
        last = r;
      }
      const Event* next = next_note(i);
      legato = in.legato && next && next->inst == e.inst && next->row == end &&
               next->row / kRows == e.row / kRows && !ended && !silenced_between(e.row, end);
      // A looped sound still playing when the next note cuts it: drop it a
      // row early, so that the stop does not click.
      if (in.dip && !legato && !ended && end < rows() && end - 1 > e.row && end - 1 > last) {
        grid[static_cast<std::size_t>(end - 1)][static_cast<std::size_t>(ch)].volume =
            static_cast<std::uint8_t>(
                std::min<int>(volume_for_db(-14.0), std::clamp(e.volume, 0, 63)));
      }
    }
    for (const Event& e : ev) {
      if (e.inst >= 0) continue;
      Cell& c = grid[static_cast<std::size_t>(e.row)][static_cast<std::size_t>(ch)];
      if (c.note != kNoNote && c.note != kNoteCut) continue;  // never touch a note
      if (e.volume < 0) {
        c.note = kNoteCut;
        c.instrument = 0;
        c.volume = kNoVolume;
      } else {
        c.volume = static_cast<std::uint8_t>(e.volume);
      }
    }
  }
  // Sync marks: command byte 0 ("no effect" to every tracker) with info 80h,
  // in the last channel. The songs use no other commands.
  for (int r : marks) {
    Cell& c = grid.at(static_cast<std::size_t>(r))[kChannels - 1];
    c.command = 0;
    c.info = 0x80;
  }

  Module m;
  m.title = title;
  m.speed = speed;
  m.tempo = tempo;
  m.left = left;
  m.master_volume = master_volume;
  // Patterns: one per 64 rows, equal ones shared.
  std::map<std::string, int> seen;
  for (std::size_t o = 0; o < order_count; ++o) {
    Pattern p;
    std::string key;
    for (int r = 0; r < kRows; ++r) {
      p[static_cast<std::size_t>(r)] = grid[o * kRows + static_cast<std::size_t>(r)];
      for (const Cell& c : p[static_cast<std::size_t>(r)])
        for (std::uint8_t b : {c.note, c.instrument, c.volume, c.command, c.info})
          key.push_back(static_cast<char>(b));
    }
    auto it = seen.find(key);
    if (it == seen.end()) {
      it = seen.emplace(key, static_cast<int>(m.patterns.size())).first;
      m.patterns.push_back(p);
    }
    m.orders.push_back(static_cast<std::uint8_t>(it->second));
  }
  // Samples, tuned to the notes that are played.
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    const Instrument& in = instruments[i];
    SynthContext ctx;
    std::vector<std::uint8_t>& notes = used[i];
    if (notes.empty()) notes.push_back(written(in, in.pitched ? 60 : 0));
    double low_rate = 1e12, high_rate = 0, log_sum = 0;
    for (std::uint8_t n : notes) {
      double r = player_rate(n);
      low_rate = std::min(low_rate, r);
      high_rate = std::max(high_rate, r);
      if (in.pitched) {
        int midi = ((n >> 4) + 1) * 12 + (n & 15) - 12 * in.transpose;
        log_sum += std::log(midi_hz(midi) / r);
      }
    }
    ctx.rate = low_rate;
    ctx.high_rate = high_rate;
    ctx.cycles_per_sample = in.pitched ? std::exp(log_sum / static_cast<double>(notes.size())) : 0;
    ctx.max_cycles = std::min(0.45, 19000.0 / high_rate);
    Sample s = in.build(ctx);
    s.name = in.name;
    s.c2 = kC2;
    s.volume = 63;
    m.samples.push_back(std::move(s));
  }
  return m;
}

}  // namespace music
