// zt.00e: the music of the credits and the greetings, in F major at 55 ticks
// a row (about 77 beats a minute). Calm and melodic; it runs 13 patterns
// (about 163 seconds) and its last bar leads back into the first, since the
// player wraps to order 0.

#include <algorithm>
#include <array>

#include "instruments.h"
#include "songs.h"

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
  auto tone = [&](const char* name, bool dip, std::function<Sample(const SynthContext&)> f) {
    Instrument in;
    in.name = name;
    in.dip = dip;
    in.build = std::move(f);
    return s.add(std::move(in));
  };
  auto drum = [&](const char* name, int note, std::function<Sample(const SynthContext&)> f) {
    Instrument in;
    in.name = name;
    in.pitched = false;
    in.drum_note = note;
    in.build = std::move(f);
    return s.add(std::move(in));
  };
  int kick = drum("soft kick", 60, [](const SynthContext& c) { return make_kick(c, 0.1, 0.4); });
  int rim = drum("brush", 72, [](const SynthContext& c) { return make_snare(c, 0.3, 0.22); });
  int shaker = drum("shaker", 72, [](const SynthContext& c) { return make_shaker(c); });
  int bass =
      tone("round bass", true, [](const SynthContext& c) { return make_bass(c, 0.15, 0.9); });
  int pad_maj = tone("warm pad major", true, [](const SynthContext& c) {
    return make_pad(c, {0, 4, 7, 12}, 0.1, 201);
  });
  int pad_min = tone("warm pad minor", true, [](const SynthContext& c) {
    return make_pad(c, {0, 3, 7, 12}, 0.1, 203);
  });
  int flute = tone("flute", true, [](const SynthContext& c) { return make_lead(c, 0.05, 0.8); });
  int keys =
      tone("electric piano", false, [](const SynthContext& c) { return make_epiano(c, 1.3); });
  int bell = tone("glass bell", false, [](const SynthContext& c) { return make_bell(c, 1.2); });

  std::vector<Chord> bars;
  const std::vector<Chord> verse = {kF, kAm, kBb, kC, kDm, kBb, kF, kC};
  const std::vector<Chord> chorus = {kBb, kC, kAm, kDm, kGm, kC, kF, kF};
  // Patterns: intro, verse, verse, chorus, verse, chorus, breakdown, verse,
  // chorus, chorus, bridge, verse, outro (two patterns per verse or chorus).
  const char* plan = "VVVVCCVVCCBBVVCCCCBBVVVV VV";
  (void)plan;
  std::vector<char> sections = {'I', 'V', 'V', 'C', 'V', 'C', 'B', 'V', 'C', 'C', 'B', 'V', 'O'};
  // Each section letter covers two patterns' worth of chords where needed;
  // here every order holds four bars of the 8-bar cycle, alternating halves.
  for (int o = 0; o < kOrders; ++o) {
    const std::vector<Chord>& cyc = (sections[o] == 'C') ? chorus : verse;
    int half = o % 2;
    for (int b = 0; b < 4; ++b) bars.push_back(cyc[half * 4 + b]);
  }
  auto chord_at = [&](int row) { return bars[row / kBar]; };

  for (int o = 0; o < kOrders; ++o) {
    char sec = sections[o];
    int start = o * 64;
    for (int b = 0; b < 4; ++b) {
      int row = start + b * kBar;
      Chord c = chord_at(row);
      int pad = c.minor ? pad_min : pad_maj;
      int pv = sec == 'B' ? 28 : 40;
      s.hold(row, {kPadL, kPadR}, pad, in_range(c.pc, 53), pv, kBar, 2);
      // Keys: a broken chord in eighths.
      if (sec != 'B' || b >= 2) {
        int root = in_range(c.pc, 60);
        int third = c.minor ? 3 : 4;
        const int pat[8] = {0, 7, 12, third + 12, 19, third + 12, 12, 7};
        for (int i = 0; i < 8; ++i)
          s.note(row + 2 * i, {kKeys}, keys, root + pat[i], i == 0 ? 28 : 16);
      }
      if (sec != 'I') {
        int root = in_range(c.pc, 29);
        s.hold(row, {kBassL, kBassR}, bass, root, 40, 6, 2);
        s.hold(row + 8, {kBassL, kBassR}, bass, root + (b % 2 ? 7 : 12), 28, 4, 2);
      }
      if (sec == 'C' || sec == 'V') {
        if (o >= 3) {
          s.note(row, {kDrumL, kDrumR}, kick, 0, 40);
          s.note(row + 8, {kDrumL, kDrumR}, kick, 0, 28);
          s.note(row + 4, {kDrumL, kDrumR}, rim, 0, 20);
          s.note(row + 12, {kDrumL, kDrumR}, rim, 0, 20);
          for (int r : {2, 6, 10, 14}) s.note(row + r, {kDrumL, kDrumR}, shaker, 0, 12);
        }
      }
      if (sec == 'B') {
        int root = in_range(c.pc, 72);
        s.note(row, {kLead}, bell, root + 12, 28);
        s.note(row + 6, {kLead}, bell, root + 7, 16);
        s.note(row + 10, {kLead}, bell, root + (c.minor ? 3 : 4) + 12, 16);
      }
    }
    // The melody: verses from order 1, choruses with the chorus line.
    if (sec == 'V' || sec == 'C' || sec == 'O') {
      const Line& line = sec == 'C' ? kChorus : kVerse;
      int half = o % 2;
      for (auto n : line) {
        if (n[0] / 64 != half) continue;
        int row = start + n[0] % 64;
        int len = std::min(n[2], 64 - n[0] % 64);
        s.hold(row, {kLead}, flute, n[1], sec == 'O' ? 28 : 40, len, 2);
      }
    }
  }
  return s.build("Cobaltrune credits", 18, 230,
                 {true, false, true, false, true, false, true, false}, 32);
}

}  // namespace music
