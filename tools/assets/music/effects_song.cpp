// zt.00d: the music of the effect parts, in A minor at about 128 beats a
// minute (33 ticks a row, four rows a beat, sixteen a bar, four bars a pattern).
//
// Sections start at the order positions where the demo can begin: 0 intro
// (a slow build), 6 the orbit (drive), 9 the star field (space), 12 the slide
// show, the warp and the zoom, 19 the title (the climax). The sync marks sit
// on beats and bars, most with an accent; docs/sync-marks.md lists them.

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
constexpr Chord kAm{9, true}, kF{5, false}, kC{0, false}, kG{7, false}, kDm{2, true}, kE{4, false};

int in_range(int pc, int low) {
  return low + ((pc - low) % 12 + 12) % 12;
}

struct Kit {
  int kick, snare, hat, ohat, crash, tom, impact, riser, bass, pluck, bell;
};

// The balance of the instruments: each sample's peak (of 1), and the
// brightness of the pads and the lead.
constexpr double kKickPeak = 0.7;
constexpr double kSnarePeak = 0.97;
constexpr double kHatPeak = 0.97;
constexpr double kOpenHatPeak = 0.97;
constexpr double kCrashPeak = 0.7;
constexpr double kTomPeak = 0.9;
constexpr double kImpactPeak = 0.97;
constexpr double kBassPeak = 0.85;
constexpr double kPluckPeak = 0.8;
constexpr double kBellPeak = 0.9;
constexpr double kPadPeak = 0.97;
constexpr double kPadBright = 1.5;
constexpr double kLeadBright = 1.2;
// How hard the sustained sounds are saturated (denser at the same peak).
constexpr double kPadDrive = 3.5;
constexpr double kBassDrive = 2.5;
constexpr double kLeadDrive = 2.0;

Kit add_instruments(Song& s) {
  Kit k;
  auto drum = [&](const char* name, int note, double peak, Builder f) {
    Instrument in;
    in.name = name;
    in.pitched = false;
    in.drum_note = note;
    in.build = at_level(std::move(f), peak);
    return s.add(std::move(in));
  };
  auto tone = [&](const char* name, bool dip, double peak, Builder f, double drive = 0) {
    Instrument in;
    in.name = name;
    in.dip = dip;
    in.build = at_level(std::move(f), peak, drive);
    return s.add(std::move(in));
  };
  k.kick =
      drum("kick", 60, kKickPeak, [](const SynthContext& c) { return make_kick(c, 0.8, 0.3); });
  k.snare =
      drum("snare", 72, kSnarePeak, [](const SynthContext& c) { return make_snare(c, 0.8, 0.26); });
  k.hat =
      drum("closed hat", 72, kHatPeak, [](const SynthContext& c) { return make_hat(c, 0.07, 5); });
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
      "bass", true, kBassPeak, [](const SynthContext& c) { return make_bass(c, 1.0, 0.12); },
      kBassDrive);
  k.pluck = tone("pluck", false, kPluckPeak,
                 [](const SynthContext& c) { return make_pluck(c, 0.9, 0.4); });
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
  add({kAm, kF, kC, kG}, 3, 1);                    // orbit, bars 24..35
  add({kAm, kF, kC, kG}, 1, 2);                    // stars, bars 36..43
  add({kDm, kAm}, 1, 1);                           // 44, 45: the stars go
  add({kE}, 1, 2);                                 // 46, 47: the wipes
  add({kAm, kF, kC, kG}, 2, 1);                    // slide show, 48..55: the theme
  add({kDm, kG, kC, kAm, kF, kDm, kE, kE}, 1, 1);  // 56..63: the second theme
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
    int cut = -1;  // where the echo stops short of a clash with the lead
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
  void impact(int row) {
    s.note(row, {kEcho}, k.impact, 0, 63);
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
  void echo(int row, int inst, int pitch, int rows, int vol) {
    if (!echoes.empty()) {
      Echo& e = echoes.back();
      int step = std::abs(e.pitch - pitch) % 12;
      if ((step == 1 || step == 11) && row > e.row - 3 && row < e.row + 12) e.cut = row + 1;
    }
    echoes.push_back({row + 3, inst, pitch, rows, vol});
  }
  // The lead's notes, so that an echo can stop short of a semitone against one.
  struct Sung {
    int row, end, pitch;
  };
  std::vector<Sung> sung;
  void lead(int row, int pitch, int rows, int vol, bool with_echo = true) {
    int inst = lead_sample(pitch);
    s.hold(row, {kLead}, inst, pitch, vol, rows, 2);
    sung.push_back({row, row + rows + 2, pitch});
    if (with_echo) echo(row, inst, pitch, rows, vol);
  }
  void bell(int row, int pitch, int vol, bool with_echo = true) {
    s.note(row, {kLead}, k.bell, pitch, vol);
    sung.push_back({row, row + 6, pitch});
    if (with_echo) echo(row, k.bell, pitch, 0, vol);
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
  // A broken chord on the pluck, one note every `step` rows.
  void arp(int row, int rows, int step, int vol, int channel) {
    for (int r = row; r < row + rows; r += step) {
      Chord c = chord_at(r);
      int root = in_range(c.pc, 57);
      int third = c.minor ? 3 : 4;
      const int pattern[8] = {0, 7, 12, third + 12, 7, 12, third, 7};
      if (channel == kEcho)
        echoes.push_back({r, k.pluck, root + pattern[(r / step) % 8], 0, vol});
      else
        s.note(r, {channel}, k.pluck, root + pattern[(r / step) % 8], vol);
    }
  }
  // The echo channel's notes, except where a crash rings.
  void write_echoes() {
    for (const Echo& e : echoes) {
      bool ringing = false;
      // Nor just before one, where it could not be softened before the crash
      // stops it.
      for (int c : crashes) ringing = ringing || (e.row >= c - 2 && e.row < c + 10);
      if (ringing || e.row >= s.rows()) continue;
      int vol = e.vol * 7 / 10;  // about 3 dB down in linear players
      int rows = e.rows > 0 ? e.rows + 1 : 6;
      int rub = first_rub(e.row, e.row + rows, e.pitch);
      if (rub == e.row) continue;
      if (e.rows > 0)
        s.hold(e.row, {kEcho}, e.inst, e.pitch, vol, e.rows, 1);
      else
        s.note(e.row, {kEcho}, e.inst, e.pitch, vol);
      // Stopped with a volume step first, so that the stop does not click.
      int cut = e.cut > e.row ? e.cut : e.row + rows;
      if (rub < e.row + rows) cut = std::min(cut, std::max(rub, e.row + 1));
      if (cut < e.row + rows) {
        s.volume(cut, {kEcho}, 0);
        s.cut(cut + 1, {kEcho});
      }
    }
  }
};

using Line = std::vector<std::array<int, 3>>;  // row offset, sounding pitch, length

// The main theme, eight bars over Am F C G Am F C G.
const Line kTheme = {{0, 76, 6},   {6, 74, 2},   {8, 72, 4},   {12, 74, 4}, {16, 77, 4},
                     {20, 81, 4},  {24, 77, 4},  {28, 72, 4},  {32, 79, 6}, {38, 76, 2},
                     {40, 72, 8},  {48, 74, 6},  {54, 71, 2},  {56, 74, 4}, {60, 67, 4},
                     {64, 81, 6},  {70, 79, 2},  {72, 76, 4},  {76, 72, 4}, {80, 77, 4},
                     {84, 81, 4},  {88, 72, 4},  {92, 69, 4},  {96, 67, 6}, {102, 72, 2},
                     {104, 76, 8}, {112, 74, 8}, {120, 71, 4}, {124, 74, 4}};

// The climax line over F (from the band's second half) | G Am F G E, landing
// on the last chord's A.
const Line kClimax = {{8, 72, 4},  {12, 77, 4}, {16, 79, 4}, {20, 83, 4}, {24, 86, 4},
                      {28, 83, 4}, {32, 84, 6}, {38, 86, 2}, {40, 81, 8}, {48, 81, 4},
                      {52, 84, 4}, {56, 89, 6}, {62, 86, 2}, {64, 86, 6}, {70, 83, 2},
                      {72, 79, 4}, {76, 86, 4}, {80, 88, 8}, {88, 80, 4}, {92, 83, 4}};

// The second theme, over Dm G C Am | F Dm E E: longer notes, a rising line.
const Line kSecond = {
    {0, 77, 3},  {3, 81, 3},  {6, 74, 2},   {8, 69, 8},   {16, 71, 4},  {20, 74, 4},  {24, 79, 6},
    {30, 77, 2}, {32, 76, 8}, {40, 72, 4},  {44, 74, 4},  {48, 76, 3},  {51, 72, 3},  {54, 69, 10},
    {64, 72, 4}, {68, 77, 4}, {72, 81, 6},  {78, 79, 2},  {80, 77, 4},  {84, 74, 4},  {88, 77, 4},
    {92, 77, 4}, {96, 76, 6}, {102, 74, 2}, {104, 71, 8}, {112, 68, 4}, {116, 71, 4}, {120, 76, 6}};

void play(Writer& w, int row, const Line& line, int vol, int transpose = 0, int rows = 1 << 20) {
  for (auto n : line)
    if (n[0] < rows) w.lead(row + n[0], n[1] + transpose, std::min(n[2], rows - n[0]), vol);
}

// One bar of drums: the kick on every beat on its own channel, the snare on
// two and four, hats in eighths (open on the off-beats from level 2, soft
// sixteenths at level 3) on the snare's channel. A crash rings on its own.
void groove(Writer& w, int row, int level, bool fill = false, bool crash = false, int vol = 63,
            int crash_vol = 63) {
  const Kit& k = w.k;
  for (int b = 0; b < 4; ++b) w.drum(row + 4 * b, k.kick, vol);
  const int hats = vol == 63 ? 63 : 28;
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

// Eighth-note bass: the root on the beats, the counter-line's octave on the
// off-beats on the other side; or quarters, beats two and four (the fifth)
// there.
void bass_line(Writer& w, int row, int vol, bool eighths, int counter_vol = -1) {
  if (counter_vol < 0) counter_vol = vol;
  if (eighths) {
    for (int r = 0; r < 16; r += 2) {
      bool off = r % 4 == 2;
      w.bass(row + r, off ? 12 : 0, off ? counter_vol : vol, 1, 1, off ? kCounter : kBass);
    }
  } else {
    for (int r = 0; r < 16; r += 4)
      w.bass(row + r, r == 12 ? 7 : 0, vol, 2, 1, r % 8 == 4 ? kCounter : kBass);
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

  // ---- Intro, bars 0..23. Pads alone, an impact and a crash on every screen
  // (each starts a five-bar phrase), then the bass (bar 8), a plucked
  // arpeggio (bar 12), hats and a soft kick (bars 16 and 20), a first glimpse
  // of the lead, a snare roll and a riser into the orbit.
  w.pads(0, kBar, 1, kBar);  // fades in over the first bar
  s.ramp(1, {kPadL}, 1, 63, 15);
  w.pads(bar(1), 7 * kBar, 63);
  w.pads(bar(8), 16 * kBar, 63);
  for (const MarkInfo& m : effects_marks())
    if (m.row < 384) w.impact(m.row);
  // A bell call that answers each screen.
  for (int b : {3, 5, 9, 11}) {
    Chord c = w.bars[static_cast<std::size_t>(b)];
    int root = in_range(c.pc, 69) + 12;
    w.bell(bar(b) + 4, root, 28, false);
    w.bell(bar(b) + 8, root - 5, 20, false);
    w.bell(bar(b) + 12, root - (c.minor ? 9 : 8), 12, false);
  }
  // The bass holds the root and moves to the fifth on beat four, on the
  // other side; once the hats (on the right) come in, they change sides bar
  // by bar.
  for (int b = 8; b < 24; ++b) {
    const bool left = b >= 16 && b % 2 == 1;
    w.bass(bar(b), 0, b < 16 ? 40 : 63, 10, 2, left ? kCounter : kBass);
    w.bass(bar(b) + 12, 7, b < 16 ? 40 : 63, 2, 2, left ? kBass : kCounter);
  }
  w.arp(bar(12), 12 * kBar, 2, 20, kEcho);
  for (int b = 16; b < 23; ++b) {
    for (int r = 0; r < 16; r += 4) {
      int row = bar(b) + r;
      if (b >= 20 && row != 352) w.drum(row, k.kick, b < 22 ? 28 : 40);
      w.drum(row + 2, k.hat, b < 20 ? 13 : 40);
    }
  }
  const Line glimpse = {{0, 74, 8},  {8, 71, 8},   {16, 68, 8},
                        {24, 71, 8}, {32, 74, 12}, {44, 72, 4}};
  for (auto n : glimpse) w.lead(bar(20) + n[0], n[1], n[2], 12, false);
  for (int r = 0; r < 16; ++r) w.drum(bar(23) + r, k.snare, volume_for_db(-22 + 1.4 * r));
  s.note(bar(23), {kLead}, k.riser, 0, 63);

  // ---- Orbit, bars 24..35. The full groove from the section's first beat;
  // the theme from the fade to white (bar 28); a crash where the orbit ends.
  for (int b = 24; b < 36; ++b) {
    groove(w, bar(b), b < 28 ? 1 : 2, b == 27 || b == 35, b == 24 || b == 28 || b == 32, 63, 40);
    bass_line(w, bar(b), 63, true, 40);
  }
  w.pads(bar(24), 12 * kBar, 40);
  play(w, 448, kTheme, 12);
  w.crash(492, 63);
  tom_fill(w, bar(35));

  // ---- Star field, bars 36..47. No drums: long pads, a slow bass, a bell
  // melody with its echo. The stars go at bar 44; eight tom hits for the wipes.
  w.impact(576);
  w.pads(bar(36), 8 * kBar, 63);
  w.pads(bar(44), 2 * kBar, 40);
  for (int b = 36; b < 44; b += 2) {
    // Root and fifth change sides every two bars.
    const bool left = (b / 2) % 2 == 0;
    w.bass(bar(b), 0, 63, 20, 4, left ? kCounter : kBass);
    w.bass(bar(b) + 24, 7, 63, 4, 4, left ? kBass : kCounter);
  }
  w.bass(bar(44), 0, 40, 12, 4);
  const Line stars = {{0, 88, 6},  {6, 86, 2},   {8, 84, 8},   {16, 81, 12},
                      {32, 84, 6}, {38, 84, 2},  {40, 81, 8},  {48, 77, 12},
                      {64, 79, 6}, {70, 81, 2},  {72, 84, 8},  {80, 79, 12},
                      {96, 86, 6}, {102, 88, 2}, {104, 83, 8}, {112, 79, 16}};
  for (auto n : stars) w.bell(576 + n[0], n[1], 40);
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
    w.bass(row, 0, 63, 2, 1, i % 2 ? kCounter : kBass);
  }
  w.crash(752, 28);
  s.note(bar(47), {kLead}, k.riser, 0, 63);

  // ---- Slide show, bars 48..63: a lighter groove under the theme, then the
  // second theme over its own chords; a crash on every still change.
  for (int b = 48; b < 64; ++b) {
    groove(w, bar(b), 1, b == 55 || b == 63, b == 48, 28);
    bass_line(w, bar(b), 63, b >= 56);
  }
  w.pads(bar(48), 16 * kBar, 40);
  play(w, bar(48), kTheme, 12);
  play(w, bar(56), kSecond, 12);
  tom_fill(w, bar(63));
  for (const MarkInfo& m : effects_marks())
    if (m.row >= 800 && m.row < 1024) w.crash(m.row, 28);

  // ---- Warp, bars 64..75: a build to the flash (bar 65), the drive of the
  // zoom-in, the spin from bar 67 at full drive (the zoom-out follows its
  // crash a sixteenth later), its end at bar 74, then a breakdown under the
  // zoom part and a roll into the title.
  for (int b = 64; b < 74; ++b) {
    groove(w, bar(b), b >= 67 ? 3 : 2, b == 66 || b == 73, b == 67 || b == 71);
    bass_line(w, bar(b), 63, true);
  }
  w.pads(bar(64), 10 * kBar, 63);
  w.impact(1040);
  s.note(1072 - kBar, {kLead}, k.riser, 0, 40);
  play(w, bar(68), kTheme, 12, 12, 80);
  w.impact(1184);
  w.pads(1184, 2 * kBar, 63);
  w.bass(1184, 0, 40, 12, 4);
  w.bass(bar(75), 0, 40, 12, 4);
  for (int r = 0; r < 16; ++r) w.drum(bar(75) + r, k.snare, volume_for_db(-20 + 1.3 * r));
  s.note(1216 - kBar, {kLead}, k.riser, 0, 63);

  // ---- Title, bars 76..83: a held chord under the colour band (bar 76), the
  // flash (bar 77) opens the climax at full drive, the last chord comes half
  // a bar before the fade to black and dies away with the picture; every
  // voice is cut before the music stops.
  w.impact(1216);
  w.pads(1216, kBar, 63);
  w.bass(1216, 0, 63, 14, 1);
  for (int b = 77; b < 81; ++b) {
    groove(w, bar(b), 3, b == 80, b == 77 || b == 79);
    bass_line(w, bar(b), 63, true);
  }
  groove(w, bar(81), 3, false, false);
  w.pads(bar(77), 4 * kBar + 8, 63);
  for (int r = bar(81); r < 1304; r += 2)
    w.bass(r, r % 4 ? 12 : 0, 63, 1, 1, r % 4 ? kCounter : kBass);
  play(w, 1216, kClimax, 28, 0, 88);
  const int last = 1304;
  w.impact(last);
  w.bars[last / kBar] = kAm;  // the last half bar turns from E to the tonic
  w.pads(last, 16, 63, 16);
  s.note(last, {kBass}, k.bass, in_range(9, 28), 63);
  s.note(last, {kCounter}, k.bass, in_range(9, 28) + 12, 40);
  s.note(last, {kLead}, w.lead_sample(81), 81, 28);
  w.write_echoes();
  for (int c = 0; c < kChannels; ++c) {
    if (c != kEcho) s.ramp(1309, {c}, 63, 1, 10);
    s.cut(1319, {c});
  }

  for (const MarkInfo& m : effects_marks()) s.mark(m.row);
  return s.build("Cobaltrune effects", 10, 213, kLeft, 40);
}

}  // namespace music
