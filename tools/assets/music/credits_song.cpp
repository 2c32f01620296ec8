// zt.00e: the music of the credits and the greetings, in F major at 55 ticks
// a row (about 77 beats a minute). Calm and melodic: a verse and a chorus on
// one two-bar figure (a step down and back, then a repeated note and a leap
// up a third), the chorus a fourth higher and fuller, the bridge between the
// two choruses dropping to pads and bells. It runs 13 patterns (about 163
// seconds) and its last bar leads back into the first, since the player wraps
// to order 0.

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
// the right, across from the kick, and, on the left, its answers on beat
// three or, in the choruses, a second flute under the melody.
enum Ch {
  kKick = 0,
  kBrush = 1,
  kCounter = 2,
  kBass = 3,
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
constexpr double kPadPeak = 0.83;
// Each section's volumes of the pads and the flutes: quiet verses, a bridge
// that drops back, full choruses.
constexpr int kIntroPad = 28, kVersePad = 29, kChorusPad = 56, kBridgePad = 28;
constexpr int kVerseFlute = 29, kChorusFlute = 50, kSecondFlute = 45, kSoftFlute = 28;
constexpr double kPadBright = 2.4;
constexpr double kFluteBright = 1.0;
// How hard the sustained sounds are saturated (denser at the same peak).
constexpr double kPadDrive = 2.0;
constexpr double kBassDrive = 1.5;
constexpr double kFluteDrive = 1.6;
constexpr double kDrumDrive = 3.0;

// Verse over F Am Bb C | Dm Bb F C. Its figure: A G F G | A A C, a step
// down and back, then the repeated note and the leap up a third; every note
// on the chord or a whole step beside it.
const Line kVerse = {{0, 69, 6},   {6, 67, 2},   {8, 65, 4},   {12, 67, 4},  {16, 69, 6},
                     {22, 69, 2},  {24, 72, 8},  {32, 70, 6},  {38, 72, 2},  {40, 74, 4},
                     {44, 72, 4},  {48, 72, 8},  {56, 69, 4},  {60, 67, 4},  {64, 69, 6},
                     {70, 67, 2},  {72, 65, 4},  {76, 67, 4},  {80, 70, 6},  {86, 70, 2},
                     {88, 74, 8},  {96, 72, 6},  {102, 74, 2}, {104, 72, 4}, {108, 69, 4},
                     {112, 67, 8}, {120, 69, 4}, {124, 72, 4}};
// Chorus over Bb C Am Dm | Gm C F F: the same figure a fourth higher (D C Bb
// C | E E G), climbing to the top A.
const Line kChorus = {
    {0, 74, 6},  {6, 72, 2},   {8, 70, 4},   {12, 72, 4},  {16, 76, 6},  {22, 76, 2}, {24, 79, 8},
    {32, 76, 6}, {38, 74, 2},  {40, 72, 4},  {44, 74, 4},  {48, 77, 6},  {54, 77, 2}, {56, 81, 8},
    {64, 79, 6}, {70, 77, 2},  {72, 74, 4},  {76, 77, 4},  {80, 76, 6},  {86, 74, 2}, {88, 72, 8},
    {96, 77, 6}, {102, 79, 2}, {104, 81, 8}, {112, 79, 4}, {116, 77, 4}, {120, 72, 8}};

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
  // Drums saturated by kDrumDrive: denser at the same peak.
  auto drum = [&](const char* name, int note, double peak, Builder f) {
    Instrument in;
    in.name = name;
    in.pitched = false;
    in.drum_note = note;
    in.build = at_level(std::move(f), peak, kDrumDrive);
    return s.add(std::move(in));
  };
  const int kick = drum("soft kick", 60, kKickPeak,
                        [](const SynthContext& c) { return make_kick(c, 0.1, 0.7); });
  const int brush =
      drum("brush", 72, kBrushPeak, [](const SynthContext& c) { return make_snare(c, 0.3, 0.22); });
  const int shaker =
      drum("shaker", 72, kShakerPeak, [](const SynthContext& c) { return make_shaker(c); });
  const int bass = tone(
      "round bass", true, kBassPeak, [](const SynthContext& c) { return make_bass(c, 0.7, 0.25); },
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
    const int range = (pitch - 64 + 60) / 5 - 12;  // rounded down below 64 too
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
  const int kFall[8] = {19, 16, 12, 7, 12, 7, 0, 7};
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
        const int vol = lift ? kChorusFlute : kVerseFlute;
        s.hold(row, {kLead}, flute(n[1]), n[1], vol, len, 2);
        for (int r = row; r < row + len + 2; ++r) flute_at[r] = n[1];
        {
          // The second flute: the highest tone of the bar's chord a third to
          // a sixth under the melody, on the left: on the kick's channel where
          // no drums play, else on the counter-line's; soft but in the
          // choruses.
          const Chord c = cycle[static_cast<std::size_t>(p.half * 4 + (n[0] % 64) / kBar)];
          const int tones[3] = {0, c.minor ? 3 : 4, 7};
          int under = 0;
          for (int h = n[1] - 3; h >= n[1] - 9 && !under; --h)
            for (int t : tones)
              if (((h - c.pc - t) % 12 + 12) % 12 == 0) under = h;
          if (under)
            s.hold(row, {p.drums ? kCounter : kKick}, flute(under), under,
                   lift ? kSecondFlute : kSoftFlute, len, 2);
        }
      }
    }
    for (int b = 0; b < 4; ++b) {
      const int row = start + b * kBar;
      const Chord c = cycle[static_cast<std::size_t>(p.half * 4 + b)];
      const int third = c.minor ? 3 : 4;
      // Pads: the chord of each half bar on the other side, the one before
      // stepping down on its last row and far under the new one on its first.
      // The song's last chord is struck on the channel of the first one and
      // steps down on the last row only: the first chord takes it over when
      // the player wraps, with no quiet row between.
      auto pad_volume = [&](int order) {
        switch (plan[order % kOrders].section) {
          case 'C':
            return kChorusPad;
          case 'V':
          case 'O':
            return kVersePad;
          case 'B':
            return kBridgePad;
          default:
            return kIntroPad;
        }
      };
      const int pv = pad_volume(o);
      const Voicing v = nearest_voicing(c.pc, c.minor, voicing);
      for (int h = 0; h < 2; ++h) {
        const int r = row + 8 * h;
        const bool final_chord = r + 8 > last;
        const int ch = pad_right && !final_chord ? kPadR : kPadL;
        pad_right = !pad_right;
        std::vector<TailStep> tail =
            handover_tail(8, pv, h == 1 && b == 3 ? pad_volume(o + 1) : pv);
        if (final_chord) tail.resize(1);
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
        const bool sung = p.section == 'V' || p.section == 'O';  // opposite the flute
        int vol = lift ? (i == 0 ? 63 : 29) : sung ? (i == 0 ? 63 : 28) : (i == 0 ? 28 : 20);
        s.note(row + 2 * i, {kKeys}, keys, key_root + step, vol);
      }
      // Bass in every section: a root, then the fifth or the octave on beat
      // three (in the intro and the breakdown always the octave). Without
      // drums the bass changes sides bar by bar; with them it stays on the
      // right, across from the kick, and the second flute has the left.
      const int low = in_range(c.pc, 29);
      const bool tail = row + kBar - 1 == last;
      const bool sparse = p.section == 'B' || p.section == 'I';
      const int root_ch = (sparse || !p.drums) && b % 2 ? kCounter : kBass;
      // Without drums the answer is on the other side, so that both sides
      // hear as much of the bass in any stretch of a few bars.
      const int answer_ch = p.drums ? root_ch : root_ch == kBass ? kCounter : kBass;
      s.hold(row, {root_ch}, bass, low, p.drums ? 63 : 40, 6, 2);
      s.hold(row + 8, {answer_ch}, bass, low + (b % 2 || sparse ? 12 : 7), p.drums ? 63 : 28,
             tail ? 3 : 4, 2);
      if (p.drums) {
        s.note(row, {kKick}, kick, 0, 63);
        s.note(row + 8, {kKick}, kick, 0, 28);
        s.note(row + 4, {kBrush}, brush, 0, 63);
        s.note(row + 12, {kBrush}, brush, 0, 63);
        // The shaker on the off-beats, and in the choruses soft between them.
        for (int r = 1; r < 16; ++r)
          if (r % 4 == 2 || (lift && r % 2 == 1))
            s.note(row + r, {kBrush}, shaker, 0, r % 4 == 2 ? 63 : 28);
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
