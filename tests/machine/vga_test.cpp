#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "recording_host.h"

namespace {

RecordingHost host;

class Vga : public ::testing::Test {
 protected:
  void SetUp() override {
    host = RecordingHost{};
    host.keep_frames = true;
    pc::power_on(&host);
  }
  // The frame latched at the next retrace, once its visible lines are drawn.
  const pc::Frame& next_frame() { return frame_number(pc::frame_count() + 1); }
  // Frame n, once its visible lines are drawn.
  const pc::Frame& frame_number(std::uint64_t n) {
    while (host.last_frame_number < n) pc::idle();
    EXPECT_EQ(host.last_frame_number, n);
    return host.frames.back();
  }
  // Waits for the start of a vertical retrace.
  static void wait_retrace_start() {
    while (pc::inp(0x3DA) & 8) pc::idle();
    while (!(pc::inp(0x3DA) & 8)) pc::idle();
  }
  // Moves virtual time to dot `dot` of scan line `line` of the frame latched
  // at the last retrace: 800 dots a line, 449 lines a frame, 25.175 MHz.
  static void go_to(int line, int dot = 0) {
    std::int64_t dots = static_cast<std::int64_t>(pc::frame_count()) * 800 * 449 + line * 800 + dot;
    pc::Nanos t = (dots * 40000 + 1006) / 1007;
    ASSERT_GE(t, pc::now());
    pc::spend(t - pc::now());
  }
  static void set_colour(int index, std::uint8_t level) {
    pc::outp(0x3C8, static_cast<std::uint8_t>(index));
    for (int k = 0; k < 3; ++k) pc::outp(0x3C9, level);
  }
};

TEST_F(Vga, Mode13hShowsLinearMemoryFromTheStartAddress) {
  pc::bios_set_mode(0x13);
  for (int i = 0; i < 65536; ++i)
    pc::vmem_write8(static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i * 7));
  const pc::Frame& f = next_frame();
  EXPECT_EQ(f.mode, 0x13);
  EXPECT_EQ(f.pixels[0], 0);
  EXPECT_EQ(f.pixels[321], static_cast<std::uint8_t>(321 * 7));
  // A start address counts four pixels.
  pc::outpw(0x3D4, 0x0C | (0x00 << 8));
  pc::outpw(0x3D4, 0x0D | (0x50 << 8));
  const pc::Frame& g = next_frame();
  EXPECT_EQ(g.pixels[0], static_cast<std::uint8_t>(320 * 7));
}

TEST_F(Vga, RowHeightFromMaximumScanLine) {
  pc::bios_set_mode(0x13);
  for (int y = 0; y < 200; ++y)
    pc::vmem_write8(static_cast<std::uint16_t>(y * 320), static_cast<std::uint8_t>(y + 1));
  struct Case {
    std::uint8_t reg09;
    int shown_row_for_y10;
  };
  for (Case c : {Case{0x41, 10}, Case{0x01, 10}, Case{0x03, 5}}) {
    pc::outp(0x3D4, 0x09);
    pc::outp(0x3D5, c.reg09);
    const pc::Frame& f = next_frame();
    EXPECT_EQ(f.pixels[10 * 320], c.shown_row_for_y10 + 1) << "09h = " << int(c.reg09);
  }
}

// Only the display start waits for the retrace: the row height and the mode
// act from the next row the beam draws, in the blanking after a retrace for
// the whole of its frame. Rows drawn before the write keep what they showed,
// and the row counter goes on from the memory row the beam is in.
TEST_F(Vga, RowHeightAndModeActFromTheNextRowDrawn) {
  struct Case {
    const char* what;
    std::uint16_t row_height;  // CRTC 09h word before the frame
    int line;                  // -1: in the blanking right after the retrace
    std::uint16_t port, word;  // the write
    int first_new;             // the first frame row drawn after the write
    // Memory row y shows colour y + 1 in mode 13h.
    int (*shown)(int y);
  };
  const Case cases[] = {
      {"row height 4, in the blanking", 0x4109, -1, 0x3D4, 0x0309, 0,
       [](int y) { return y / 2 + 1; }},
      {"row height 4, at line 100", 0x4109, 100, 0x3D4, 0x0309, 51,
       [](int y) { return 51 + (y - 51) / 2 + 1; }},
      {"row height 2 after 4, at line 100", 0x0309, 100, 0x3D4, 0x0109, 51,
       [](int y) { return 25 + (y - 51) + 1; }},
      // The same bytes as four planes of 40 bytes a row: pixel 9 is bit 6 of
      // byte 1 of the row, in every plane the colour of linear row y / 2.
      {"16 colours, at line 100", 0x4109, 100, 0x3CE, 0x0005, 51,
       [](int y) { return ((y / 2 + 1) & 0x40) ? 15 : 0; }},
  };
  pc::cli();  // no timer handler moves the clock on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::bios_set_mode(0x13);
    for (int y = 0; y < 200; ++y)
      pc::vmem_fill(static_cast<std::uint16_t>(y * 320), static_cast<std::uint8_t>(y + 1), 320);
    pc::outpw(0x3D4, c.row_height);
    next_frame();
    wait_retrace_start();
    const std::uint64_t latched = pc::frame_count();
    if (c.line >= 0) go_to(c.line);
    pc::outpw(c.port, c.word);
    const pc::Frame& f = frame_number(latched);
    EXPECT_EQ(f.mode, 0x13);
    for (int y = 0; y < 200; ++y) {
      const int before = c.row_height == 0x0309 ? y / 2 + 1 : y + 1;
      ASSERT_EQ(f.pixels[y * 320 + 9], y < c.first_new ? before : c.shown(y)) << "row " << y;
    }
  }
}

TEST_F(Vga, UnchainedWritesGoToTheMaskedPlanes) {
  pc::bios_set_mode(0x13);
  pc::outpw(0x3C4, 0x04 | (0x06 << 8));  // chain-4 off
  pc::outpw(0x3C4, 0x02 | (0x02 << 8));  // plane 1 only
  pc::vmem_write8(0, 0xAB);
  EXPECT_EQ(pc::vram_plane_byte(1, 0), 0xAB);
  EXPECT_EQ(pc::vram_plane_byte(0, 0), 0);
  pc::outpw(0x3C4, 0x02 | (0x0F << 8));
  pc::vmem_write8(16000, 0x11);  // page 1, first byte, all planes
  for (int p = 0; p < 4; ++p) EXPECT_EQ(pc::vram_plane_byte(p, 16000), 0x11);
  // Show page 1: start address 16,000 in planar bytes.
  pc::outp(0x3D4, 0x0C);
  pc::outp(0x3D5, 0x3E);
  pc::outp(0x3D4, 0x0D);
  pc::outp(0x3D5, 0x80);
  const pc::Frame& f = next_frame();
  for (int x = 0; x < 4; ++x) EXPECT_EQ(f.pixels[x], 0x11);
  EXPECT_EQ(f.pixels[4], 0);
}

TEST_F(Vga, Mode0DhPlanesMakeColourBitsAndHighColoursUseDac16To23) {
  pc::bios_set_mode(0x0D);
  const struct {
    int plane;
    std::uint8_t byte;
  } writes[] = {{0, 0x80}, {1, 0x80}, {3, 0xC0}};
  for (auto w : writes) {
    pc::outpw(0x3C4, static_cast<std::uint16_t>(0x02 | ((1 << w.plane) << 8)));
    pc::vmem_write8(40 * 3, w.byte);  // row 3
  }
  const pc::Frame& f = next_frame();
  EXPECT_EQ(f.mode, 0x0D);
  EXPECT_EQ(f.pixels[3 * 320 + 0], 8 + 11);  // colour 11 (bits 0, 1, 3) shows DAC 19
  EXPECT_EQ(f.pixels[3 * 320 + 1], 16);      // colour 8 shows DAC 16
  EXPECT_EQ(f.pixels[3 * 320 + 2], 0);
  // A start address counts eight pixels.
  pc::outp(0x3D4, 0x0D);
  pc::outp(0x3D5, 40);
  EXPECT_EQ(next_frame().pixels[2 * 320], 19);
}

TEST_F(Vga, StartAddressIsLatchedAtRetrace) {
  pc::bios_set_mode(0x13);
  pc::vmem_write8(80 * 4, 9);
  next_frame();
  pc::outp(0x3D4, 0x0D);
  pc::outp(0x3D5, 80);
  EXPECT_EQ(pc::crtc_register(0x0D), 80);
  EXPECT_EQ(host.frames.back().pixels[0], 0);  // the frame already shown keeps the old start
  EXPECT_EQ(next_frame().pixels[0], 9);
}

// A program that waits for the retrace and then loads a palette and a
// picture does it in the blanking before the visible lines: the frame of
// that retrace shows both.
TEST_F(Vga, WritesInTheBlankingAfterARetraceShowInItsFrame) {
  pc::bios_set_mode(0x13);
  next_frame();
  wait_retrace_start();
  std::uint64_t latched = pc::frame_count();
  set_colour(7, 40);
  pc::vmem_fill(0, 7, 64000);
  const pc::Frame& f = frame_number(latched);
  EXPECT_EQ(f.pixels[0], 7);
  EXPECT_EQ(f.pixels[63999], 7);
  EXPECT_EQ(f.dac[21], 40);
  EXPECT_TRUE(f.later_colours.empty());
}

// During the visible lines a change shows from the first row the beam has
// not yet begun (a row is two of the 400 lines); the frame's own DAC stays
// the first line's, later colours come per row.
TEST_F(Vga, ChangesDuringTheVisibleLinesShowFromTheRowTheBeamReached) {
  struct Case {
    int line;
    int first_new_row;  // 200: none in this frame
  };
  pc::cli();  // no timer handler moves the clock on
  for (Case c :
       {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{151, 76}, Case{397, 199}, Case{398, 200}}) {
    SCOPED_TRACE(c.line);
    pc::bios_set_mode(0x13);
    next_frame();
    wait_retrace_start();
    std::uint64_t latched = pc::frame_count();
    go_to(c.line);
    set_colour(1, 63);
    for (int row = std::max(c.first_new_row - 1, 0); row <= std::min(c.first_new_row, 199); ++row)
      pc::vmem_write8(static_cast<std::uint16_t>(row * 320 + 5), 1);
    const pc::Frame& f = frame_number(latched);
    EXPECT_EQ(f.dac[3], 0);
    ASSERT_EQ(f.later_colours.size(), c.first_new_row < 200 ? 1u : 0u);
    if (c.first_new_row < 200) {
      EXPECT_EQ(f.later_colours[0].first_row, c.first_new_row);
    }
    for (int row : {0, c.first_new_row - 1, c.first_new_row, 199}) {
      if (row < 0 || row > 199) continue;
      bool drawn_after = row >= c.first_new_row;
      EXPECT_EQ(pc::row_dac(f, row)[3], drawn_after ? 63 : 0) << row;
      if (row >= c.first_new_row - 1 && row <= c.first_new_row) {
        EXPECT_EQ(f.pixels[row * 320 + 5], drawn_after ? 1 : 0) << row;
      }
    }
  }
}

// Each frame says whether it is the picture read before it again, all of it:
// a write that leaves the picture as it was (the same value, off the screen)
// keeps it so, any change to what shows (a pixel, a colour, the display
// start, a colour changed in mid-frame) does not, and a picture not read in
// between counts only as it ends up.
TEST_F(Vga, AFrameTellsWhetherItRepeatsThePictureReadBefore) {
  struct Case {
    const char* what;
    void (*change)();
    bool repeats;
    int frames_on = 0;  // the frame that shows the change: the one latched next
  };
  const Case cases[] = {
      {"nothing", [] {}, true},
      {"a pixel written with its own value", [] { pc::vmem_write8(100, pc::vmem_read8(100)); },
       true},
      {"memory past the picture", [] { pc::vmem_write8(64100, 9); }, true},
      {"black written as black", [] { set_colour(0, 0); }, true},
      {"a pixel", [] { pc::vmem_write8(100, 2); }, false},
      {"a colour", [] { set_colour(0, 5); }, false},
      {"the display start", [] { pc::outpw(0x3D4, 0x0C | (1 << 8)); }, false, 1},
      {"a colour in mid-frame",
       [] {
         go_to(200);
         set_colour(0, 9);
       },
       false},
  };
  pc::cli();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::bios_set_mode(0x13);
    pc::vmem_write8(0, 1);                     // something a new start moves
    for (int i = 0; i < 3; ++i) next_frame();  // settled after the mode set
    ASSERT_TRUE(pc::frame_repeats_picture());
    wait_retrace_start();
    std::uint64_t latched = pc::frame_count();
    c.change();
    frame_number(latched + static_cast<std::uint64_t>(c.frames_on));
    EXPECT_EQ(pc::frame_repeats_picture(), c.repeats);
  }
  // Frames not read between two pictures: a pixel changed and changed back
  // meanwhile leaves the picture as it was.
  pc::bios_set_mode(0x13);
  for (int i = 0; i < 3; ++i) next_frame();
  host.want_pictures = false;
  pc::vmem_write8(100, 7);
  next_frame();
  pc::vmem_write8(100, 0);
  next_frame();
  host.want_pictures = true;
  next_frame();
  next_frame();
  EXPECT_TRUE(pc::frame_repeats_picture());
}

// Each frame also says, with no picture read, whether anything that shapes
// the picture was written since the frame before was done: a write counts
// for the frame done after it, even one that leaves the picture as it was
// (but for a colour written as it stands); a new display start for the
// frame that latches it. The frame after is untouched again, whether
// pictures are read or not.
TEST_F(Vga, AFrameTellsWhetherAnythingThatShapesItWasWritten) {
  struct Case {
    const char* what;
    void (*change)();
    bool untouched;
    int frames_on = 0;  // the frame that tells: the one latched next
  };
  const Case cases[] = {
      {"nothing", [] {}, true},
      {"a pixel written with its own value", [] { pc::vmem_write8(100, pc::vmem_read8(100)); },
       false},
      {"memory past the picture", [] { pc::vmem_write8(64100, 9); }, false},
      {"a colour", [] { set_colour(0, 5); }, false},
      {"a colour written as it stands", [] { set_colour(0, 0); }, true},
      {"the row height", [] { pc::outpw(0x3D4, 0x09 | (0x43 << 8)); }, false},
      {"the attribute mode",
       [] {
         pc::inp(0x3DA);
         pc::outp(0x3C0, 0x30);
         pc::outp(0x3C0, 0x41);
       },
       false},
      {"the display start", [] { pc::outpw(0x3D4, 0x0C | (1 << 8)); }, false, 1},
      {"a pixel in mid-frame",
       [] {
         go_to(200);
         pc::vmem_write8(100, 2);
       },
       false},
      {"a fill in the blanking after the frame",
       [] {
         go_to(420);
         pc::vmem_fill(0, 3, 320);
       },
       false, 1},
  };
  pc::cli();
  for (bool read : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (read ? ", pictures read" : ", none read"));
      pc::bios_set_mode(0x13);
      host.want_pictures = read;
      for (int i = 0; i < 3; ++i) next_frame();
      ASSERT_TRUE(pc::frame_untouched());
      wait_retrace_start();
      std::uint64_t latched = pc::frame_count();
      c.change();
      frame_number(latched + static_cast<std::uint64_t>(c.frames_on));
      EXPECT_EQ(pc::frame_untouched(), c.untouched);
      frame_number(latched + static_cast<std::uint64_t>(c.frames_on) + 1);
      EXPECT_TRUE(pc::frame_untouched());
    }
  }
  // A move is charged after it is made: one that goes on past the end of a
  // frame's lines (3 ms from line 398) shapes the frame after it too.
  host.want_pictures = false;
  wait_retrace_start();
  std::uint64_t latched = pc::frame_count();
  go_to(398);
  pc::vmem_fill(0, 4, 64000);
  frame_number(latched);
  EXPECT_FALSE(pc::frame_untouched());
  frame_number(latched + 1);
  EXPECT_FALSE(pc::frame_untouched());
  frame_number(latched + 2);
  EXPECT_TRUE(pc::frame_untouched());
}

// A bulk move writes its bytes over the time it takes: a fill from the top
// begun at line 151 (row 75) is behind the beam at first and overtakes it
// near row 99.
TEST_F(Vga, ABulkFillRacesTheBeam) {
  pc::cli();
  pc::bios_set_mode(0x13);
  next_frame();
  wait_retrace_start();
  std::uint64_t latched = pc::frame_count();
  go_to(151);
  pc::vmem_fill(0, 1, 64000);
  const pc::Frame& f = frame_number(latched);
  for (int row = 0; row < 98; ++row) ASSERT_EQ(f.pixels[row * 320 + 5], 0) << row;
  for (int row = 100; row < 200; ++row) ASSERT_EQ(f.pixels[row * 320 + 5], 1) << row;
}

// Single writes too: above the beam they wait for the next frame, below it
// they show at once; the display start written during the lines waits for
// the next retrace.
TEST_F(Vga, SingleWritesAboveTheBeamWaitForTheNextFrame) {
  pc::bios_set_mode(0x13);
  next_frame();
  wait_retrace_start();
  std::uint64_t latched = pc::frame_count();
  go_to(100);  // row 50
  pc::vmem_write8(10 * 320, 3);
  pc::vmem_write8(150 * 320, 4);
  pc::outpw(0x3D4, 0x0D | (80 << 8));
  const pc::Frame& f = frame_number(latched);
  EXPECT_EQ(f.pixels[10 * 320], 0);
  EXPECT_EQ(f.pixels[150 * 320], 4);
  EXPECT_EQ(next_frame().pixels[9 * 320], 3);  // one row further up: the new start
}

// A picture is read only for a host that wants it, and again only after
// something it is read from changed; whatever changed in between shows, and
// a change during a frame that began as the one before shows from the row
// the beam reached.
TEST_F(Vga, PicturesAreReadWhenWantedAndAfterAChange) {
  pc::bios_set_mode(0x13);
  std::uint8_t rows[64000];
  for (int i = 0; i < 64000; ++i) rows[i] = static_cast<std::uint8_t>(i / 320);
  pc::vmem_copy_in(0, rows, sizeof rows);
  const pc::Frame first = next_frame();
  ASSERT_EQ(first.pixels[5 * 320], 5);
  struct Case {
    const char* what;
    void (*change)();
    int pixel, value;  // pixels[pixel] afterwards, or the DAC byte -1 - pixel
  };
  const Case cases[] = {
      {"nothing", [] {}, 7 * 320, 7},
      {"a byte", [] { pc::vmem_write8(7 * 320, 99); }, 7 * 320, 99},
      {"a fill", [] { pc::vmem_fill(9 * 320, 42, 320); }, 9 * 320 + 319, 42},
      {"the start", [] { pc::outpw(0x3D4, 0x0D | (80 << 8)); }, 9 * 320, 10},
      {"a colour", [] { set_colour(3, 33); }, -1 - 9, 33},
      {"the row height", [] { pc::outpw(0x3D4, 0x09 | (0x43 << 8)); }, 2 * 320, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.want_pictures = false;
    EXPECT_EQ(next_frame().mode, 0x13);
    c.change();
    host.want_pictures = true;
    const pc::Frame& f = next_frame();
    EXPECT_EQ(c.pixel >= 0 ? f.pixels[c.pixel] : f.dac[-1 - c.pixel], c.value);
  }
  // Unchanged since: a frame that starts as the one before, then a write at
  // row 50 shows below the beam only.
  pc::outpw(0x3D4, 0x09 | (0x41 << 8));
  next_frame();
  wait_retrace_start();
  std::uint64_t latched = pc::frame_count();
  go_to(100);
  pc::vmem_write8(20 * 320 + 1, 77);
  pc::vmem_write8(120 * 320 + 1, 77);
  const pc::Frame& f = frame_number(latched);
  // The start is one row on since the cases above: memory row r shows in row r - 1.
  EXPECT_EQ(f.pixels[19 * 320 + 1], 20);
  EXPECT_EQ(f.pixels[119 * 320 + 1], 77);
  EXPECT_EQ(next_frame().pixels[19 * 320 + 1], 77);
}

// Input status 1: bit 0 outside the 640 visible dots of the 400 visible
// lines, bit 3 during lines 412 and 413.
TEST_F(Vga, InputStatusFollowsTheLineTiming) {
  struct Case {
    int line, dot;
    std::uint8_t status;
  };
  // The status is read after the port access's microsecond: 25 dots on.
  const Case cases[] = {{0, 0, 0},     {0, 610, 0},   {0, 620, 1},   {399, 100, 0}, {400, 0, 1},
                        {411, 770, 1}, {411, 780, 9}, {413, 770, 9}, {413, 780, 1}, {448, 700, 1}};
  pc::cli();
  for (const Case& c : cases) {
    wait_retrace_start();
    go_to(c.line, c.dot);
    EXPECT_EQ(pc::inp(0x3DA) & 9, c.status) << c.line << ":" << c.dot;
  }
}

TEST_F(Vga, DacTakesThreeWritesAColourAndAdvances) {
  pc::bios_set_mode(0x13);
  pc::outp(0x3C8, 5);
  for (int v : {63, 0, 0, 1, 2, 0xFF}) pc::outp(0x3C9, static_cast<std::uint8_t>(v));
  const std::uint8_t* dac = pc::dac_colours();
  EXPECT_EQ(dac[15], 63);
  EXPECT_EQ(dac[16], 0);
  EXPECT_EQ(dac[17], 0);
  EXPECT_EQ(dac[18], 1);
  EXPECT_EQ(dac[19], 2);
  EXPECT_EQ(dac[20], 0x3F);  // six bits kept
  const pc::Frame& f = next_frame();
  EXPECT_EQ(f.dac[15], 63);
}

TEST_F(Vga, ModeSetClearsMemoryAndLogsTheMode) {
  pc::bios_set_mode(0x13);
  pc::vmem_write8(100, 1);
  pc::bios_set_mode(0x13);
  EXPECT_EQ(pc::vmem_read8(100), 0);
  EXPECT_NE(host.events.back().find("\"event\":\"mode\",\"mode\":19"), std::string::npos);
  EXPECT_EQ(pc::sequencer_register(4), 0x0E);
}

TEST_F(Vga, RegisterGroupsReadBackTheirRegistersAndIgnoreMissingOnes) {
  struct Case {
    std::uint16_t index_port;
    std::uint8_t index;
    bool exists;
  };
  const Case cases[] = {{0x3C4, 0x02, true}, {0x3C4, 0x04, true}, {0x3C4, 0x05, false},
                        {0x3CE, 0x04, true}, {0x3CE, 0x08, true}, {0x3CE, 0x09, false},
                        {0x3D4, 0x09, true}, {0x3D4, 0x18, true}, {0x3D4, 0x19, false}};
  for (const Case& c : cases) {
    auto data_port = static_cast<std::uint16_t>(c.index_port + 1);
    pc::outp(c.index_port, c.index);
    pc::outp(data_port, 0x5A);
    EXPECT_EQ(pc::inp(c.index_port), c.index);
    EXPECT_EQ(pc::inp(data_port), c.exists ? 0x5A : 0xFF)
        << std::hex << c.index_port << " " << int(c.index);
  }
  // Attribute controller: index, then data on 3C0h; reading 3DAh makes the
  // next write an index again; 3C1h reads the data.
  pc::outp(0x3C0, 0x13);
  pc::inp(0x3DA);
  pc::outp(0x3C0, 0x05);
  pc::outp(0x3C0, 0x2A);
  EXPECT_EQ(pc::inp(0x3C1), 0x2A);
  pc::outp(0x3C0, 0x13);
  EXPECT_EQ(pc::inp(0x3C1), 0x00);
}

TEST_F(Vga, BulkCopyCostsAboutThreeMilliseconds) {
  pc::bios_set_mode(0x13);
  static std::uint8_t screen[64000];
  pc::Nanos t = pc::now();
  pc::vmem_copy_in(0, screen, sizeof screen);
  EXPECT_NEAR(static_cast<double>(pc::now() - t), 3.0e6, 0.2e6);
}

// What a stretch of drawing leaves: the frames shown, the times a timer
// handler ran, the clock, and all four planes.
struct DrawingTrace {
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<pc::Nanos> ticks;
  pc::Nanos end = 0;
  std::vector<std::uint8_t> planes;
  bool operator==(const DrawingTrace&) const = default;
};

std::vector<pc::Nanos>* tick_times = nullptr;

// A timer handler that draws too, so that where it falls among the stores
// shows in memory as well as in its time.
void drawing_tick() {
  tick_times->push_back(pc::now());
  pc::vmem_write8(static_cast<std::uint16_t>(tick_times->size() * 997), 0xEE);
  pc::outp(0x20, 0x60);
}

// Runs of stores are exactly the single stores they stand for: the same
// memory, the same clock, the same frames read while the beam draws, and
// the timer's interrupts between the same two stores. Runs start near the
// top of the window so that some wrap to offset 0.
TEST_F(Vga, StoreRunsAreTheirSingleStores) {
  enum class Kind { Words, Bytes, NonZeroBytes };
  struct Case {
    const char* what;
    Kind kind;
    bool planar;
    bool pictures;
  };
  const Case cases[] = {{"word columns", Kind::Words, false, true},
                        {"word columns, planar", Kind::Words, true, true},
                        {"word columns, no pictures read", Kind::Words, false, false},
                        {"byte rows", Kind::Bytes, false, true},
                        {"byte rows, planar", Kind::Bytes, true, true},
                        {"masked byte rows", Kind::NonZeroBytes, false, true},
                        {"masked byte rows, planar", Kind::NonZeroBytes, true, true}};
  constexpr int kRuns = 3000;
  constexpr int kLength = 100;
  auto value = [](int run, int i) { return static_cast<std::uint16_t>(run * 131 + i * 7 + 1); };
  std::uint8_t source[kLength];
  for (int i = 0; i < kLength; ++i) source[i] = i % 3 == 0 ? 0 : static_cast<std::uint8_t>(i);

  auto draw = [&](const Case& c, bool runs) {
    DrawingTrace trace;
    host = RecordingHost{};
    host.keep_frames = true;
    host.want_pictures = c.pictures;
    pc::power_on(&host);
    pc::bios_set_mode(0x13);
    if (c.planar) {
      pc::outpw(0x3C4, 0x0604);  // chain-4 off
      pc::outpw(0x3C4, 0x0502);  // planes 0 and 2
    }
    tick_times = &trace.ticks;
    pc::setvect(8, drawing_tick);
    pc::outp(0x43, 0x36);  // about 2 kHz
    pc::outp(0x40, 0x54);
    pc::outp(0x40, 0x02);
    const pc::Nanos cost =
        c.kind == Kind::Words ? pc::machine().cost.vram_write16 : pc::machine().cost.vram_write8;
    for (int r = 0; r < kRuns; ++r) {
      const auto off = static_cast<std::uint16_t>(65501 + 2 * r);
      // Now and then the next row to read, or the next clock event, falls
      // exactly on a store.
      const pc::Nanos due = r % 4 == 0 ? pc::detail::g_scan_due : pc::detail::g_next_event;
      if (r % 2 == 0 && due != pc::kNever && due > pc::now()) pc::spend((due - pc::now()) % cost);
      switch (c.kind) {
        case Kind::Words:
          if (runs) {
            pc::vmem_write16_run(off, 320, kLength, [&](int i) { return value(r, i); });
          } else {
            for (int i = 0; i < kLength; ++i)
              pc::vmem_write16(static_cast<std::uint16_t>(off + 320 * i), value(r, i));
          }
          break;
        case Kind::Bytes:
          if (runs) {
            pc::vmem_write8_run(off, kLength,
                                [&](int i) { return static_cast<std::uint8_t>(value(r, i)); });
          } else {
            for (int i = 0; i < kLength; ++i)
              pc::vmem_write8(static_cast<std::uint16_t>(off + i),
                              static_cast<std::uint8_t>(value(r, i)));
          }
          break;
        case Kind::NonZeroBytes:
          if (runs) {
            pc::vmem_write8_nonzero(off, source, kLength);
          } else {
            for (int i = 0; i < kLength; ++i)
              if (source[i] != 0) pc::vmem_write8(static_cast<std::uint16_t>(off + i), source[i]);
          }
          break;
      }
      source[r % kLength] = static_cast<std::uint8_t>(r);  // the mask changes as it goes
    }
    pc::setvect(8, nullptr);
    tick_times = nullptr;
    trace.end = pc::now();
    for (const pc::Frame& f : host.frames) trace.frames.emplace_back(f.pixels, f.pixels + 64000);
    for (int o = 0; o < 65536; ++o)
      for (int p = 0; p < 4; ++p)
        trace.planes.push_back(pc::vram_plane_byte(p, static_cast<std::uint16_t>(o)));
    return trace;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(&b - source) % 3 == 0 ? 0 : 9;
    const DrawingTrace single = draw(c, false);
    for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(&b - source) % 3 == 0 ? 0 : 9;
    const DrawingTrace run = draw(c, true);
    EXPECT_GE(single.ticks.size(), 20u);
    EXPECT_GE(single.frames.size(), 3u);
    EXPECT_EQ(run.end, single.end);
    EXPECT_EQ(run.ticks, single.ticks);
    EXPECT_EQ(run.frames.size(), single.frames.size());
    EXPECT_TRUE(run.frames == single.frames);
    EXPECT_TRUE(run.planes == single.planes);
  }
}

}  // namespace
