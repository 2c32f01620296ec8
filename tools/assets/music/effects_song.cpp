// zt.00d: the music of the effect parts, in A minor at about 128 beats a
// minute (33 ticks a row, four rows a beat, sixteen a bar, four bars a pattern).
//
// Everything grows from one two-bar motif, heard from the first screen on:
// E E-D C D | C D C A, a repeated note struck off the beat and a line that
// moves by step. Sections start at the order positions where the demo can
// begin: 0 intro (the motif over soft pads, growing screen by screen), 6 the
// orbit (drive, the theme), 9 the star field (no drums, in D minor), 12 the
// slide show (the theme varied, then a second theme in C), the warp and the
// zoom (the motif an octave up), 19 the title (the climax, the motif at the
// top, a last A minor chord that rings out). The sync marks sit on beats and
// bars, most with an accent; docs/sync-marks.md lists them.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include "instruments.h"
#include "songs.h"
#include "synth.h"
#include "voicing.h"

namespace music {
namespace {

constexpr int kBar = 16;
constexpr int kOrders = 21;

// Channels (our player pans every channel hard to one side): the kick on the
// left and the snare, hats and toms on the right, so that nothing cuts a kick;
// the bass on the right and its counter-line (the off-beat octaves, beats two
// and four, the fifth on beat four) on the left, the two trading sides where
// that keeps the balance. The pads take turns on a left and a right channel,
// so that a new chord starts as the last one fades; the lead's echo, the
// crashes and the impacts share the left channel opposite the lead.
enum Ch {
  kKick = 0,
  kSnare = 1,
  kCounter = 2,
  kBass = 3,
  kPadL = 4,
  kLead = 5,
  kEcho = 6,
  kPadR = 7
};
constexpr std::array<bool, kChannels> kLeft = {true, false, true, false, true, false, true, false};

struct Chord {
  int pc;  // pitch class of the root, 0 = C
  bool minor;
};
constexpr Chord kAm{9, true}, kF{5, false}, kC{0, false}, kG{7, false}, kDm{2, true}, kE{4, false},
    kBb{10, false}, kGm{7, true}, kA{9, false}, kEm{4, true};

int in_range(int pc, int low) {
  return low + ((pc - low) % 12 + 12) % 12;
}

struct Kit {
  int kick, snare, hat, ohat, crash, tom, impact, riser, bass, bell;
};

// Each section's volumes (0..63) of its pads, lead, drums and bass: an arc
// from a quiet intro through the orbit and the slide show to the title.
constexpr int kIntroPad = 12, kIntroLead = 10;
constexpr int kIntroEnd = 384, kStarsBegin = 576, kStarsEnd = 768, kSlidesBegin = 768,
              kWarpBegin = 1024;
constexpr int kOrbitPad = 36, kOrbitLead = 32, kOrbitDrums = 63, kOrbitBass = 63;
constexpr int kStarsPad = 50;
constexpr int kSlidesPad = 40, kSlidesLead = 36, kSlidesDrums = 63;
constexpr int kWarpPad = 40, kWarpLead = 50, kWarpDrums = 63;
constexpr int kTitlePad = 63, kTitleLead = 45;

// The balance of the instruments: each sample's peak (of 1), and the
// brightness of the pads and the lead.
constexpr double kKickPeak = 0.75;
constexpr double kSnarePeak = 0.9;
constexpr double kHatPeak = 0.9;
constexpr double kOpenHatPeak = 0.97;
constexpr double kCrashPeak = 0.7;
constexpr double kTomPeak = 0.9;
constexpr double kImpactPeak = 0.97;
constexpr double kBassPeak = 0.85;
constexpr double kBellPeak = 0.9;
constexpr double kPadPeak = 0.83;
constexpr double kPadBright = 2.6;
constexpr double kLeadBright = 1.2;
// How hard the sustained sounds are saturated (denser at the same peak).
constexpr double kPadDrive = 2.0;
constexpr double kBassDrive = 2.5;
constexpr double kLeadDrive = 2.0;
constexpr double kDrumDrive = 3.5;
constexpr double kKickDrive = 2.0;

Kit add_instruments(Song& s) {
  Kit k;
  auto drum = [&](const char* name, int note, double peak, Builder f, double drive = 0) {
    Instrument in;
    in.name = name;
    in.pitched = false;
    in.drum_note = note;
    in.build = at_level(std::move(f), peak, drive);
    return s.add(std::move(in));
  };
  auto tone = [&](const char* name, bool dip, double peak, Builder f, double drive = 0) {
    Instrument in;
    in.name = name;
    in.dip = dip;
    in.build = at_level(std::move(f), peak, drive);
    return s.add(std::move(in));
  };
  k.kick = drum(
      "kick", 60, kKickPeak, [](const SynthContext& c) { return make_kick(c, 0.8, 0.46); },
      kKickDrive);
  k.snare = drum(
      "snare", 72, kSnarePeak, [](const SynthContext& c) { return make_snare(c, 0.8, 0.26); },
      kDrumDrive);
  k.hat = drum(
      "closed hat", 72, kHatPeak, [](const SynthContext& c) { return make_hat(c, 0.07, 5); },
      kDrumDrive);
  k.ohat = drum("open hat", 72, kOpenHatPeak,
                [](const SynthContext& c) { return make_hat(c, 0.22, 7); });
  k.crash = drum("crash", 60, kCrashPeak, [](const SynthContext& c) { return make_crash(c, 1.5); });
  k.tom = drum("tom", 60, kTomPeak, [](const SynthContext& c) { return make_tom(c); });
  // The impact rings with a crash over it, on the crash channel, where nothing
  // strikes for ten rows.
  k.impact = drum("impact crash", 60, kImpactPeak, [](const SynthContext& c) {
    return mix_samples(make_boom(c), 1.0, make_crash(c, 1.5), 0.45);
  });
  // A riser lasts sixteen rows: it starts a bar before the downbeat it leads to.
  k.riser = drum("riser", 48, 0.45, [](const SynthContext& c) { return make_riser(c, 1.86); });
  k.bass = tone(
      "bass", true, kBassPeak, [](const SynthContext& c) { return make_bass(c, 1.0, 0.3); },
      kBassDrive);
  k.bell = tone("bell", true, kBellPeak, [](const SynthContext& c) { return make_bell(c, 0.7); });
  return k;
}

// The chord of every bar.
std::vector<Chord> progression() {
  std::vector<Chord> bars;
  auto add = [&](std::initializer_list<Chord> cs, int times, int bars_each) {
    for (int t = 0; t < times; ++t)
      for (Chord c : cs)
        for (int b = 0; b < bars_each; ++b) bars.push_back(c);
  };
  // The intro's screens come every five bars: each phrase opens on the tonic
  // with an impact and closes on the dominant that leads back to it.
  add({kAm, kAm}, 1, 1);                           // 0, 1
  add({kAm, kF, kC, kG, kE}, 4, 1);                // 2..21
  add({kDm, kE}, 1, 1);                            // 22, 23: into the orbit
  add({kAm, kF, kC, kG}, 1, 1);                    // orbit, bars 24..27
  add({kAm, kF, kC, kG, kAm, kF, kDm, kE}, 1, 1);  // 28..35: the theme
  add({kDm, kBb, kGm, kA}, 1, 2);                  // stars, bars 36..43: D minor
  add({kDm, kAm}, 1, 1);                           // 44, 45: the stars go
  add({kE}, 1, 2);                                 // 46, 47: the wipes
  add({kAm, kF, kC, kG, kAm, kF, kDm, kE}, 1, 1);  // slide show, 48..55: the theme
  add({kC, kG, kAm, kEm, kF, kC, kDm, kG}, 1, 1);  // 56..63: the second theme, in C
  add({kF, kF, kG, kAm}, 1, 1);                    // warp, 64..67: the flash at 65
  add({kAm, kF, kC, kG, kAm, kF}, 1, 1);           // 68..73: the spin
  add({kDm, kE}, 1, 1);                            // 74, 75: the zoom
  add({kF, kG, kAm, kF, kG, kE, kAm, kAm}, 1, 1);  // title, 76..83
  return bars;
}

struct Writer {
  Writer(Song& song, Kit kit, std::vector<Chord> chords)
      : s(song), k(kit), bars(std::move(chords)) {}
  Song& s;
  Kit k;
  std::vector<Chord> bars;
  bool pad_right = false;
  std::array<int, 3> last_voicing = {57, 60, 64};
  std::map<std::array<int, 3>, int> pad_samples;
  std::map<int, int> lead_samples;
  std::vector<int> crashes;
  struct Echo {
    int row, inst, pitch, rows, vol;
    int cut = -1;    // where the echo stops short of a clash with the lead
    int ch = kEcho;  // the first phrase echoes on the counter-line's channel
    bool canon = false;
  };
  std::vector<Echo> echoes;

  Chord chord_at(int row) const { return bars[static_cast<std::size_t>(row / kBar)]; }

  Voicing voice(Chord c) { return nearest_voicing(c.pc, c.minor, last_voicing); }
  int pad_sample(const std::array<int, 3>& shape) {
    auto it = pad_samples.find(shape);
    if (it != pad_samples.end()) return it->second;
    Instrument in;
    in.name = "pad [" + std::to_string(shape[0]) + " " + std::to_string(shape[1]) + " " +
              std::to_string(shape[2]) + "]";
    in.dip = true;
    std::vector<int> chord(shape.begin(), shape.end());
    chord.push_back(12);
    in.build =
        at_level([chord](const SynthContext& c) { return make_pad(c, chord, kPadBright, 101); },
                 kPadPeak, kPadDrive);
    return pad_samples[shape] = s.add(std::move(in));
  }
  // The pads over rows [row, row + rows): the chord of each half bar, struck
  // on the other side as the one before steps down on its last row and is
  // far under the new one on its first.
  // The last chord's tail is set again once the next chord's volume is known.
  struct LastPad {
    int ch = -1, len = 0, vol = 0;
  } last_pad;
  void pads(int row, int rows, int vol, int step = 8) {
    for (int r = row; r < row + rows; r += step) {
      if (last_pad.ch >= 0)
        s.events[static_cast<std::size_t>(last_pad.ch)].back().tail =
            handover_tail(last_pad.len, last_pad.vol, vol);
      Voicing v = voice(chord_at(r));
      int len = std::min(step, row + rows - r);
      int ch = pad_right ? kPadR : kPadL;
      s.note(r, {ch}, pad_sample(v.shape), v.low, vol, handover_tail(len, vol, vol));
      last_pad = {ch, len, vol};
      pad_right = !pad_right;
    }
  }
  void bass(int row, int offset, int vol, int length, int fade = 1, int ch = kBass) {
    Chord c = chord_at(row);
    s.hold(row, {ch}, k.bass, in_range(c.pc, 28) + offset, vol, length, fade);
  }
  // Kicks on their own channel; every other drum on the snare's.
  void drum(int row, int inst, int vol, int pitch = 0) {
    s.note(row, {inst == k.kick ? kKick : kSnare}, inst, pitch, vol);
  }
  // An impact (with its crash) on the crash channel.
  void impact(int row, int vol) {
    s.note(row, {kEcho}, k.impact, 0, vol);
    crashes.push_back(row);
  }
  // A crash rings on the echo channel; nothing strikes that channel for the
  // ten rows after it.
  void crash(int row, int vol) {
    s.note(row, {kEcho}, k.crash, 0, vol);
    crashes.push_back(row);
  }
  // The lead, one sample for every five semitones so that its vibrato keeps
  // its rate; its echo follows three rows later, at seven tenths of its
  // volume, on the left.
  int lead_sample(int pitch) {
    int range = (pitch - 64) / 5;
    auto it = lead_samples.find(range);
    if (it != lead_samples.end()) return it->second;
    Instrument in;
    in.name = "lead " + std::to_string(64 + 5 * range) + "-" + std::to_string(68 + 5 * range);
    in.dip = true;
    in.legato = true;
    in.build = at_level([](const SynthContext& c) { return make_lead(c, kLeadBright, 0.4); }, 0.97,
                        kLeadDrive);
    return lead_samples[range] = s.add(std::move(in));
  }
  // An echo that would sound on against the lead's next note a semitone
  // away stops a row after that note begins.
  void echo(int row, int inst, int pitch, int rows, int vol, int ch = kEcho) {
    if (!echoes.empty()) {
      Echo& e = echoes.back();
      int step = std::abs(e.pitch - pitch) % 12;
      if ((step == 1 || step == 11) && row > e.row - 3 && row < e.row + 12) e.cut = row + 1;
    }
    echoes.push_back({row + 3, inst, pitch, rows, vol, -1, ch});
  }
  // The lead's notes, so that an echo can stop short of a semitone against one.
  struct Sung {
    int row, end, pitch;
  };
  std::vector<Sung> sung;
  void lead(int row, int pitch, int rows, int vol, bool with_echo = true, int echo_ch = kEcho) {
    int inst = lead_sample(pitch);
    s.hold(row, {kLead}, inst, pitch, vol, rows, 2);
    sung.push_back({row, row + rows + 2, pitch});
    if (with_echo) echo(row, inst, pitch, rows, vol, echo_ch);
    if (with_echo && row < kIntroEnd) echoes.back().canon = true;
  }
  void bell(int row, int pitch, int vol, bool with_echo = true) {
    s.note(row, {kLead}, k.bell, pitch, vol);
    sung.push_back({row, row + 6, pitch});
    if (with_echo) echo(row, k.bell, pitch, 0, vol);
    // Over the star field the bells answer themselves at full volume, so
    // that both sides ring alike.
    if (with_echo && row >= kStarsBegin && row < kStarsEnd) echoes.back().canon = true;
  }
  // The first row in [row, end) where the lead sounds a semitone (in any
  // octave) from pitch, or end.
  int first_rub(int row, int end, int pitch) const {
    int first = end;
    for (const Sung& n : sung) {
      int d = std::abs(n.pitch - pitch) % 12;
      if ((d == 1 || d == 11) && n.end > row && n.row < first) first = std::max(row, n.row);
    }
    return first;
  }
  // The echo channel's notes, except where a crash rings.
  void write_echoes() {
    for (const Echo& e : echoes) {
      bool ringing = false;
      // Nor just before one, where it could not be softened before the crash
      // stops it.
      for (int c : crashes)
        ringing = ringing || (e.ch == kEcho && e.row >= c - 2 && e.row < c + 10);
      if (ringing || e.row >= s.rows()) continue;
      // About 3 dB down in linear players (2 dB in the slide show); in the
      // intro, over the star field and from the warp on a canon at full
      // volume.
      int vol =
          e.canon || e.row >= kWarpBegin ? e.vol : e.vol * (e.row >= kSlidesBegin ? 8 : 7) / 10;
      int rows = e.rows > 0 ? e.rows + 1 : 6;
      int rub = first_rub(e.row, e.row + rows, e.pitch);
      if (rub == e.row) continue;
      if (e.rows > 0)
        s.hold(e.row, {e.ch}, e.inst, e.pitch, vol, e.rows, 2);
      else
        s.note(e.row, {e.ch}, e.inst, e.pitch, vol);
      // Stopped with a volume step first, so that the stop does not click.
      int cut = e.cut > e.row ? e.cut : e.row + rows;
      if (rub < e.row + rows) cut = std::min(cut, std::max(rub, e.row + 1));
      // A crash that comes first stops the echo itself; a cut after it would
      // stop the crash.
      int next_crash = s.rows();
      for (int c : crashes)
        if (c > e.row && e.ch == kEcho) next_crash = std::min(next_crash, c);
      // Two steps down, so that neither is a jump.
      if (cut < e.row + rows && cut + 2 < next_crash) {
        s.volume(cut, {e.ch}, std::min(vol, 12));
        s.volume(cut + 1, {e.ch}, 0);
        s.cut(cut + 2, {e.ch});
      }
    }
  }
};

using Line = std::vector<std::array<int, 3>>;  // row offset, sounding pitch, length

// The motif, two bars over Am | F: E E-D C D | C D C A. Its notes keep to the
// chord or a whole step beside it, so nothing rubs against the pads.
const Line kMotif = {{0, 76, 2},  {3, 76, 3},  {6, 74, 2},  {8, 72, 4}, {12, 74, 4},
                     {16, 72, 6}, {22, 74, 2}, {24, 72, 4}, {28, 69, 4}};
// Its answer over C | G, the same rhythm a third up, falling back.
const Line kAnswer = {{0, 79, 2},  {3, 79, 3},  {6, 81, 2},  {8, 79, 4}, {12, 76, 4},
                      {16, 74, 6}, {22, 76, 2}, {24, 74, 4}, {28, 74, 4}};
// The close over E, leading back to the tonic.
const Line kClose = {{0, 76, 8}, {8, 74, 4}, {12, 76, 4}};
// The second half of the theme over Am F Dm E: the motif climbing to A.
const Line kRise = {{0, 76, 2},  {3, 76, 3},  {6, 74, 2},  {8, 72, 4},  {12, 74, 4}, {16, 77, 2},
                    {19, 77, 3}, {22, 79, 2}, {24, 81, 8}, {32, 81, 4}, {36, 79, 2}, {38, 77, 2},
                    {40, 74, 8}, {48, 76, 8}, {56, 74, 2}, {58, 76, 2}, {60, 71, 4}};
// The theme's variation in the slide show: the answer turns upward, and the
// second half steps down from the top instead of climbing to it.
const Line kAnswerUp = {{0, 79, 2},  {3, 79, 3},  {6, 81, 2},  {8, 84, 8},
                        {16, 83, 6}, {22, 81, 2}, {24, 79, 4}, {28, 74, 4}};
const Line kFall = {{0, 84, 2},  {3, 84, 3},  {6, 86, 2},  {8, 84, 4},  {12, 81, 4},
                    {16, 81, 6}, {22, 79, 2}, {24, 77, 8}, {32, 77, 4}, {36, 79, 2},
                    {38, 77, 2}, {40, 74, 8}, {48, 71, 8}, {56, 74, 4}, {60, 76, 4}};
// The second theme, in C major over C G Am Em | F C Dm G: long notes, a line
// that rises a step a bar and comes down again, the motif's repeated note on
// every bar's second beat.
const Line kSecond = {{0, 72, 6},   {6, 74, 2},   {8, 74, 4},   {12, 76, 4},  {16, 74, 6},
                      {22, 74, 2},  {24, 71, 8},  {32, 72, 6},  {38, 72, 2},  {40, 76, 8},
                      {48, 76, 6},  {54, 76, 2},  {56, 79, 8},  {64, 81, 6},  {70, 81, 2},
                      {72, 79, 4},  {76, 77, 4},  {80, 76, 6},  {86, 76, 2},  {88, 74, 4},
                      {92, 72, 4},  {96, 74, 6},  {102, 74, 2}, {104, 77, 8}, {112, 79, 6},
                      {118, 77, 2}, {120, 77, 4}, {124, 74, 4}};
// The climax over F | G Am F | G E, the motif at the top of the lead, landing
// on the last chord's A.
const Line kClimax = {{8, 81, 4},  {12, 84, 4}, {16, 86, 2}, {19, 86, 3}, {22, 88, 2}, {24, 86, 4},
                      {28, 83, 4}, {32, 84, 6}, {38, 86, 2}, {40, 84, 4}, {44, 81, 4}, {48, 84, 2},
                      {51, 84, 3}, {54, 86, 2}, {56, 89, 4}, {60, 93, 4}, {64, 91, 6}, {70, 89, 2},
                      {72, 86, 4}, {76, 88, 4}, {80, 88, 8}};

Line shifted(const Line& line, int rows, int semitones = 0) {
  Line out;
  for (auto n : line) out.push_back({n[0] + rows, n[1] + semitones, n[2]});
  return out;
}
Line joined(std::initializer_list<Line> parts) {
  Line out;
  for (const Line& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The theme: eight bars over Am F C G | Am F Dm E.
Line theme() {
  return joined({kMotif, shifted(kAnswer, 32), shifted(kRise, 64)});
}
// The slide show's variation of it.
Line theme_varied() {
  return joined({kMotif, shifted(kAnswerUp, 32), shifted(kFall, 64)});
}

void play(Writer& w, int row, const Line& line, int vol, int transpose = 0, int rows = 1 << 20,
          int echo_ch = kEcho) {
  for (auto n : line)
    if (n[0] < rows)
      w.lead(row + n[0], n[1] + transpose, std::min(n[2], rows - n[0]), vol, true, echo_ch);
}

// One bar of drums: the kick on every beat on its own channel, the snare on
// two and four, hats in eighths (open on the off-beats from level 2, soft
// sixteenths at level 3) on the snare's channel. A crash rings on its own.
void groove(Writer& w, int row, int level, bool fill = false, bool crash = false, int vol = 63,
            int crash_vol = 63, int hats = -1) {
  const Kit& k = w.k;
  for (int b = 0; b < 4; ++b) w.drum(row + 4 * b, k.kick, vol);
  if (hats < 0) hats = vol;
  for (int b = 0; b < 4; ++b) w.drum(row + 4 * b, b % 2 ? k.snare : k.hat, b % 2 ? vol : hats);
  for (int r = 2; r < 16; r += 4) w.drum(row + r, level >= 2 ? k.ohat : k.hat, hats);
  if (level >= 3)
    for (int r = 1; r < 16; r += 2) w.drum(row + r, k.hat, 28);
  if (fill) {
    w.drum(row + 10, k.snare, 20);
    w.drum(row + 13, k.snare, 20);
    w.drum(row + 14, k.snare, 40);
    w.drum(row + 15, k.snare, 63);
  }
  if (crash) w.crash(row, crash_vol);
}

// A falling tom run over the last half bar, into a new section.
void tom_fill(Writer& w, int row) {
  const int steps[6][2] = {{8, 7}, {10, 5}, {12, 2}, {13, 0}, {14, -3}, {15, -5}};
  for (auto st : steps) w.drum(row + st[0], w.k.tom, st[0] < 12 ? 28 : 63, st[1]);
}

// Eighth-note bass: the root on the beats, the counter-line's octave (or two)
// on the off-beats on the other side; or quarters, the fifth on beat four there.
void bass_line(Writer& w, int row, int vol, bool eighths, int counter_vol = -1,
               int counter_up = 12) {
  if (counter_vol < 0) counter_vol = vol;
  if (eighths) {
    for (int r = 0; r < 16; r += 2) {
      bool off = r % 4 == 2;
      // The off-beat octaves fade over three rows: they have room for it.
      w.bass(row + r, off ? counter_up : 0, off ? counter_vol : vol, 1, off ? 3 : 1,
             off ? kCounter : kBass);
    }
  } else {
    for (int r = 0; r < 16; r += 4)
      w.bass(row + r, r == 12 ? 7 : 0, vol, 2, 1, r == 12 ? kCounter : kBass);
  }
}

}  // namespace

const std::vector<MarkInfo>& effects_marks() {
  static const std::vector<MarkInfo> marks = {
      {32, "intro", "first screen: band sweep, then flash and fade"},
      {112, "intro", "second screen"},
      {192, "intro", "third screen"},
      {272, "intro", "fourth screen"},
      {352, "intro", "fifth screen"},
      {448, "orbit", "fade to white, the orbit starts"},
      {492, "orbit", "the orbit ends, fade out"},
      {580, "star field", "stars fade in"},
      {704, "star field", "stars fade out"},
      {720, "star field", "the part ends"},
      {736, "slide show", "wipe: first white band"},
      {740, "slide show", "wipe: second white band"},
      {744, "slide show", "wipe: third white band"},
      {748, "slide show", "wipe: fourth white band"},
      {752, "slide show", "wipe: first black column"},
      {756, "slide show", "wipe: second black column"},
      {760, "slide show", "wipe: third black column"},
      {764, "slide show", "wipe: fourth black column"},
      {808, "slide show", "still 1 cross-fades, still 2 shown"},
      {848, "slide show", "still 2 cross-fades, still 3 shown"},
      {888, "slide show", "still 3 cross-fades, still 4 shown"},
      {928, "slide show", "still 4 cross-fades, still 5 shown"},
      {968, "slide show", "still 5 cross-fades, still 6 shown"},
      {1008, "slide show", "last still cross-fades"},
      {1024, "warp", "first wait before the flash"},
      {1040, "warp", "white flash, warp phase 1 (zooming in)"},
      {1073, "warp", "phase 1 ends: zoom out, then the spin"},
      {1184, "warp", "the spin ends (zoom part follows)"},
      {1220, "title", "colour band through the first picture"},
      {1232, "title", "white flash, second picture"},
      {1312, "title", "fade to black"},
  };
  return marks;
}

Module compose_effects() {
  Song s(kOrders);
  Writer w{s, add_instruments(s), progression()};
  const Kit& k = w.k;
  auto bar = [](int b) { return b * kBar; };

  // ---- Intro, bars 0..23. Soft pads, the motif from the first screen on,
  // each screen's phrase a little fuller than the one before: an impact on
  // every screen, louder each time, the bass (bar 8), hats and a soft kick
  // (bars 16 and 20), a lead-in over Dm and a snare roll and a riser into the
  // orbit.
  w.pads(0, kBar, 1);  // fades in over the first bar, on both sides
  s.ramp(1, {kPadL}, 1, 8, 7);
  s.ramp(9, {kPadR}, 8, kIntroPad, 7);
  w.pads(bar(1), 7 * kBar, kIntroPad);
  w.pads(bar(8), 8 * kBar, kIntroPad + 4);
  w.pads(bar(16), 8 * kBar, kIntroPad + 8);
  {
    const int impact_vol[5] = {8, 13, 20, 28, 63};
    int i = 0;
    for (const MarkInfo& m : effects_marks())
      if (m.row < 384) w.impact(m.row, impact_vol[i++]);
  }
  // Each screen's phrase over Am F C G E: the motif, its answer, the close.
  const Line close_up = {{0, 71, 8}, {8, 74, 4}, {12, 76, 4}};
  const Line phrases[4] = {joined({kMotif, shifted(kAnswer, 32), shifted(kClose, 64)}),
                           joined({kMotif, shifted(kAnswerUp, 32), shifted(kClose, 64)}),
                           joined({kMotif, shifted(kAnswer, 32), shifted(close_up, 64)}),
                           joined({kMotif, shifted(kAnswerUp, 32), shifted(close_up, 64)})};
  const int phrase_vol[4] = {kIntroLead, kIntroLead, kIntroLead + 8, kIntroLead + 8};
  // The first phrase echoes on the counter-line's channel, before the bass
  // comes in; the impacts leave the echo channel to their crashes there.
  for (int i = 0; i < 4; ++i)
    play(w, bar(2 + 5 * i), phrases[i], phrase_vol[i], 0, 80, i == 0 ? kCounter : kEcho);
  const Line lead_in = {{0, 81, 4}, {4, 79, 2}, {6, 77, 2}, {8, 74, 6}};
  play(w, bar(22), lead_in, kIntroLead + 16, 0, 16);
  // From bar 8 the bass plays the root and then the fifth on beat three, on
  // the other side, the two changing sides bar by bar until the kick (on the
  // left) comes in.
  for (int b = 8; b < 24; ++b) {
    const bool left = b % 2 == 1 && b < 16;
    // With the kick the roots are louder, across from it.
    w.bass(bar(b), 0, b < 16 ? 28 : 50, 6, 2, left ? kCounter : kBass);
    w.bass(bar(b) + 8, 7, 28, 6, 2, left ? kBass : kCounter);
  }
  // It comes in on both sides, the root under its octave.
  w.bass(bar(8), 12, 20, 8, 2, kCounter);
  for (int b = 8; b < 23; ++b) {
    for (int r = 0; r < 16; r += 4) {
      int row = bar(b) + r;
      if (b >= 16 && row != 352) w.drum(row, k.kick, 28);
      w.drum(row + 2, k.hat, 28);
    }
  }
  for (int r = 0; r < 16; ++r) w.drum(bar(23) + r, k.snare, volume_for_db(-22 + 1.4 * r));
  s.note(bar(23), {kLead}, k.riser, 0, 63);

  // ---- Orbit, bars 24..35. The groove from the section's first beat; the
  // theme from the fade to white (bar 28); a crash where the orbit ends.
  for (int b = 24; b < 36; ++b) {
    groove(w, bar(b), 1, b == 27 || b == 35, b == 24 || b == 28 || b == 32, kOrbitDrums, 40, 28);
    bass_line(w, bar(b), kOrbitBass, true, 28);
  }
  w.pads(bar(24), 12 * kBar, kOrbitPad);
  play(w, 448, theme(), kOrbitLead);
  w.crash(492, 40);
  tom_fill(w, bar(35));

  // ---- Star field, bars 36..47, in D minor. No drums: long pads, a slow
  // bass, bells on the chord with their echo. The stars go at bar 44; eight
  // tom hits for the wipes.
  w.impact(576, 40);
  w.pads(bar(36), 8 * kBar, kStarsPad);
  w.pads(bar(44), 2 * kBar, kStarsPad);
  for (int b = 36; b < 44; b += 2) {
    // Root and fifth change sides every two bars.
    const bool left = (b / 2) % 2 == 0;
    w.bass(bar(b), 0, 40, 20, 4, left ? kCounter : kBass);
    w.bass(bar(b) + 24, 7, 40, 4, 4, left ? kBass : kCounter);
  }
  w.bass(bar(44), 0, 28, 12, 4, kCounter);
  for (int b = 36; b < 44; b += 2) {
    Chord c = w.chord_at(bar(b));
    const int root = in_range(c.pc, 74), third = root + (c.minor ? 3 : 4), fifth = root + 7;
    const Line call = {{0, fifth, 6}, {6, third, 2}, {8, root, 8}, {16, third, 12}};
    for (auto n : call) w.bell(bar(b) + n[0], n[1], 50);
  }
  // Twinkling: soft bells in eighths, in the middle on the idle drum channels.
  for (int r = bar(38); r < bar(44); r += 2) {
    Chord c = w.chord_at(r);
    int root = in_range(c.pc, 72);
    const int pattern[8] = {0, 7, 12, 7, c.minor ? 3 : 4, 7, 12, 7};
    // Left and right play the broken chord half a bar apart.
    s.note(r, {kKick}, k.bell, root + pattern[(r / 2) % 8], r % 8 == 0 ? 8 : 2);
    s.note(r, {kSnare}, k.bell, root + pattern[(r / 2 + 4) % 8], r % 8 == 4 ? 8 : 2);
  }
  w.bell(704, 86, 28);
  w.bell(712, 81, 20);
  for (int i = 0; i < 8; ++i) {
    int row = 736 + 4 * i;
    // No kick here: the toms fall from side to side.
    s.note(row, {i % 2 ? kSnare : kKick}, k.tom, 7 - i, 63);
    if (i < 4) s.note(row, {kEcho}, k.ohat, 0, 13);
    w.bass(row, 0, 40, 2, 1, i % 2 ? kCounter : kBass);
  }
  w.crash(752, 28);
  s.note(bar(47), {kPadL}, k.riser, 0, 40);  // on the left, across from the toms' last

  // ---- Slide show, bars 48..63: a lighter groove under the theme varied,
  // then the second theme in C; a crash on every still change.
  for (int b = 48; b < 64; ++b) {
    groove(w, bar(b), 1, b == 55 || b == 63, b == 48, kSlidesDrums);
    bass_line(w, bar(b), 63, b >= 56, 28);
  }
  w.pads(bar(48), 16 * kBar, kSlidesPad);
  play(w, bar(48), theme_varied(), kSlidesLead);
  play(w, bar(56), kSecond, kSlidesLead);
  tom_fill(w, bar(63));
  for (const MarkInfo& m : effects_marks())
    if (m.row >= 800 && m.row < 1024) w.crash(m.row, 28);

  // ---- Warp, bars 64..75: a build to the flash (bar 65), the drive of the
  // zoom-in, the spin from bar 67 at full drive (the zoom-out follows its
  // crash a sixteenth later) with the theme an octave up, its end at bar 74,
  // then a breakdown under the zoom part and a roll into the title.
  for (int b = 64; b < 74; ++b) {
    groove(w, bar(b), b >= 67 ? 3 : 2, b == 66 || b == 73, b == 67 || b == 71, kWarpDrums);
    bass_line(w, bar(b), 63, true, 20);
  }
  w.pads(bar(64), 10 * kBar, kWarpPad);
  w.impact(1040, 63);
  s.note(1072 - kBar, {kLead}, k.riser, 0, 40);
  play(w, bar(68), theme(), kWarpLead, 12, 80);
  w.impact(1184, 63);
  w.pads(1184, 2 * kBar, kWarpPad);
  w.bass(1184, 0, 40, 12, 4);
  w.bass(bar(75), 0, 40, 12, 4);
  for (int r = 0; r < 16; ++r) w.drum(bar(75) + r, k.snare, volume_for_db(-20 + 1.3 * r));
  s.note(1216 - kBar, {kLead}, k.riser, 0, 63);

  // ---- Title, bars 76..83: a held chord under the colour band (bar 76), the
  // flash (bar 77) opens the climax at full drive, the last chord (A minor)
  // comes half a bar before the fade to black and rings out with the
  // picture, every voice dying away together until the demo stops the music
  // (eight rows after the fade begins), where they are cut.
  w.impact(1216, 63);
  w.pads(1216, kBar, kTitlePad);
  w.bass(1216, 0, 63, 14, 1);
  for (int b = 77; b < 81; ++b) {
    groove(w, bar(b), 3, b == 80, b == 77 || b == 79);
    bass_line(w, bar(b), 63, true, 40, 24);  // two octaves up: its weight above the kick's
  }
  // Half a bar more of the groove; the last chord rings without drums.
  for (int r = 0; r < 8; ++r) {
    const int row = bar(81) + r;
    if (r % 4 == 0) w.drum(row, k.kick, 63);
    w.drum(row, r == 4 ? k.snare : r % 4 == 2 ? k.ohat : k.hat, r % 2 ? 28 : 63);
  }
  w.pads(bar(77), 4 * kBar + 8, kTitlePad);
  for (int r = bar(81); r < 1304; r += 2)
    w.bass(r, r % 4 ? 24 : 0, 40, 1, 1, r % 4 ? kCounter : kBass);
  play(w, 1216, kClimax, kTitleLead, 0, 88);
  const int last = 1304;
  const int end = effects_marks().back().row + 7;  // the music stops after it
  w.impact(last, 63);
  w.bars[last / kBar] = kAm;  // the last half bar turns from E to the tonic
  w.pads(last, end - last, kTitlePad, end - last);
  s.note(last, {kBass}, k.bass, in_range(9, 28), 63);
  s.note(last, {kCounter}, k.bass, in_range(9, 28) + 24, 40);
  s.note(last, {kLead}, w.lead_sample(81), 81, kTitleLead);
  w.write_echoes();
  // The chord rings on, every voice dying away together in even steps of
  // loudness.
  // (The chord before it on the other pad channel has gone by then.)
  for (int c : {int{kCounter}, int{kBass}, w.last_pad.ch, int{kLead}})
    s.ramp(last + 1, {c}, 63, 4, end - last - 1);
  for (int c = 0; c < kChannels; ++c) s.cut(end, {c});

  for (const MarkInfo& m : effects_marks()) s.mark(m.row);
  return s.build("Cobaltrune effects", 10, 213, kLeft, 38);
}

}  // namespace music
