// zt.00e: the music of the credits and the greetings, in F major at 55 ticks
// a row (about 77 beats a minute). Calm and melodic; it runs 13 patterns
// (about 163 seconds) and its last bar leads back into the first, since the
// player wraps to order 0.

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "instruments.h"
#include "songs.h"
#include "synth.h"
#include "voicing.h"

namespace music {
namespace {

constexpr int kBar = 16;
constexpr int kOrders = 13;

// The kick on the left, brush and shaker on the right; the bass's roots on
// the left and, on the right, its answers on beat three or, in the choruses, a
// second flute under the melody.
enum Ch {
  kKick = 0,
  kBrush = 1,
  kBass = 2,
  kCounter = 3,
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

// The balance of the instruments: each sample's peak (of 1), and the
// brightness of the pads and the flute.
constexpr double kKickPeak = 0.97;
constexpr double kBrushPeak = 0.97;
constexpr double kShakerPeak = 0.97;
constexpr double kBassPeak = 0.7;
constexpr double kKeysPeak = 0.7;
constexpr double kBellPeak = 0.8;
constexpr double kPadPeak = 0.97;
constexpr double kPadBright = 1.3;
constexpr double kFluteBright = 1.0;
// How hard the sustained sounds are saturated (denser at the same peak).
constexpr double kPadDrive = 3.5;
constexpr double kBassDrive = 1.5;
constexpr double kFluteDrive = 1.6;

// Verse over F Am Bb C | Dm Bb F C.
const Line kVerse = {{0, 69, 4},   {4, 72, 4},   {8, 77, 6},   {14, 74, 2},  {16, 76, 8},
                     {24, 72, 4},  {28, 69, 4},  {32, 74, 6},  {38, 72, 2},  {40, 74, 4},
                     {44, 77, 4},  {48, 76, 10}, {58, 79, 2},  {60, 76, 4},  {64, 77, 6},
                     {70, 81, 2},  {72, 74, 8},  {80, 74, 4},  {84, 72, 4},  {88, 74, 4},
                     {92, 70, 4},  {96, 69, 6},  {102, 72, 2}, {104, 72, 8}, {112, 67, 6},
                     {118, 69, 2}, {120, 70, 4}, {124, 72, 4}};
// Chorus over Bb C Am Dm | Gm C F F.
const Line kChorus = {{0, 77, 4},   {4, 77, 2},   {6, 79, 2},   {8, 77, 8},  {16, 76, 4},
                      {20, 76, 2},  {22, 74, 2},  {24, 79, 8},  {32, 76, 6}, {38, 72, 2},
                      {40, 69, 8},  {48, 74, 4},  {52, 74, 4},  {56, 77, 8}, {64, 79, 6},
                      {70, 77, 2},  {72, 74, 8},  {80, 72, 4},  {84, 74, 4}, {88, 76, 8},
                      {96, 77, 20}, {120, 72, 2}, {122, 74, 2}, {124, 77, 4}};

}  // namespace

Module compose_credits() {
  Song s(kOrders);
  auto tone = [&](const std::string& name, bool dip, double peak, Builder f, bool legato = false,
                  double drive = 0) {
    Instrument in;
    in.name = name;
    in.dip = dip;
    in.legato = legato;
    in.build = at_level(std::move(f), peak, drive);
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
  const int kick = drum("soft kick", 60, kKickPeak,
                        [](const SynthContext& c) { return make_kick(c, 0.1, 0.4); });
  const int brush =
      drum("brush", 72, kBrushPeak, [](const SynthContext& c) { return make_snare(c, 0.3, 0.22); });
  const int shaker =
      drum("shaker", 72, kShakerPeak, [](const SynthContext& c) { return make_shaker(c); });
  const int bass = tone(
      "round bass", true, kBassPeak, [](const SynthContext& c) { return make_bass(c, 0.7, 0.2); },
      false, kBassDrive);
  const int keys = tone("electric piano", true, kKeysPeak,
                        [](const SynthContext& c) { return make_epiano(c, 1.1); });
  const int bell =
      tone("glass bell", true, kBellPeak, [](const SynthContext& c) { return make_bell(c, 1.0); });
  // Pads: one sample a voicing, struck on the left and the right in turn.
  std::map<std::array<int, 3>, int> pad_samples;
  auto pad_sample = [&](const std::array<int, 3>& shape) {
    auto it = pad_samples.find(shape);
    if (it != pad_samples.end()) return it->second;
    std::vector<int> chord(shape.begin(), shape.end());
    chord.push_back(12);
    std::string name = "warm pad [" + std::to_string(shape[0]) + " " + std::to_string(shape[1]) +
                       " " + std::to_string(shape[2]) + "]";
    return pad_samples[shape] = tone(
               name, true, kPadPeak,
               [chord](const SynthContext& c) { return make_pad(c, chord, kPadBright, 201); }, true,
               kPadDrive);
  };
  // The flute, one sample for every five semitones, so that its vibrato keeps
  // its rate over the whole melody.
  std::map<int, int> flutes;
  auto flute = [&](int pitch) {
    const int range = (pitch - 64) / 5;
    auto it = flutes.find(range);
    if (it != flutes.end()) return it->second;
    std::string name =
        "flute " + std::to_string(64 + 5 * range) + "-" + std::to_string(68 + 5 * range);
    return flutes[range] = tone(
               name, true, 0.97,
               [](const SynthContext& c) { return make_lead(c, kFluteBright, 0.8); }, true,
               kFluteDrive);
  };

  // What each order plays: its chords (the first or second half of the verse
  // or chorus cycle) and which voices join in.
  struct Order {
    char section;  // I intro, V verse, C chorus, B breakdown, O outro
    int half;
    bool drums, melody;
  };
  const Order plan[kOrders] = {
      {'I', 0, false, false}, {'I', 1, false, false}, {'V', 0, false, true}, {'V', 1, false, true},
      {'C', 0, true, true},   {'C', 1, true, true},   {'V', 0, true, true},  {'V', 1, true, true},
      {'B', 0, false, false}, {'B', 1, false, false}, {'C', 0, true, true},  {'C', 1, true, true},
      {'O', 0, false, true},
  };
  const std::vector<Chord> verse = {kF, kAm, kBb, kC, kDm, kBb, kF, kC};
  const std::vector<Chord> chorus = {kBb, kC, kAm, kDm, kGm, kC, kF, kF};
  const int last = kOrders * 64 - 1;
  // The keys' figures (eighths, as offsets from the chord's root an octave
  // above middle C's neighbourhood): rising in the verse, turning in the
  // chorus, open fifths in the intro and the breakdown, falling in the outro.
  const int kRise[8] = {0, 7, 12, 16, 19, 16, 12, 7};
  const int kTurn[8] = {12, 7, 16, 12, 19, 12, 16, 7};
  const int kOpen[8] = {0, -1, 7, -1, 12, -1, 7, -1};
  const int kFall[8] = {19, 16, 12, 7, 12, 7, 0, -1};
  std::array<int, 3> voicing = {57, 60, 65};
  std::map<int, int> flute_at;  // the flute's note at each row it sounds
  bool pad_right = false;

  for (int o = 0; o < kOrders; ++o) {
    const Order& p = plan[o];
    const std::vector<Chord>& cycle = p.section == 'C' ? chorus : verse;
    const int start = o * 64;
    const bool lift = p.section == 'C';  // the choruses: everything a step up
    if (p.melody) {
      const Line& line = p.section == 'C' ? kChorus : kVerse;
      for (auto n : line) {
        if (n[0] / 64 != p.half) continue;
        const int row = start + n[0] % 64;
        // Every note ends inside its pattern; the outro's last one well
        // before the loop.
        const int room = 64 - n[0] % 64 - (p.section == 'O' ? 6 : 2);
        if (room <= 0) continue;
        const int len = std::min(n[2], room);
        s.hold(row, {kLead}, flute(n[1]), n[1], 12, len, 2);
        for (int r = row; r < row + len + 2; ++r) flute_at[r] = n[1];
        if (lift) {
          // The second flute: the highest tone of the bar's chord a third to
          // a sixth under the melody.
          const Chord c = cycle[static_cast<std::size_t>(p.half * 4 + (n[0] % 64) / kBar)];
          const int tones[3] = {0, c.minor ? 3 : 4, 7};
          int under = 0;
          for (int h = n[1] - 3; h >= n[1] - 9 && !under; --h)
            for (int t : tones)
              if (((h - c.pc - t) % 12 + 12) % 12 == 0) under = h;
          if (under) s.hold(row, {kCounter}, flute(under), under, 12, len, 2);
        }
      }
    }
    for (int b = 0; b < 4; ++b) {
      const int row = start + b * kBar;
      const Chord c = cycle[static_cast<std::size_t>(p.half * 4 + b)];
      const int third = c.minor ? 3 : 4;
      // Pads: the chord of each half bar on the other side, the one before
      // stepping down on its last row and far under the new one on its first.
      // The song's last chord is cut on the last row, where order 0 takes over
      // when the player wraps.
      auto pad_volume = [&](int order) {
        const char section = plan[order % kOrders].section;
        return section == 'V' ? 44 : 63;
      };
      const int pv = pad_volume(o);
      const Voicing v = nearest_voicing(c.pc, c.minor, voicing);
      for (int h = 0; h < 2; ++h) {
        const int r = row + 8 * h;
        const int ch = pad_right ? kPadR : kPadL;
        pad_right = !pad_right;
        std::vector<TailStep> tail =
            handover_tail(8, pv, h == 1 && b == 3 ? pad_volume(o + 1) : pv);
        if (r + 8 > last) tail = {{7, 0}};
        s.note(r, {ch}, pad_sample(v.shape), v.low, pv, tail);
      }
      // Keys: the section's figure, in eighths; the thirds follow the chord.
      const int key_root = in_range(c.pc, 60);
      const int* fig = p.section == 'C'   ? kTurn
                       : p.section == 'O' ? kFall
                       : p.section == 'V' ? kRise
                                          : kOpen;
      for (int i = 0; i < 8; ++i) {
        if (fig[i] < 0) continue;
        int step = fig[i] == 16 ? third + 12 : fig[i];
        // A semitone against the flute becomes the chord's fifth.
        for (int r = row + 2 * i; r < row + 2 * i + 2; ++r) {
          auto f = flute_at.find(r);
          int d = f == flute_at.end() ? 0 : std::abs(f->second - (key_root + step)) % 12;
          if (d == 1 || d == 11) step = 7;
        }
        int vol = lift ? (i == 0 ? 63 : 29) : (i == 0 ? 40 : 24);
        s.note(row + 2 * i, {kKeys}, keys, key_root + step, vol);
      }
      // Bass in every section: a held root, in the intro and the breakdown
      // for the whole bar (there on either side, bar by bar), else with the
      // fifth or the octave on beat three, answered on the right; in the
      // choruses, and every other bar of a first half without drums, the bass
      // plays it itself.
      const int low = in_range(c.pc, 29);
      const bool tail = row + kBar - 1 == last;
      const bool sparse = p.section == 'B' || p.section == 'I';
      s.hold(row, {sparse && b % 2 ? kCounter : kBass}, bass, low, lift ? 63 : 40, sparse ? 12 : 6,
             2);
      if (!sparse)
        s.hold(row + 8, {lift || (!p.drums && p.half == 0 && b % 2 == 0) ? kBass : kCounter}, bass,
               low + (b % 2 ? 7 : 12), lift ? 40 : 28, tail ? 3 : 4, 2);
      if (p.drums) {
        s.note(row, {kKick}, kick, 0, 63);
        s.note(row + 8, {kKick}, kick, 0, 28);
        s.note(row + 4, {kBrush}, brush, 0, 63);
        s.note(row + 12, {kBrush}, brush, 0, 63);
        for (int r : {2, 6, 10, 14}) s.note(row + r, {kBrush}, shaker, 0, 50);
      }
      if (p.section == 'I') {
        // A soft bell call over the intro on the chord's third, answered on
        // its root.
        const int top = in_range(c.pc, 72) + third;
        s.note(row + 4, {kLead}, bell, top, 28);
        s.note(row + 10, {kLead}, bell, top - third, 20);
      }
      if (p.section == 'B') {
        // Bells over the breakdown, each answered an octave down.
        const int top = in_range(c.pc, 72);
        s.note(row, {kLead}, bell, top, 40);
        s.note(row + 6, {kLead}, bell, top - 5, 28);
        s.note(row + 10, {kLead}, bell, top - 12 + third + 12, 28);
      }
    }
  }
  return s.build("Cobaltrune credits", 18, 230,
                 {true, false, true, false, true, false, true, false}, 38);
}

}  // namespace music
