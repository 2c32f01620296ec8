// What the window says of where the run is: its title always tells the time
// of the frame on screen, the run's length and the part; for two seconds
// after a seek or a pause a small box on the picture tells the same; when
// the demo waits for a key at its end, both say which key goes on. Plain
// C++ over frames: no SDL, so that it is tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/frame.h"
#include "machine/pc.h"

namespace host {

// Where the run is, as the window tells it.
struct ClockReading {
  std::string_view name;    // the title's first words; empty: "Cobaltrune"
  pc::Nanos shown = 0;      // virtual time of the frame on screen
  std::uint64_t frame = 0;  // its number
  pc::Nanos length = 0;     // the run's length; 0: not known
  std::string_view part;    // the part in words; empty before the first
  bool paused = false;
  bool waiting_key = false;      // the demo waits for a key that nothing gives
  bool length_estimate = false;  // a key was typed that the length may not allow for
};

// "1:23 / 4:59  star field" ("/ ~4:59" for an estimate); paused, to the hundredth and with the
// frame's number: "1:23.45 / 4:59  star field  frame 5834".
std::string clock_text(const ClockReading& r);
// The window's title: "Cobaltrune - 1:23 / 4:59 - star field" (the name
// first), with "(paused)" in a pause, and what to press while the demo waits
// for a key.
std::string clock_title(const ClockReading& r);
// What the window says while the demo waits for a key at its end.
inline constexpr std::string_view kKeyWaitHint = "press Enter (or any key) to go on";

// Draws one or two lines in a dark box at the picture's top left, in
// the brightest and darkest of its colours: the VGA font's 8x16 glyphs on
// the text screen, halved to 8x8 on the 320x200 picture.
void draw_clock_box(pc::Frame* f, std::string_view line1, std::string_view line2 = {});

// When the box shows: two seconds after a seek arrives or a pause begins,
// and for as long as the demo waits for a key.
class ClockBox {
 public:
  static constexpr std::uint64_t kShowNs = 2'000'000'000;

  // A seek arrived or a pause began at wall clock `wall`.
  void show_from(std::uint64_t wall) { until_ = wall + kShowNs; }
  // Whether the box is on at `wall`.
  bool on(std::uint64_t wall, bool waiting_key) const { return waiting_key || wall < until_; }

 private:
  std::uint64_t until_ = 0;
};

}  // namespace host
