// What the display shows: at the start of every vertical retrace the adapter
// latches the display start and scans video memory out into a 320x200 frame
// of DAC register numbers, with the DAC as it stands.
//
// The display has 400 scan lines. CRTC 09h gives the scan lines a memory row
// takes: (bits 4..0) + 1, doubled when bit 7 is set. Mode 13h's 41h shows 200
// rows of two lines; 03h shows 100 rows of four lines, each twice as tall.
#include <cstring>

#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc::detail {

namespace {

using vga::regs;

int lines_per_row() {
  std::uint8_t max_scan = regs.crtc.maximum_scan_line;
  int lines = (max_scan & vga::kRowLinesMask) + 1;
  return (max_scan & vga::kDoubleScan) ? 2 * lines : lines;
}

// Mode 13h, chained or unchained: pixel x of memory row r at plane x & 3,
// plane offset start + 80 r + x / 4; interleaved, 4 start + 320 r + x.
void scan_256(Frame& f) {
  int lpr = lines_per_row();
  std::uint32_t start = regs.latched_start;
  for (int y = 0; y < kFrameHeight; ++y) {
    int row = (2 * y) / lpr;
    std::uint8_t* out = &f.pixels[y * kFrameWidth];
    std::uint32_t base = (start + 80u * row) & 0xFFFF;
    if (base + 80 <= 65536) {
      std::memcpy(out, &g_vram[4 * base], kFrameWidth);
    } else {
      for (int x = 0; x < kFrameWidth; ++x)
        out[x] = g_vram[4 * ((base + (x >> 2)) & 0xFFFF) + (x & 3)];
    }
  }
}

// Mode 0Dh: 40 bytes a row in each plane, the leftmost pixel in bit 7; the
// four planes give the colour's bits 0..3, which the attribute palette maps
// to a DAC register.
void scan_16(Frame& f) {
  int lpr = lines_per_row();
  std::uint32_t start = regs.latched_start;
  for (int y = 0; y < kFrameHeight; ++y) {
    int row = (2 * y) / lpr;
    std::uint8_t* out = &f.pixels[y * kFrameWidth];
    for (int xb = 0; xb < 40; ++xb) {
      const std::uint8_t* cell = &g_vram[4 * ((start + 40u * row + xb) & 0xFFFF)];
      for (int bit = 0; bit < 8; ++bit) {
        int shift = 7 - bit;
        int colour = ((cell[0] >> shift) & 1) | (((cell[1] >> shift) & 1) << 1) |
                     (((cell[2] >> shift) & 1) << 2) | (((cell[3] >> shift) & 1) << 3);
        out[8 * xb + bit] = regs.attribute.palette[colour] & 0x3F;
      }
    }
  }
}

}  // namespace

void vga_retrace(Frame& f) {
  regs.latched_start = vga::crtc_start_address();
  f.mode = regs.mode;
  if (regs.mode == 0x13)
    scan_256(f);
  else if (regs.mode == 0x0D)
    scan_16(f);
  else
    std::memset(f.pixels, 0, sizeof f.pixels);  // text mode shows on the console
  std::memcpy(f.dac, vga::dac.colours, sizeof f.dac);
}

}  // namespace pc::detail
