// zt.00e: the music of the credits and the greetings, in F major at 55 ticks
// a row (about 77 beats a minute). Calm and melodic; it runs 13 patterns
// (about 163 seconds) and its last bar leads back into the first, since the
// player wraps to order 0.

#include <algorithm>
#include <array>

#include "instruments.h"
#include "songs.h"
#include "synth.h"

namespace music {
namespace {

constexpr int kBar = 16;
constexpr int kOrders = 13;

enum Ch {
  kDrumL = 0,
  kDrumR = 1,
  kBassL = 2,
  kBassR = 3,
  kPadL = 4,
  kLead = 5,
  kKeys = 6,
  kPadR = 7
};

struct Chord {
  int pc;
  bool minor;
};
constexpr Chord kF{5, false}, kAm{9, true}, kBb{10, false}, kC{0, false}, kDm{2, true},
    kGm{7, true};

int in_range(int pc, int low) {
  return low + ((pc - low) % 12 + 12) % 12;
}

using Line = std::vector<std::array<int, 3>>;  // row offset, pitch, length
using Builder = std::function<Sample(const SynthContext&)>;

Builder at_level(Builder f, double peak) {
  return [f, peak](const SynthContext& c) {
    Sample s = f(c);
    normalise(s.data, peak);
    return s;
  };
}

// Verse over F Am Bb C | Dm Bb F C.
const Line kVerse = {{0, 69, 4},   {4, 72, 4},   {8, 77, 6},   {14, 76, 2},  {16, 76, 8},
                     {24, 72, 4},  {28, 69, 4},  {32, 74, 6},  {38, 72, 2},  {40, 74, 4},
                     {44, 77, 4},  {48, 76, 10}, {58, 79, 2},  {60, 76, 4},  {64, 77, 6},
                     {70, 76, 2},  {72, 74, 8},  {80, 74, 4},  {84, 72, 4},  {88, 70, 4},
                     {92, 69, 4},  {96, 69, 6},  {102, 72, 2}, {104, 72, 8}, {112, 67, 6},
                     {118, 69, 2}, {120, 70, 4}, {124, 72, 4}};
// Chorus over Bb C Am Dm | Gm C F F.
const Line kChorus = {{0, 77, 4},   {4, 77, 2},   {6, 79, 2},   {8, 77, 8},  {16, 76, 4},
                      {20, 76, 2},  {22, 77, 2},  {24, 79, 8},  {32, 76, 6}, {38, 72, 2},
                      {40, 69, 8},  {48, 74, 4},  {52, 76, 4},  {56, 77, 8}, {64, 79, 6},
                      {70, 77, 2},  {72, 74, 8},  {80, 72, 4},  {84, 74, 4}, {88, 76, 8},
                      {96, 77, 20}, {120, 72, 2}, {122, 74, 2}, {124, 76, 4}};

}  // namespace

Module compose_credits() {
  Song s(kOrders);
  auto tone = [&](const char* name, bool dip, double peak, Builder f, bool legato = false) {
    Instrument in;
    in.name = name;
    in.dip = dip;
    in.legato = legato;
    in.build = at_level(std::move(f), peak);
    return s.add(std::move(in));
  };
  auto drum = [&](const char* name, int note, double peak, Builder f) {
    Instrument in;
    in.name = name;
    in.pitched = false;
    in.drum_note = note;
    in.build = at_level(std::move(f), peak);
    return s.add(std::move(in));
  };
  const int kick =
      drum("soft kick", 60, 0.9, [](const SynthContext& c) { return make_kick(c, 0.1, 0.4); });
  const int brush =
      drum("brush", 72, 0.5, [](const SynthContext& c) { return make_snare(c, 0.3, 0.22); });
  const int shaker = drum("shaker", 72, 0.35, [](const SynthContext& c) { return make_shaker(c); });
  const int bass =
      tone("round bass", true, 0.95, [](const SynthContext& c) { return make_bass(c, 0.15, 0.9); });
  // The pads come in a left and a right version, chorused differently, so
  // that the chords are wide although each channel sits on one side.
  const int pad_maj = tone(
      "warm pad major", true, 0.6,
      [](const SynthContext& c) {
        return make_pad(c, {0, 4, 7, 12}, 0.1, 201);
      },
      true);
  const int pad_min = tone(
      "warm pad minor", true, 0.6,
      [](const SynthContext& c) {
        return make_pad(c, {0, 3, 7, 12}, 0.1, 203);
      },
      true);
  const int pad_maj_r = tone(
      "warm pad major right", true, 0.6,
      [](const SynthContext& c) {
        return make_pad(c, {0, 4, 7, 12}, 0.14, 211);
      },
      true);
  const int pad_min_r = tone(
      "warm pad minor right", true, 0.6,
      [](const SynthContext& c) {
        return make_pad(c, {0, 3, 7, 12}, 0.14, 213);
      },
      true);
  const int flute = tone(
      "flute", true, 0.58, [](const SynthContext& c) { return make_lead(c, 0.05, 0.8); }, true);
  const int keys =
      tone("electric piano", false, 0.95, [](const SynthContext& c) { return make_epiano(c, 1.3); });
  const int bell =
      tone("glass bell", false, 0.7, [](const SynthContext& c) { return make_bell(c, 1.2); });

  // What each order plays: its chords (the first or second half of the verse
  // or chorus cycle) and which voices join in.
  struct Order {
    char section;  // I intro, V verse, C chorus, B breakdown, O outro
    int half;
    bool bass, drums, melody;
  };
  const Order plan[kOrders] = {
      {'I', 0, false, false, false}, {'I', 1, true, false, false}, {'V', 0, true, false, true},
      {'V', 1, true, false, true},   {'C', 0, true, true, true},   {'C', 1, true, true, true},
      {'V', 0, true, true, true},    {'V', 1, true, true, true},   {'B', 0, true, false, false},
      {'B', 1, true, false, false},  {'C', 0, true, true, true},   {'C', 1, true, true, true},
      {'O', 0, true, false, true},
  };
  const std::vector<Chord> verse = {kF, kAm, kBb, kC, kDm, kBb, kF, kC};
  const std::vector<Chord> chorus = {kBb, kC, kAm, kDm, kGm, kC, kF, kF};
  const int last = kOrders * 64 - 1;

  for (int o = 0; o < kOrders; ++o) {
    const Order& p = plan[o];
    const std::vector<Chord>& cycle = p.section == 'C' ? chorus : verse;
    const int start = o * 64;
    for (int b = 0; b < 4; ++b) {
      const int row = start + b * kBar;
      const Chord c = cycle[p.half * 4 + b];
      const int third = c.minor ? 3 : 4;
      // Pad: the bar's chord, a left and a right voice. The song's last chord
      // runs to the end and dips on the last row like any chord change, since
      // order 0 takes over on the same channels when the player wraps.
      const int pv = p.section == 'B' || p.section == 'I' ? 28 : 40;
      // Where bells answer on the right, the pad keeps to the left.
      const bool bells = (p.section == 'V' && o >= 6) || (p.section == 'C' && o >= 10);
      const int pad = c.minor ? pad_min : pad_maj;
      const int pad_r = c.minor ? pad_min_r : pad_maj_r;
      const int root = in_range(c.pc, 53);
      if (row + kBar - 1 == last) {
        s.note(row, {kPadL}, pad, root, pv);
        s.note(row, {kPadR}, pad_r, root, pv);
        s.volume(last, {kPadL, kPadR}, volume_for_db(-14.0));
      } else {
        s.hold(row, {kPadL}, pad, root, pv, kBar, 2);
        if (!bells) s.hold(row, {kPadR}, pad_r, root, pv, kBar, 2);
      }
      // Keys: a broken chord in eighths, softer in the breakdown.
      const int key_root = in_range(c.pc, 60);
      const int pat[8] = {0, 7, 12, third + 12, 19, third + 12, 12, 7};
      for (int i = 0; i < 8; ++i)
        s.note(row + 2 * i, {kKeys}, keys, key_root + pat[i],
               p.section == 'B' ? 12 : (i == 0 ? 40 : 20));
      if (p.bass) {
        const int low = in_range(c.pc, 29);
        const bool tail = row + kBar - 1 == last;
        s.hold(row, {kBassL, kBassR}, bass, low, 40, p.section == 'B' ? 12 : 6, 2);
        if (p.section != 'B')
          s.hold(row + 8, {kBassL, kBassR}, bass, low + (b % 2 ? 7 : 12), 28, tail ? 3 : 4, 2);
      }
      if (p.drums) {
        s.note(row, {kDrumL, kDrumR}, kick, 0, 63);
        s.note(row + 8, {kDrumL, kDrumR}, kick, 0, 40);
        s.note(row + 4, {kDrumL, kDrumR}, brush, 0, 40);
        s.note(row + 12, {kDrumL, kDrumR}, brush, 0, 40);
        for (int r : {2, 6, 10, 14}) s.note(row + r, {kDrumL, kDrumR}, shaker, 0, 40);
      }
      if (p.section == 'B') {
        // Bells over the breakdown, each answered an octave down.
        const int top = in_range(c.pc, 72);
        s.note(row, {kLead}, bell, top, 40);
        s.note(row + 6, {kLead}, bell, top - 5, 28);
        s.note(row + 10, {kLead}, bell, top - 12 + third + 12, 28);
      }
    }
    if (p.melody) {
      const Line& line = p.section == 'C' ? kChorus : kVerse;
      for (auto n : line) {
        if (n[0] / 64 != p.half) continue;
        const int row = start + n[0] % 64;
        // Every note ends inside its pattern; the outro's last one well
        // before the loop.
        const int room = 64 - n[0] % 64 - (p.section == 'O' ? 6 : 2);
        if (room <= 0) continue;
        s.hold(row, {kLead}, flute, n[1], p.section == 'O' ? 28 : 40, std::min(n[2], room), 2);
      }
    }
    // In the second verse, bells answer the flute's long notes an octave up.
    if (p.section == 'V' && o >= 6)
      for (auto n : kVerse)
        if (n[0] / 64 == p.half && n[2] >= 6 && n[0] % 64 + n[2] < 64)
          s.note(start + n[0] % 64 + n[2] - 2, {kPadR}, bell, n[1] + 12, 20);
    // The chorus's bell echo of the melody, from the second chorus on.
    if (p.section == 'C' && o >= 10)
      for (auto n : kChorus)
        if (n[0] / 64 == p.half && n[0] % 64 + 3 < 64)
          s.note(start + n[0] % 64 + 3, {kPadR}, bell, n[1], 12);
  }
  return s.build("Cobaltrune credits", 18, 230,
                 {true, false, true, false, true, false, true, false}, 32);
}

}  // namespace music
