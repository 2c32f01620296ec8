// What the display shows, read as a VGA reads it. At the start of a vertical
// retrace the adapter latches the display start (only that: the pixel
// panning is never changed here); the pixels and the DAC colours are read
// while the beam draws the visible lines that follow (from 37 lines after the
// retrace starts), row by row. The row height (CRTC 09h) and the mode (the
// attribute controller's mode control and the graphics controller's mode)
// act from the next line the beam draws. Whatever would change a row not yet
// read (a video-memory, DAC, attribute or mode write, the row height) first
// reads the rows the beam has reached, so each row shows memory, colours and
// registers as they stood when it was drawn.
//
// The display has 400 scan lines, a frame row two of them. CRTC 09h gives
// the scan lines a memory row takes: (bits 4..0) + 1, doubled when bit 7 is
// set. Mode 13h's 41h shows 200 rows of two lines; 03h shows 100 rows of four
// lines, each twice as tall. The row counter moves on a row each time the
// lines of a row are done, so a row height written in mid-frame goes on from
// the memory row the beam is in.
#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/internal.h"
#include "machine/vga_state.h"
#include "machine/vga_timing.h"

namespace pc::detail {

Nanos g_scan_due = kNever;
std::uint8_t g_display_dirty = kDirtyAll;

namespace {

using vga::regs;

constexpr std::int64_t kDotsPerRow = 2 * vga::kDotsPerLine;
constexpr std::uint8_t kAttributeGraphics = 0x01;  // attribute mode control bit 0
constexpr std::uint8_t kAttribute8Bit = 0x40;      // attribute mode control bit 6
constexpr std::uint8_t kShift256 = 0x40;           // graphics mode bit 6

// Where the beam is in video memory: the memory row and its scan line.
struct RowCounter {
  int row = 0;
  int line = 0;
};

std::uint16_t latched_start = 0;
std::uint16_t shown_start = 0;  // the start the picture in `frame` was read with
bool have_picture = false;      // `frame` holds a picture read since power-on
// The frame being read is the picture before it while nothing it is read
// from has changed since the retrace: the rows the beam reaches are kept as
// they are, until a write comes before them.
bool reusing = false;
// Whether the frame being read differs from the picture read before it,
// which `frame` holds until its rows are read again; and whether the frame
// last done was that picture again, all of it.
bool frame_differs = false;
bool repeated = false;
std::uint8_t read_mode = 0;              // the mode of the picture read before
std::vector<RowColours> read_later;      // its later colours
std::vector<std::uint8_t> text_scratch;  // a text screen read, to compare
std::uint64_t latched_frames = 0;        // retraces since power-on
int shown_phase = 0;                     // the text phase of the picture in `frame`
// Whether the frame done last is the one before it again with nothing read:
// nothing that shapes the picture was written since that one was done, and
// both were latched with the same display start and mode. The start and
// mode are the latest frame's, kept for the next.
bool untouched = false;
bool have_frame = false;  // a frame was done since power-on
std::uint16_t frame_start = 0;
std::uint8_t frame_mode = 0;
std::uint8_t frame_mode_latched = 0;  // the mode of the frame being read, at its retrace
std::uint64_t frames_done_count = 0;  // frames done since power-on
Nanos last_done_at = 0;               // when the last of them was done

Frame frame;                   // the frame being read
RowCounter counter;            // at the frame's next unread row
std::int64_t frame_dot = 0;    // where its line 0 begins, in dots since power-on
int rows_read = kFrameHeight;  // rows of it read so far
bool dac_written = false;      // the DAC took a write since rows were last read

// The phase of a text screen's cursor (8 frames on, 8 off) and blinking
// (16 and 16) in frame `n`: a text screen drawn again in the same phase, with
// nothing written since, is the same.
int text_phase(std::uint64_t n) {
  return static_cast<int>((n / 8) % 4);
}

Nanos row_time(int row) {
  return vga::dots_to_ns(frame_dot + row * kDotsPerRow);
}

// The mode the registers give: text unless the attribute controller is in
// graphics; 256 colours when both it and the graphics controller say so.
std::uint8_t display_mode() {
  const std::uint8_t attribute = regs.attribute.mode_control;
  if (!(attribute & kAttributeGraphics)) return 0x03;
  if ((attribute & kAttribute8Bit) && (regs.graphics.graphics_mode & kShift256)) return 0x13;
  return 0x0D;
}

int lines_per_row() {
  const std::uint8_t max_scan = regs.crtc.maximum_scan_line;
  const int lines = (max_scan & vga::kRowLinesMask) + 1;
  return (max_scan & vga::kDoubleScan) ? 2 * lines : lines;
}

// Two scan lines on, a frame row. A row already past a height written in
// mid-row ends with the line just drawn (a VGA's 5-bit line counter would
// count on to 31 first; the demo writes the height only in the blanking).
void next_frame_row(RowCounter& c, int lines) {
  for (int k = 0; k < 2; ++k) {
    if (++c.line >= lines) {
      c.line = 0;
      ++c.row;
    }
  }
}

// Puts `n` bytes into `out`; with `differs` given, notes there whether they
// were not there already.
void put(std::uint8_t* out, const std::uint8_t* in, std::size_t n, bool* differs) {
  if (differs) {
    if (std::memcmp(out, in, n) == 0) return;
    *differs = true;
  }
  std::memcpy(out, in, n);
}

// Mode 13h, chained or unchained: pixel x of memory row r at plane x & 3,
// plane offset start + 80 r + x / 4; interleaved, 4 start + 320 r + x.
// Frame rows y .. y + n - 1 show memory rows `row` .. row + n - 1, which lie
// one after another in memory: one copy, unless they wrap at the planes' end.
void read_rows_256(std::uint16_t start, int row, int n, Frame& f, int y, bool* differs) {
  std::uint8_t* out = &f.pixels[y * kFrameWidth];
  std::uint32_t base = (start + 80u * static_cast<std::uint32_t>(row)) & 0xFFFF;
  const auto rows = static_cast<std::uint32_t>(n);
  if (base + 80 * rows <= 65536) {
    put(out, &g_vram[4 * base], std::size_t{kFrameWidth} * rows, differs);
    return;
  }
  for (std::uint32_t r = 0; r < rows; ++r, out += kFrameWidth, base = (base + 80) & 0xFFFF) {
    std::uint8_t line[kFrameWidth];
    for (std::uint32_t x = 0; x < kFrameWidth; ++x)
      line[x] = g_vram[4 * ((base + (x >> 2)) & 0xFFFF) + (x & 3)];
    put(out, line, kFrameWidth, differs);
  }
}

// A byte of one plane as eight pixels, the leftmost (bit 7) in the lowest
// byte, each 0 or 1: the four planes' expansions shifted by their plane
// number and or-ed give the eight colours at once.
struct PlaneExpansion {
  std::uint64_t pixels[256];
  constexpr PlaneExpansion() : pixels() {
    for (int b = 0; b < 256; ++b)
      for (int bit = 0; bit < 8; ++bit)
        if (b & (0x80 >> bit)) pixels[b] |= std::uint64_t{1} << (8 * bit);
  }
};
constexpr PlaneExpansion kExpand;

// Mode 0Dh: 40 bytes a row in each plane, the leftmost pixel in bit 7; the
// four planes give the colour's bits 0..3, which the attribute palette maps
// to a DAC register.
void read_row_16(std::uint16_t start, int row, Frame& f, int y, bool* differs) {
  std::uint8_t out[kFrameWidth];
  std::uint8_t dac_of[16];
  for (int c = 0; c < 16; ++c) dac_of[c] = regs.attribute.palette[c] & 0x3F;
  for (std::uint32_t xb = 0; xb < 40; ++xb) {
    const std::uint8_t* cell =
        &g_vram[4 * ((start + 40u * static_cast<std::uint32_t>(row) + xb) & 0xFFFF)];
    const std::uint64_t colours = kExpand.pixels[cell[0]] | kExpand.pixels[cell[1]] << 1 |
                                  kExpand.pixels[cell[2]] << 2 | kExpand.pixels[cell[3]] << 3;
    for (std::uint32_t bit = 0; bit < 8; ++bit)
      out[8 * xb + bit] = dac_of[(colours >> (8 * bit)) & 0x0F];
  }
  put(&f.pixels[y * kFrameWidth], out, kFrameWidth, differs);
}

// The colours the rows from `row` on are drawn with: the first row's DAC
// goes into the frame itself, a later change into its row colours.
void take_colours(int row) {
  if (row == 0) {
    put(frame.dac, vga::dac.colours, sizeof frame.dac, &frame_differs);
  } else if (dac_written) {
    const std::uint8_t* last =
        frame.later_colours.empty() ? frame.dac : frame.later_colours.back().dac;
    if (std::memcmp(last, vga::dac.colours, sizeof frame.dac) != 0) {
      RowColours& c = frame.later_colours.emplace_back();
      c.first_row = row;
      std::memcpy(c.dac, vga::dac.colours, sizeof c.dac);
    }
  }
  dac_written = false;
}

// Rows first .. end - 1 of `f` as the display reads them now, the row
// counter `c` at row `first`. A frame's mode and text screen are those of
// its first line. With `differs` given, notes there whether what was read
// was not in `f` already.
void read_rows_into(std::uint16_t start, Frame& f, RowCounter& c, int first, int end,
                    std::uint64_t blink_frame, bool* differs = nullptr) {
  const std::uint8_t mode = display_mode();
  const int lines = lines_per_row();
  if (first == 0) {
    f.mode = mode;
    if (mode != 0x03) {
      if (differs && !f.text.empty()) *differs = true;
      f.text.clear();
    } else if (!differs) {
      text_screen(f.text, start, blink_frame);
    } else {
      text_screen(text_scratch, start, blink_frame);
      if (text_scratch != f.text) {
        *differs = true;
        f.text.swap(text_scratch);
      }
    }
  }
  if (mode == 0x13) {
    // The runs of rows that show memory rows one after another.
    for (int y = first; y < end;) {
      const int row = c.row;
      int n = 1;
      next_frame_row(c, lines);
      while (y + n < end && c.row == row + n) {
        next_frame_row(c, lines);
        ++n;
      }
      read_rows_256(start, row, n, f, y, differs);
      y += n;
    }
    return;
  }
  for (int y = first; y < end; ++y) {
    if (mode == 0x0D) {
      read_row_16(start, c.row, f, y, differs);
    } else {
      // Text mode: the 320 x 200 picture stays black, as the frame records
      // keep it; the monitor's picture is the text screen.
      static constexpr std::uint8_t kBlack[kFrameWidth] = {};
      put(&f.pixels[y * kFrameWidth], kBlack, kFrameWidth, differs);
    }
    next_frame_row(c, lines);
  }
}

void read_rows(int end) {
  if (reusing && !(g_display_dirty & kDirtyRead)) {
    rows_read = std::max(rows_read, end);
    g_scan_due = rows_read < kFrameHeight ? row_time(rows_read) : kNever;
    return;
  }
  if (reusing) {
    // The rows kept so far were read with the registers as they still stand.
    reusing = false;
    counter = RowCounter{};
    const int lines = lines_per_row();
    for (int y = 0; y < rows_read; ++y) next_frame_row(counter, lines);
  }
  if (end <= rows_read) return;
  if (rows_read == 0) shown_phase = text_phase(latched_frames);
  take_colours(rows_read);
  read_rows_into(latched_start, frame, counter, rows_read, end, latched_frames, &frame_differs);
  rows_read = end;
  g_scan_due = rows_read < kFrameHeight ? row_time(rows_read) : kNever;
}

}  // namespace

void display_catch_up_to(Nanos t) {
  std::int64_t dots = vga::ns_to_dots(t) - frame_dot;
  if (dots < 0) return;
  read_rows(static_cast<int>(std::min<std::int64_t>(kFrameHeight, dots / kDotsPerRow + 1)));
}

std::uint64_t frames_done() {
  return frames_done_count;
}

Nanos last_frame_done_at() {
  return last_done_at;
}

void display_catch_up() {
  display_catch_up_to(g_now);
}

void dac_will_change() {
  display_will_change();
  dac_written = true;
}

void vga_retrace(std::int64_t visible_dot, bool wanted) {
  latched_start = vga::crtc_start_address();
  ++latched_frames;
  frame.mode = frame_mode_latched = display_mode();
  frame_dot = visible_dot;
  counter = RowCounter{};
  reusing = false;
  if (!wanted) {
    rows_read = kFrameHeight;
    g_scan_due = kNever;
    return;
  }
  // Nothing the picture is read from has changed since the frame before
  // began (registers included), and it starts at the same address: the
  // frame is that picture again. A text screen also needs the phase of its
  // cursor and blinking it was drawn in.
  reusing = have_picture && !(g_display_dirty & kDirtyRead) && latched_start == shown_start &&
            (frame.mode != 0x03 || text_phase(latched_frames) == shown_phase);
  // The first picture differs from none; the others from the one before,
  // whose later colours are kept to compare.
  frame_differs = !have_picture;
  shown_start = latched_start;
  have_picture = true;
  g_display_dirty &= static_cast<std::uint8_t>(~kDirtyRead);
  rows_read = 0;
  g_scan_due = row_time(0);
  if (reusing) {
    read_later = frame.later_colours;
    return;
  }
  read_later.swap(frame.later_colours);
  frame.later_colours.clear();
}

const Frame& vga_frame_done() {
  read_rows(kFrameHeight);
  if (frame.mode != read_mode || frame.later_colours != read_later) frame_differs = true;
  read_mode = frame.mode;
  repeated = !frame_differs;
  // The mode as latched at the retrace (a frame read has its first line's,
  // which a write before that line changed, and that write is seen here).
  const std::uint8_t mode = frame_mode_latched;
  untouched = have_frame && !(g_display_dirty & kDirtyFrame) && latched_start == frame_start &&
              mode == frame_mode;
  g_display_dirty &= static_cast<std::uint8_t>(~kDirtyFrame);
  ++frames_done_count;
  last_done_at = g_now;
  have_frame = true;
  frame_start = latched_start;
  frame_mode = mode;
  return frame;
}

void vga_scanout_power_on() {
  latched_start = shown_start = 0;
  counter = RowCounter{};
  latched_frames = 0;
  frame.later_colours.clear();
  frame.text.clear();
  rows_read = kFrameHeight;
  dac_written = false;
  g_scan_due = kNever;
  g_display_dirty = kDirtyAll;
  untouched = false;
  have_frame = false;
  frame_start = 0;
  frame_mode = frame_mode_latched = 0;
  frames_done_count = 0;
  last_done_at = 0;
  have_picture = false;
  reusing = false;
  frame_differs = false;
  repeated = false;
  read_mode = 0;
  read_later.clear();
}

std::uint8_t vga_status() {
  std::int64_t dot = vga::ns_to_dots(g_now) % vga::kDotsPerFrame;
  std::uint8_t status = 0;
  if (dot >= vga::kSyncStartDot && dot < vga::kSyncStartDot + vga::kSyncDots) status |= 0x08;
  if (dot >= vga::kVisibleEndDot || dot % vga::kDotsPerLine >= vga::kVisibleDots) status |= 0x01;
  return status;
}

}  // namespace pc::detail

namespace pc {

bool frame_repeats_picture() {
  return detail::repeated;
}

bool frame_untouched() {
  return detail::untouched;
}

bool display_in_text_mode() {
  return detail::display_mode() == 0x03;
}

Frame display_now(std::uint64_t blink_frame) {
  Frame f;
  detail::RowCounter c;
  std::memcpy(f.dac, vga::dac.colours, sizeof f.dac);
  detail::read_rows_into(vga::crtc_start_address(), f, c, 0, kFrameHeight, blink_frame);
  return f;
}

}  // namespace pc
