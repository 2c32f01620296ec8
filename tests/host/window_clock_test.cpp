// What the window tells of where the run is: the title's words, and the box
// drawn on the picture in its own colours, the rest of the picture untouched.
#include "host/window/window_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using host::ClockReading;

TEST(WindowClock, TheTitleTellsTimeLengthPartAndTheKeyThatGoesOn) {
  struct Case {
    ClockReading r;
    const char* title;
    const char* box;
  };
  const Case cases[] = {
      {{{}, 83'420'000'000, 5847, 299'486'000'000, "star field", false, false},
       "Cobaltrune - 1:23 / 4:59 - star field",
       "1:23 / 4:59  star field"},
      // Paused: to the hundredth, with the frame's number, so a step shows.
      {{{}, 83'434'000'000, 5848, 299'486'000'000, "star field", true, false},
       "Cobaltrune (paused) - 1:23.43 / 4:59 - star field - frame 5848",
       "1:23.43 / 4:59  star field  frame 5848"},
      // Before the first part, with no length known.
      {{{}, 3'999'000'000, 280, 0, "", false, false}, "Cobaltrune - 0:03", "0:03"},
      {{{}, 296'100'000'000, 20752, 299'486'000'000, "greetings", false, true},
       "Cobaltrune - 4:56 / 4:59 - greetings - press Enter (or any key) to go on",
       "4:56 / 4:59  greetings"},
      // A key the scan beside the run could not be told of.
      {{{}, 83'420'000'000, 5847, 299'486'000'000, "star field", false, false, true},
       "Cobaltrune - 1:23 / ~4:59 - star field",
       "1:23 / ~4:59  star field"},
      {{{}, 600'000'000'000, 42052, 0, "tick", false, false},
       "Cobaltrune - 10:00 - tick",
       "10:00  tick"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::clock_title(c.r), c.title);
    EXPECT_EQ(host::clock_text(c.r), c.box);
  }
}

// A picture of colour 7 with colour 200 the brightest and 3 the darkest.
pc::Frame picture() {
  pc::Frame f;
  f.mode = 0x13;
  std::fill(std::begin(f.pixels), std::end(f.pixels), 7);
  for (int i = 0; i < 256; ++i) f.dac[3 * i] = f.dac[3 * i + 1] = f.dac[3 * i + 2] = 30;
  f.dac[3 * 200] = f.dac[3 * 200 + 1] = f.dac[3 * 200 + 2] = 63;
  f.dac[3 * 3] = f.dac[3 * 3 + 1] = f.dac[3 * 3 + 2] = 0;
  return f;
}

TEST(WindowClock, TheBoxIsDrawnInThePicturesOwnColoursAtItsTopLeft) {
  pc::Frame f = picture();
  host::draw_clock_box(&f, "1:23 / 4:59", "press Enter");
  // Two lines of 8x8 glyphs in a box at (4, 4): 11 characters wide, 2 rows.
  int bright = 0, dark = 0, untouched_inside = 0;
  for (int y = 0; y < pc::kFrameHeight; ++y)
    for (int x = 0; x < pc::kFrameWidth; ++x) {
      const std::uint8_t p = f.pixels[y * pc::kFrameWidth + x];
      const bool inside = x >= 4 && x < 4 + 11 * 8 + 4 && y >= 4 && y < 4 + 2 * 8 + 4;
      if (!inside) {
        ASSERT_EQ(p, 7) << x << "," << y;
        continue;
      }
      bright += p == 200;
      dark += p == 3;
      untouched_inside += p == 7;
    }
  EXPECT_EQ(untouched_inside, 0);
  EXPECT_GT(bright, 100);  // the strokes of 22 characters
  EXPECT_GT(dark, bright);
  // The second line's first glyph ("p") has dots of its own.
  int second_line = 0;
  for (int y = 14; y < 22; ++y)
    for (int x = 6; x < 14; ++x) second_line += f.pixels[y * pc::kFrameWidth + x] == 200;
  EXPECT_GT(second_line, 5);
}

TEST(WindowClock, TheTextScreenGetsTheFullGlyphs) {
  pc::Frame f;
  f.mode = 3;
  f.text.assign(static_cast<std::size_t>(pc::kTextWidth) * pc::kTextHeight, 0);
  f.dac[3 * 7] = f.dac[3 * 7 + 1] = f.dac[3 * 7 + 2] = 42;
  f.dac[3 * 15] = f.dac[3 * 15 + 1] = f.dac[3 * 15 + 2] = 63;
  host::draw_clock_box(&f, "0:03");
  // One line of 8x16 glyphs in a box at (8, 8), 4 characters and 4 dots of
  // padding each side: 40 x 24.
  int lit = 0;
  for (int y = 0; y < pc::kTextHeight; ++y)
    for (int x = 0; x < pc::kTextWidth; ++x) {
      const std::uint8_t p = f.text[static_cast<std::size_t>(y * pc::kTextWidth + x)];
      const bool inside = x >= 8 && x < 48 && y >= 8 && y < 32;
      if (!inside) {
        ASSERT_EQ(p, 0) << x << "," << y;
      }
      lit += p == 15;
    }
  EXPECT_GT(lit, 40);
  EXPECT_TRUE(
      std::all_of(f.pixels, f.pixels + sizeof f.pixels, [](std::uint8_t p) { return p == 0; }));
}

}  // namespace
