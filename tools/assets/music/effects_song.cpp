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

#include "instruments.h"
#include "songs.h"
#include "synth.h"

namespace music {
namespace {

constexpr int kBar = 16;
constexpr int kOrders = 21;

// Channels: drums and bass are doubled left and right so that they sit in the
// middle (our player pans every channel hard to one side).
enum Ch {
  kDrumL = 0,
  kDrumR = 1,
  kBassL = 2,
  kBassR = 3,
  kPadL = 4,
  kLead = 5,
  kHats = 6,
  kAux = 7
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
  int kick, snare, hat, ohat, crash, tom, boom, riser, bass, pad_min, pad_maj, lead, lead_hi, pluck,
      bell;
};

using Builder = std::function<Sample(const SynthContext&)>;

// A builder whose sample peaks at `peak`: the instruments' balance lives in
// the samples, so that it is the same in every player.
Builder at_level(Builder f, double peak) {
  return [f, peak](const SynthContext& c) {
    Sample s = f(c);
    normalise(s.data, peak);
    return s;
  };
}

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
  auto tone = [&](const char* name, bool dip, double peak, Builder f, bool legato = false) {
    Instrument in;
    in.name = name;
    in.dip = dip;
    in.legato = legato;
    in.build = at_level(std::move(f), peak);
    return s.add(std::move(in));
  };
  k.kick = drum("kick", 60, 0.97, [](const SynthContext& c) { return make_kick(c, 0.8, 0.34); });
  k.snare = drum("snare", 72, 0.85, [](const SynthContext& c) { return make_snare(c, 0.8, 0.26); });
  k.hat = drum("closed hat", 72, 0.36, [](const SynthContext& c) { return make_hat(c, 0.07, 5); });
  k.ohat = drum("open hat", 72, 0.3, [](const SynthContext& c) { return make_hat(c, 0.3, 7); });
  k.crash = drum("crash", 60, 0.6, [](const SynthContext& c) { return make_crash(c, 1.5); });
  k.tom = drum("tom", 60, 0.97, [](const SynthContext& c) { return make_tom(c); });
  k.boom = drum("impact", 48, 0.97, [](const SynthContext& c) { return make_boom(c); });
  // A riser lasts sixteen rows: it starts a bar before the downbeat it leads to.
  k.riser = drum("riser", 60, 0.45, [](const SynthContext& c) { return make_riser(c, 1.86); });
  k.bass = tone("bass", true, 0.97, [](const SynthContext& c) { return make_bass(c, 0.6, 0.5); });
  k.pad_min = tone(
      "pad minor", true, 0.7,
      [](const SynthContext& c) {
        return make_pad(c, {0, 3, 7, 12}, 0.4, 101);
      },
      true);
  k.pad_maj = tone(
      "pad major", true, 0.7,
      [](const SynthContext& c) {
        return make_pad(c, {0, 4, 7, 12}, 0.4, 103);
      },
      true);
  k.lead = tone(
      "lead", true, 0.8, [](const SynthContext& c) { return make_lead(c, 0.5, 0.35); }, true);
  k.lead_hi = tone(
      "high lead", true, 0.8, [](const SynthContext& c) { return make_lead(c, 0.6, 0.5); }, true);
  k.pluck =
      tone("pluck", false, 0.75, [](const SynthContext& c) { return make_pluck(c, 0.7, 0.55); });
  k.bell = tone("bell", false, 0.8, [](const SynthContext& c) { return make_bell(c, 1.3); });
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
  add({kAm, kF, kC, kG}, 6, 1);                    // intro, bars 0..23
  add({kAm, kF, kC, kG}, 3, 1);                    // orbit, bars 24..35
  add({kAm, kF, kC, kG}, 1, 2);                    // stars, bars 36..43
  add({kDm, kAm}, 1, 1);                           // 44, 45: the stars go
  add({kE}, 1, 2);                                 // 46, 47: the wipes
  add({kAm, kF, kC, kG}, 4, 1);                    // slide show, 48..63
  add({kF, kG, kAm, kAm}, 1, 1);                   // warp, 64..67: the flash
  add({kAm, kF, kC, kG}, 1, 1);                    // 68..71: the spin
  add({kDm, kE, kF, kE}, 1, 1);                    // 72..75: the zoom
  add({kF, kG, kAm, kF, kG, kE, kAm, kAm}, 1, 1);  // title, 76..83
  return bars;
}

struct Writer {
  Song& s;
  Kit k;
  std::vector<Chord> bars;

  Chord chord_at(int row) const { return bars[row / kBar]; }

  // The bar's chord on the pad, on both sides or on the left only.
  void pad(int row, int rows, int vol, bool stereo = true, int fade = 2) {
    Chord c = chord_at(row);
    int inst = c.minor ? k.pad_min : k.pad_maj;
    int root = in_range(c.pc, 53);
    s.hold(row, {kPadL}, inst, root, vol, rows, fade);
    // The right side enters a row later: the same loop, a different part of
    // its chorus on each side, so the chord is wide.
    if (stereo) s.hold(row + 1, {kAux}, inst, root, vol, rows - 1, fade);
  }
  void bass(int row, int offset, int vol, int length, int fade = 1) {
    Chord c = chord_at(row);
    s.hold(row, {kBassL, kBassR}, k.bass, in_range(c.pc, 28) + offset, vol, length, fade);
  }
  void drum(int row, int inst, int vol, int pitch = 0) {
    s.note(row, {kDrumL, kDrumR}, inst, pitch, vol);
  }
  void hat(int row, int inst, int vol) { s.note(row, {kHats}, inst, 0, vol); }
  void lead(int row, int inst, int pitch, int rows, int vol) {
    s.hold(row, {kLead}, inst, pitch, vol, rows, 2);
  }
  // A broken chord on the pluck, one note every `step` rows.
  void arp(int row, int rows, int step, int vol, int channel) {
    for (int r = row; r < row + rows; r += step) {
      Chord c = chord_at(r);
      int root = in_range(c.pc, 57);
      int third = c.minor ? 3 : 4;
      const int pattern[8] = {0, 7, 12, third + 12, 7, 12, third, 7};
      s.note(r, {channel}, k.pluck, root + pattern[(r / step) % 8], vol);
    }
  }
};

using Line = std::vector<std::array<int, 3>>;  // row offset, sounding pitch, length

// The main theme, eight bars over Am F C G Am F C G.
const Line kTheme = {{0, 76, 6},   {6, 74, 2},   {8, 72, 4},   {12, 74, 4}, {16, 76, 4},
                     {20, 77, 4},  {24, 76, 4},  {28, 72, 4},  {32, 79, 6}, {38, 76, 2},
                     {40, 72, 8},  {48, 74, 6},  {54, 71, 2},  {56, 74, 4}, {60, 67, 4},
                     {64, 81, 6},  {70, 79, 2},  {72, 76, 4},  {76, 72, 4}, {80, 77, 4},
                     {84, 76, 4},  {88, 72, 4},  {92, 69, 4},  {96, 67, 6}, {102, 72, 2},
                     {104, 76, 8}, {112, 74, 8}, {120, 71, 4}, {124, 74, 4}};

// The climax line over F (from the band's second half) | G Am F G E, landing
// on the last chord's A.
const Line kClimax = {{8, 72, 4},  {12, 77, 4}, {16, 79, 4}, {20, 83, 4}, {24, 86, 4},
                      {28, 83, 4}, {32, 84, 6}, {38, 83, 2}, {40, 81, 8}, {48, 81, 4},
                      {52, 84, 4}, {56, 89, 6}, {62, 88, 2}, {64, 86, 6}, {70, 83, 2},
                      {72, 79, 4}, {76, 86, 4}, {80, 88, 8}, {88, 80, 4}, {92, 83, 4}};

void play(Writer& w, int row, const Line& line, int inst, int vol, int transpose = 0,
          int rows = 1 << 20) {
  for (auto n : line)
    if (n[0] < rows) w.lead(row + n[0], inst, n[1] + transpose, std::min(n[2], rows - n[0]), vol);
}

// One bar of drums: kick on every beat, snare on two and four, hats in
// eighths (open on the off-beats from level 2, sixteenths at level 3). A
// crash at the bar's start takes the hat channel for a beat.
void groove(Writer& w, int row, int level, bool fill = false, bool crash = false) {
  const Kit& k = w.k;
  for (int b = 0; b < 4; ++b) w.drum(row + 4 * b, k.kick, 63);
  w.drum(row + 4, k.snare, 63);
  w.drum(row + 12, k.snare, 63);
  if (fill) {
    w.drum(row + 10, k.snare, 20);
    w.drum(row + 13, k.snare, 20);
    w.drum(row + 14, k.snare, 28);
    w.drum(row + 15, k.snare, 40);
  }
  if (crash) w.hat(row, k.crash, 63);
  for (int r = crash ? 4 : 0; r < 16; r += 2) {
    bool off = r % 4 == 2;
    w.hat(row + r, level >= 2 && off ? k.ohat : k.hat, off ? 63 : 40);
    if (level >= 3) w.hat(row + r + 1, k.hat, 20);
  }
}

// A falling tom run over the last half bar, into a new section.
void tom_fill(Writer& w, int row) {
  const int steps[6][2] = {{8, 7}, {10, 5}, {12, 2}, {13, 0}, {14, -3}, {15, -5}};
  for (auto st : steps) w.drum(row + st[0], w.k.tom, st[0] < 12 ? 40 : 63, st[1]);
}

// Eighth-note bass with an octave jump, or quarters.
void bass_line(Writer& w, int row, int vol, bool eighths) {
  if (eighths) {
    for (int r = 0; r < 16; r += 2) w.bass(row + r, (r == 6 || r == 14) ? 12 : 0, vol, 1, 1);
  } else {
    for (int r = 0; r < 16; r += 4) w.bass(row + r, r == 12 ? 7 : 0, vol, 2, 1);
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
      {1072, "warp", "phase 1 ends: zoom out, then the spin"},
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

  // ---- Intro, bars 0..23. Pads alone, an impact on every screen, then the
  // bass (bar 8), a plucked arpeggio (bar 12), hats and a soft kick (bars 16
  // and 20), a snare roll and a riser into the orbit.
  w.pad(0, 2 * kBar, 1, true, 0);  // fades in over the first bar
  s.ramp(0, {kPadL, kAux}, 1, 28, 16);
  for (int b = 2; b < 24; ++b) w.pad(bar(b), kBar, b < 8 ? 28 : 40, b < 16);
  for (const MarkInfo& m : effects_marks())
    if (m.row < 384) w.drum(m.row, k.boom, 63);
  // A bell call that answers each screen.
  for (int b : {3, 5, 9, 11}) {
    Chord c = w.bars[b];
    int root = in_range(c.pc, 69) + 12;
    s.note(bar(b) + 4, {kLead}, k.bell, root, 28);
    s.note(bar(b) + 8, {kLead}, k.bell, root - 5, 20);
    s.note(bar(b) + 12, {kLead}, k.bell, root - (c.minor ? 9 : 8), 12);
  }
  for (int b = 8; b < 24; ++b) w.bass(bar(b), 0, b < 16 ? 28 : 40, 12, 3);
  w.arp(bar(12), 4 * kBar, 2, 20, kHats);
  w.arp(bar(16), 8 * kBar, 2, 28, kAux);
  for (int b = 16; b < 24; ++b) {
    for (int r = 0; r < 16; r += 4) {
      int row = bar(b) + r;
      if (b >= 20 && row != 352) w.drum(row, k.kick, b < 22 ? 28 : 40);
      w.hat(row + 2, k.hat, b < 20 ? 20 : 40);
    }
  }
  play(w, bar(20), kTheme, k.lead, 20, 0, 46);
  for (int r = 0; r < 16; ++r) w.drum(bar(23) + r, k.snare, volume_for_db(-22 + 1.4 * r));
  s.note(bar(23), {kLead}, k.riser, 0, 63);

  // ---- Orbit, bars 24..35. The full groove from the section's first beat;
  // the theme from the fade to white (bar 28); a crash where the orbit ends.
  for (int b = 24; b < 36; ++b) {
    groove(w, bar(b), b < 28 ? 1 : 2, b == 27 || b == 35, b == 24 || b == 28 || b == 32);
    bass_line(w, bar(b), 63, true);
    w.pad(bar(b), kBar, 28, b < 28);
  }
  play(w, 448, kTheme, k.lead, 63);
  w.arp(448, 8 * kBar, 1, 12, kAux);
  w.hat(492, k.crash, 63);
  tom_fill(w, bar(35));

  // ---- Star field, bars 36..47. No drums: long pads, a slow bass, a bell
  // melody with its echo. The stars go at bar 44; eight tom hits for the wipes.
  w.drum(576, k.boom, 63);
  w.hat(576, k.crash, 28);
  for (int b = 36; b < 46; b += 2) w.pad(bar(b), b < 44 ? 2 * kBar : kBar, 40);
  w.pad(bar(45), kBar, 28, true, 6);
  for (int b = 36; b < 44; b += 2) w.bass(bar(b), 0, 40, 28, 4);
  w.bass(bar(44), 0, 28, 12, 4);
  const Line stars = {{0, 88, 6},  {6, 86, 2},   {8, 84, 8},   {16, 81, 12},
                      {32, 84, 6}, {38, 83, 2},  {40, 81, 8},  {48, 77, 12},
                      {64, 79, 6}, {70, 81, 2},  {72, 84, 8},  {80, 83, 12},
                      {96, 86, 6}, {102, 84, 2}, {104, 83, 8}, {112, 79, 16}};
  for (auto n : stars) {
    s.note(576 + n[0], {kLead}, k.bell, n[1], 40);
    s.note(576 + n[0] + 3, {kHats}, k.bell, n[1], 12);
  }
  // Twinkling: soft bells in eighths, in the middle on the idle drum channels.
  for (int r = bar(38); r < bar(44); r += 2) {
    Chord c = w.chord_at(r);
    int root = in_range(c.pc, 72);
    const int pattern[8] = {0, 7, 12, 7, c.minor ? 3 : 4, 7, 12, 7};
    s.note(r, {kDrumL, kDrumR}, k.bell, root + pattern[(r / 2) % 8], r % 8 == 0 ? 8 : 2);
  }
  s.note(704, {kLead}, k.bell, 86, 28);
  s.note(704 + 3, {kHats}, k.bell, 86, 12);
  s.note(712, {kLead}, k.bell, 81, 20);
  for (int i = 0; i < 8; ++i) {
    int row = 736 + 4 * i;
    w.drum(row, k.tom, 63, 7 - i);
    w.hat(row, i < 4 ? k.ohat : k.crash, i < 4 ? 63 : 40);
    w.bass(row, 0, 63, 2, 1);
  }
  s.note(bar(47), {kLead}, k.riser, 0, 63);

  // ---- Slide show, bars 48..63: a lighter groove under the theme; a crash
  // on every still change.
  for (int b = 48; b < 64; ++b) {
    groove(w, bar(b), 1, b == 55 || b == 63, b == 48);
    bass_line(w, bar(b), 63, b >= 56);
    w.pad(bar(b), kBar, 28, false);
  }
  w.arp(bar(48), 16 * kBar, 2, 20, kAux);
  play(w, bar(48), kTheme, k.lead, 40);
  play(w, bar(56), kTheme, k.lead, 63);
  tom_fill(w, bar(63));
  for (const MarkInfo& m : effects_marks())
    if (m.row >= 800 && m.row < 1024) w.hat(m.row, k.crash, 40);

  // ---- Warp, bars 64..75: a build to the flash (bar 65), the drive of the
  // zoom-in, the spin from bar 67 at full drive, its end at bar 74, then a
  // breakdown under the zoom part and a roll into the title.
  for (int b = 64; b < 74; ++b) {
    groove(w, bar(b), b >= 67 ? 3 : 2, b == 66 || b == 73,
           b == 64 || b == 65 || b == 67 || b == 71);
    bass_line(w, bar(b), 63, true);
    w.pad(bar(b), kBar, 40, b < 67);
  }
  w.drum(1040, k.boom, 63);
  s.note(1072 - kBar, {kLead}, k.riser, 0, 40);
  w.arp(1072, 7 * kBar, 1, 20, kAux);
  play(w, bar(68), kTheme, k.lead_hi, 63, 12, 80);
  w.drum(1184, k.boom, 63);
  w.hat(1184, k.crash, 63);
  w.pad(1184, kBar, 40, true, 2);
  w.pad(bar(75), kBar, 40, true, 2);
  w.bass(1184, 0, 40, 12, 4);
  w.bass(bar(75), 0, 40, 12, 4);
  for (int r = 0; r < 16; ++r) w.drum(bar(75) + r, k.snare, volume_for_db(-20 + 1.3 * r));
  s.note(1216 - kBar, {kLead}, k.riser, 0, 63);

  // ---- Title, bars 76..83: a held chord under the colour band (bar 76), the
  // flash (bar 77) opens the climax, and the last chord at row 1312 fades
  // with the picture; every voice is cut before the music stops.
  w.drum(1216, k.boom, 63);
  w.hat(1216, k.crash, 63);
  w.pad(1216, kBar, 63);
  w.bass(1216, 0, 63, 14, 1);
  for (int b = 77; b < 82; ++b) {
    groove(w, bar(b), 2, b == 81, b == 77 || b == 79);
    bass_line(w, bar(b), 63, true);
    w.pad(bar(b), kBar, 40, false);
  }
  w.arp(1232, 5 * kBar, 1, 20, kAux);
  play(w, 1216, kClimax, k.lead_hi, 63);
  w.drum(1312, k.kick, 63);
  w.hat(1312, k.crash, 63);
  s.note(1312, {kPadL, kAux}, k.pad_min, in_range(9, 53), 63);
  s.note(1312, {kBassL, kBassR}, k.bass, in_range(9, 28), 63);
  s.note(1312, {kLead}, k.lead_hi, 81, 63);
  for (int c = 0; c < kChannels; ++c) {
    s.ramp(1313, {c}, 40, 0, 6);
    s.cut(1319, {c});
  }

  for (const MarkInfo& m : effects_marks()) s.mark(m.row);
  return s.build("Cobaltrune effects", 10, 213, kLeft, 32);
}

}  // namespace music
