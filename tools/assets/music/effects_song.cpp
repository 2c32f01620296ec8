// zt.00d: the music of the effect parts, in A minor at about 128 beats a
// minute (33 ticks a row, four rows a beat, sixteen a bar, four bars a pattern).
//
// Sections start at the order positions where the demo can begin: 0 intro
// (slow build), 6 the orbit (drive), 9 the star field (space), 12 the slide
// show, the warp and the zoom, 19 the title (climax). The sync marks sit on
// beats and bars; docs/sync-marks.md lists them with the phases they drive.

#include <algorithm>
#include <array>
#include <cmath>

#include "instruments.h"
#include "songs.h"

namespace music {
namespace {

constexpr int kBar = 16;
constexpr int kOrders = 21;

enum Ch {
  kDrumL = 0,
  kDrumR = 1,
  kBassL = 2,
  kBassR = 3,
  kPadL = 4,
  kLead = 5,
  kPerc = 6,
  kPadR = 7
};

struct Chord {
  int pc;  // pitch class of the root, 0 = C
  bool minor;
};
constexpr Chord kAm{9, true}, kF{5, false}, kC{0, false}, kG{7, false}, kDm{2, true}, kE{4, false},
    kEm{4, true};

int in_range(int pc, int low) {
  return low + ((pc - low) % 12 + 12) % 12;
}

struct Kit {
  int kick, snare, hat, ohat, crash, tom, boom, riser, bass, pad_min, pad_maj, lead, pluck, bell;
};

Kit add_instruments(Song& s) {
  Kit k;
  auto drum = [&](const char* name, int note, std::function<Sample(const SynthContext&)> f) {
    Instrument in;
    in.name = name;
    in.pitched = false;
    in.drum_note = note;
    in.build = std::move(f);
    return s.add(std::move(in));
  };
  auto tone = [&](const char* name, bool dip, std::function<Sample(const SynthContext&)> f) {
    Instrument in;
    in.name = name;
    in.dip = dip;
    in.build = std::move(f);
    return s.add(std::move(in));
  };
  k.kick = drum("kick", 60, [](const SynthContext& c) { return make_kick(c, 0.8, 0.34); });
  k.snare = drum("snare", 72, [](const SynthContext& c) { return make_snare(c, 0.8, 0.26); });
  k.hat = drum("closed hat", 72, [](const SynthContext& c) { return make_hat(c, 0.07, 5); });
  k.ohat = drum("open hat", 72, [](const SynthContext& c) { return make_hat(c, 0.3, 7); });
  k.crash = drum("crash", 60, [](const SynthContext& c) { return make_crash(c, 1.5); });
  k.tom = drum("tom", 60, [](const SynthContext& c) { return make_tom(c); });
  k.boom = drum("impact", 48, [](const SynthContext& c) { return make_boom(c); });
  k.riser = drum("riser", 60, [](const SynthContext& c) { return make_riser(c, 1.85); });
  k.bass = tone("bass", true, [](const SynthContext& c) { return make_bass(c, 0.6, 0.5); });
  k.pad_min = tone("pad minor", true, [](const SynthContext& c) {
    return make_pad(c, {0, 3, 7, 12}, 0.4, 101);
  });
  k.pad_maj = tone("pad major", true, [](const SynthContext& c) {
    return make_pad(c, {0, 4, 7, 12}, 0.4, 103);
  });
  k.lead = tone("lead", true, [](const SynthContext& c) { return make_lead(c, 0.5, 0.35); });
  k.pluck = tone("pluck", false, [](const SynthContext& c) { return make_pluck(c, 0.7, 0.55); });
  k.bell = tone("bell", false, [](const SynthContext& c) { return make_bell(c, 1.3); });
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
  add({kAm, kF, kC, kG}, 6, 1);                   // intro, bars 0..23
  add({kAm, kF, kC, kG}, 3, 1);                   // orbit, bars 24..35
  add({kAm, kF, kC, kG}, 1, 2);                   // stars, bars 36..43
  add({kDm, kAm}, 1, 1);                          // 44, 45
  add({kE}, 1, 2);                                // 46, 47: the wipes
  add({kAm, kF, kC, kG}, 4, 1);                   // slide show, 48..63
  add({kF, kG, kAm, kAm}, 1, 1);                  // 64..67: flash
  add({kAm, kF, kC, kG}, 1, 1);                   // 68..71: spin
  add({kDm, kE, kF, kE}, 1, 1);                   // 72..75: zoom
  add({kF, kG, kAm, kAm, kF, kG, kC, kE}, 1, 1);  // title 76..83
  return bars;
}

struct Writer {
  Song& s;
  Kit k;
  std::vector<Chord> bars;

  Chord chord_at(int row) const { return bars[row / kBar]; }

  void pad(int row, int rows, int vol, int fade = 2) {
    Chord c = chord_at(row);
    int root = in_range(c.pc, 53);
    s.hold(row, {kPadL, kPadR}, c.minor ? k.pad_min : k.pad_maj, root, vol, rows, fade);
  }
  void pad_left(int row, int rows, int vol, int fade = 2) {
    Chord c = chord_at(row);
    s.hold(row, {kPadL}, c.minor ? k.pad_min : k.pad_maj, in_range(c.pc, 53), vol, rows, fade);
  }
  void bass(int row, int pitch_offset, int vol, int length, int fade = 1) {
    Chord c = chord_at(row);
    s.hold(row, {kBassL, kBassR}, k.bass, in_range(c.pc, 28) + pitch_offset, vol, length, fade);
  }
  void drum(int row, int inst, int vol, int pitch = 0) {
    s.note(row, {kDrumL, kDrumR}, inst, pitch, vol);
  }
  void perc(int row, int inst, int vol, int pitch = 0) { s.note(row, {kPerc}, inst, pitch, vol); }
  void lead(int row, int pitch, int rows, int vol, int fade = 2) {
    s.hold(row, {kLead}, k.lead, pitch, vol, rows, fade);
  }
  // An arpeggio of the bar's chord in eighths or sixteenths, with an echo on
  // the right pad channel three rows later.
  void arp(int row, int rows, int step, int vol, int channel = kPerc, bool echo = false) {
    for (int r = row; r < row + rows; r += step) {
      Chord c = chord_at(r);
      int root = in_range(c.pc, 57);
      int third = c.minor ? 3 : 4;
      const int pattern[8] = {0, 7, 12, third + 12, 7, 12, third, 7};
      int p = root + pattern[(r / step) % 8];
      s.note(r, {channel}, k.pluck, p, vol);
      if (echo && r + 3 < s.rows()) s.note(r + 3, {kPadR}, k.pluck, p, volume_for_db(-9));
    }
  }
};

// Main lead theme, eight bars over Am F C G Am F C G.
void theme(Writer& w, int row, int vol, int up = 0, int rows = 128) {
  int A4 = 69 + up, B4 = 71 + up, C5 = 72 + up, D5 = 74 + up, E5 = 76 + up, F5 = 77 + up,
      G5 = 79 + up, A5 = 81 + up, G4 = 67 + up;
  std::vector<std::array<int, 3>> notes = {
      {0, E5, 6},   {6, D5, 2},   {8, C5, 4},   {12, D5, 4},  {16, E5, 4}, {20, F5, 4},
      {24, E5, 4},  {28, C5, 4},  {32, G5, 6},  {38, E5, 2},  {40, C5, 8}, {48, D5, 6},
      {54, B4, 2},  {56, D5, 4},  {60, G4, 4},  {64, A5, 6},  {70, G5, 2}, {72, E5, 4},
      {76, C5, 4},  {80, F5, 4},  {84, E5, 4},  {88, C5, 4},  {92, A4, 4}, {96, G4, 6},
      {102, C5, 2}, {104, E5, 8}, {112, D5, 8}, {120, B4, 4}, {124, D5, 3}};
  for (auto n : notes)
    if (n[0] < rows) w.lead(row + n[0], n[1], std::min(n[2], rows - n[0]), vol, 2);
}

// One bar of the full groove.
void groove(Writer& w, int row, int level, bool fill = false) {
  for (int b = 0; b < 4; ++b) w.drum(row + 4 * b, w.k.kick, 63);
  if (level >= 1) {
    w.drum(row + 4, w.k.snare, 63);
    w.drum(row + 12, w.k.snare, 63);
  }
  if (fill) {
    w.drum(row + 10, w.k.snare, 28);
    w.drum(row + 13, w.k.snare, 28);
    w.drum(row + 14, w.k.snare, 40);
    w.drum(row + 15, w.k.snare, 50);
  }
  for (int r = 0; r < 16; r += 2) {
    bool off = r % 4 == 2;
    if (level >= 2 && off)
      w.perc(row + r, w.k.ohat, 20);
    else
      w.perc(row + r, w.k.hat, off ? 28 : 16);
    if (level >= 3) w.perc(row + r + 1, w.k.hat, 10);
  }
}

// Driving eighth-note bass with an octave jump.
void bass_drive(Writer& w, int row, int vol) {
  for (int r = 0; r < 16; r += 2) w.bass(row + r, (r == 6 || r == 14) ? 12 : 0, vol, 1, 1);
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
      {576, "star field", "stars fade in"},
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
      {1216, "title", "colour band through the first picture"},
      {1232, "title", "white flash, second picture"},
      {1312, "title", "fade to black"},
  };
  return marks;
}

Module compose_effects() {
  Song s(kOrders);
  Writer w{s, add_instruments(s), progression()};
  const Kit& k = w.k;

  // Intro, bars 0..23: pads alone, then bass, arps, hats and a kick that
  // builds into the orbit. Every screen opens with an impact.
  w.pad(0, 32, 28, 0);
  s.ramp(0, {kPadL, kPadR}, 1, 28, 12);
  for (int b = 2; b < 24; ++b) w.pad(b * kBar, kBar, b < 8 ? 28 : 40);
  for (const MarkInfo& m : effects_marks())
    if (m.row < 384) w.drum(m.row, k.boom, 63);
  for (int b = 3; b < 8; b += 2) s.note(b * kBar + 8, {kLead}, k.bell, 81, 20);
  for (int b = 8; b < 24; ++b) w.bass(b * kBar, 0, b < 16 ? 28 : 40, 12, 3);
  w.arp(12 * kBar, 12 * kBar, 2, 12, kPerc);
  for (int b = 16; b < 24; ++b) {
    for (int r = 0; r < 16; r += 4) {
      if (b >= 20 && !(b * kBar + r == 352)) w.drum(b * kBar + r, k.kick, b < 22 ? 28 : 40);
      s.note(b * kBar + r + 2, {kPadR}, k.hat, 0, 12);
    }
  }
  for (int r = 0; r < 16; ++r) w.drum(23 * kBar + r, k.snare, volume_for_db(-20 + r));
  s.note(23 * kBar - 6, {kLead}, k.riser, 0, 40);

  // Orbit, bars 24..35: the full groove; the lead theme from the fade to
  // white (bar 28) on; a break after the orbit ends (row 492).
  for (int b = 24; b < 36; ++b) {
    int row = b * kBar;
    groove(w, row, b < 28 ? 1 : 2, b == 27 || b == 35);
    bass_drive(w, row, 63);
    w.pad(row, kBar, 28);
  }
  w.drum(448, k.crash, 63);
  theme(w, 448, 40);
  w.drum(492, k.crash, 63);
  w.arp(30 * kBar + 12, 6 * kBar - 12, 2, 16, kPadR);

  // Star field, bars 36..47: no drums, long pads, bells with echoes and a
  // slow bass; the stars go at bar 44, then eight tom hits for the wipes.
  w.drum(576, k.boom, 63);
  for (int b = 36; b < 46; b += 2) w.pad(b * kBar, 2 * kBar, 40, 2);
  for (int b = 36; b < 44; b += 2) w.bass(b * kBar, 0, 40, 28, 4);
  for (int b = 36; b < 44; ++b) {
    Chord c = w.bars[b];
    int root = in_range(c.pc, 69);
    int third = c.minor ? 3 : 4;
    int notes[4] = {root + 12, root + 7, root + third + 12, root + 19};
    for (int i = 0; i < 4; ++i) {
      s.note(b * kBar + 4 * i, {kLead}, k.bell, notes[(i + b) % 4], i == 0 ? 40 : 20);
      s.note(b * kBar + 4 * i + 3, {kPerc}, k.bell, notes[(i + b) % 4], 8);
    }
  }
  w.bass(44 * kBar, 0, 40, 12, 4);
  for (int i = 0; i < 8; ++i) {
    int row = 736 + 4 * i;
    w.drum(row, k.tom, 63, 7 - i);
    w.perc(row, i < 4 ? k.ohat : k.crash, 28);
    w.bass(row, 0, 63, 2, 1);
  }
  s.note(46 * kBar - 4, {kLead}, k.riser, 0, 50);

  // Slide show, bars 48..63: a lighter groove with the theme; a crash on
  // every still change.
  for (int b = 48; b < 64; ++b) {
    int row = b * kBar;
    groove(w, row, 1, b == 63);
    for (int r = 0; r < 16; r += 4) w.bass(row + r, 0, 40, 2, 1);
    w.pad(row, kBar, 28);
  }
  theme(w, 48 * kBar, 40);
  theme(w, 56 * kBar, 40, 12);
  for (const MarkInfo& m : effects_marks())
    if (m.row >= 800 && m.row < 1024) w.perc(m.row, k.crash, 40);

  // Warp, bars 64..75: the flash at bar 65, zoom-in drive, the spin from bar
  // 67 at full drive, its end at bar 74, then the zoom's breakdown.
  for (int b = 64; b < 74; ++b) {
    int row = b * kBar;
    groove(w, row, b >= 67 ? 3 : 2, b == 66 || b == 73);
    bass_drive(w, row, 63);
    w.pad(row, kBar, 40);
  }
  w.drum(1024, k.crash, 63);
  w.drum(1040, k.boom, 63);
  s.note(1040 + 8, {kLead}, k.riser, 0, 40);
  w.drum(1072, k.crash, 63);
  theme(w, 1072 + 16, 40, 12, 96);
  w.arp(1072, 7 * kBar, 1, 12, kPadR);
  w.drum(1184, k.boom, 63);
  w.pad(1184, 2 * kBar, 40, 4);
  s.note(1216 - 30, {kLead}, k.riser, 0, 50);

  // Title, bars 76..83: the climax from the band (bar 76) and the flash
  // (bar 77) to the last chord at row 1312, which fades with the picture.
  w.drum(1216, k.boom, 63);
  w.pad(1216, kBar, 63);
  for (int b = 77; b < 82; ++b) {
    int row = b * kBar;
    groove(w, row, 2, b == 81);
    bass_drive(w, row, 63);
    w.pad(row, kBar, 63);
  }
  w.drum(1232, k.crash, 63);
  theme(w, 1232, 63, 12, 80);
  w.drum(1312, k.crash, 63);
  Chord last{9, true};
  s.note(1312, {kPadL, kPadR}, k.pad_min, in_range(last.pc, 53), 63);
  s.note(1312, {kBassL, kBassR}, k.bass, in_range(last.pc, 28), 63);
  s.note(1312, {kLead}, k.lead, 81, 63);
  for (int c : {kPadL, kPadR, kBassL, kBassR, kLead, kPerc}) {
    s.ramp(1313, {c}, 48, 0, 6);
    s.cut(1319, {c});
  }

  for (const MarkInfo& m : effects_marks()) s.mark(m.row);
  return s.build("Cobaltrune effects", 10, 213,
                 {true, false, true, false, true, false, true, false}, 32);
}

}  // namespace music
