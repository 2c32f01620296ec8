// Display operations shared by the parts. Nothing here waits for the retrace:
// callers call wait_retrace first when a change must not show.
//
// Port map:
//   3C4h  sequencer index/value  (02h map mask, 04h memory mode)
//   3C8h  DAC write index        3C9h  DAC data, three components a colour
//   3D4h  CRTC index             3D5h  CRTC data (0Ch/0Dh start address,
//                                      14h underline location, 17h mode control)
#include "platform/vga.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t kSequencer = 0x3C4;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kCrtcIndex = 0x3D4;
constexpr std::uint16_t kCrtcData = 0x3D5;

constexpr std::uint8_t kSeqMapMask = 0x02;
constexpr std::uint8_t kSeqMemoryMode = 0x04;
constexpr std::uint8_t kCrtcStartHigh = 0x0C;
constexpr std::uint8_t kCrtcStartLow = 0x0D;
constexpr std::uint8_t kCrtcUnderline = 0x14;
constexpr std::uint8_t kCrtcModeControl = 0x17;

constexpr int kPlanarPageBytes = 16000;  // 80 bytes a row, 200 rows, in each plane

// One index/value pair in a single 16-bit write: index low, value high.
void write_indexed(std::uint16_t port, std::uint8_t index, std::uint8_t value) {
  pc::outpw(port, static_cast<std::uint16_t>(index | value << 8));
}

std::uint8_t* writable(const std::uint8_t* p) {
  return const_cast<std::uint8_t*>(p);
}

// Rows of 320 bytes that a buffer holds: a block from the far heap knows its
// size; video memory and other buffers are taken as a whole 320x200 screen.
int buffer_rows(pc::FarPtr buffer) {
  if (buffer.is_video()) return kScreenHeight;
  const std::uint32_t size = pc::farsize(buffer.mem);
  if (size == 0) return kScreenHeight;
  return std::min<int>(kScreenHeight, static_cast<int>(size / kScreenWidth));
}

// A rectangle of a copy after clipping: where it starts in both buffers and
// how big it is. Empty when width or height is 0 or less.
struct BlockCopy {
  int src_x, src_y, dst_x, dst_y, width, height;
};

// Trims the rectangle so that every byte read lies inside the source and
// every byte written inside the destination. Both corners are inclusive.
BlockCopy clip_block(pc::FarPtr source, int x1, int y1, int x2, int y2, pc::FarPtr destination,
                     int dest_x, int dest_y) {
  BlockCopy c{x1, y1, dest_x, dest_y, x2 - x1 + 1, y2 - y1 + 1};
  // Left and top edges of either buffer.
  const int skip_x = std::max({0, -c.src_x, -c.dst_x});
  const int skip_y = std::max({0, -c.src_y, -c.dst_y});
  c.src_x += skip_x, c.dst_x += skip_x, c.width -= skip_x;
  c.src_y += skip_y, c.dst_y += skip_y, c.height -= skip_y;
  // Right and bottom edges.
  c.width = std::min({c.width, kScreenWidth - c.src_x, kScreenWidth - c.dst_x});
  c.height =
      std::min({c.height, buffer_rows(source) - c.src_y, buffer_rows(destination) - c.dst_y});
  return c;
}

// Copies n bytes from one far pointer to another, in ascending order.
void copy_bytes(pc::FarPtr from, pc::FarPtr to, int n) {
  if (n <= 0) return;
  if (!from.is_video() && !to.is_video()) {
    pc::mem_copy(to.mem, from.mem, static_cast<std::size_t>(n));
  } else if (!from.is_video()) {
    pc::vmem_copy_in(to.off, from.mem, static_cast<std::size_t>(n));
  } else if (!to.is_video()) {
    pc::vmem_copy_out(to.mem, from.off, static_cast<std::size_t>(n));
  } else {
    for (int i = 0; i < n; ++i) to.put(i, from.get(i));
  }
}

// One row of a masked copy in main memory. Rows that do not overlap are
// blended without a branch a byte (every destination byte is rewritten, the
// transparent ones with their own value), so the compiler vectorises it; the
// 486's byte loop is charged for each byte.
void masked_row(const std::uint8_t* from, std::uint8_t* to, int n) {
  pc::cpu_work(n, pc::Work::MaskedByte);
  if (from + n <= to || to + n <= from) {
    const std::uint8_t* __restrict src = from;
    std::uint8_t* __restrict dst = to;
    for (int x = 0; x < n; ++x) dst[x] = src[x] != 0 ? src[x] : dst[x];
    return;
  }
  for (int x = 0; x < n; ++x)
    if (from[x] != 0) to[x] = from[x];
}

}  // namespace

const pc::FarPtr screen_memory = pc::FarPtr::video(0);

void set_graphics_mode() {
  pc::bios_set_mode(0x13);
}

void set_text_mode() {
  pc::bios_set_mode(0x03);
}

// Only the low byte of each argument reaches the DAC.
void set_dac_entry(std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue) {
  pc::outp(kDacWriteIndex, static_cast<std::uint8_t>(index));
  pc::outp(kDacData, static_cast<std::uint8_t>(red));
  pc::outp(kDacData, static_cast<std::uint8_t>(green));
  pc::outp(kDacData, static_cast<std::uint8_t>(blue));
}

// All 256 colours as one string output; the DAC steps its index every third byte.
void set_palette(const Palette* palette) {
  pc::outp(kDacWriteIndex, 0);
  pc::outsb(kDacData, palette, kPaletteBytes);
}

// 64,000 bytes in ascending order as 32-bit moves. The buffers must not overlap.
void copy_screen(pc::FarPtr source, pc::FarPtr destination) {
  if (source.is_video() && destination.is_video()) {
    for (int i = 0; i < kScreenBytes; i += 4) {
      std::uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(source.get(i + b)) << (8 * b);
      pc::vmem_write32(static_cast<std::uint16_t>(destination.off + i), v);
    }
    return;
  }
  copy_bytes(source, destination, kScreenBytes);
}

void show_screen(const ScreenBuffer* buffer) {
  copy_screen(writable(buffer), screen_memory);
}

void clear_screen() {
  pc::vmem_fill(0, 0, kScreenBytes);
}

// Rectangle copies between 320-wide buffers. The parts always keep both
// rectangles inside their buffers; anything that reaches outside is clipped
// to what lies inside both, and an empty rectangle copies nothing, so no byte
// outside the destination is ever written. Rows go top first, left to right,
// so a copy upward within one buffer is safe.
void copy_block(pc::FarPtr source, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                std::int16_t y2, pc::FarPtr destination, std::int16_t dest_x, std::int16_t dest_y) {
  const BlockCopy c = clip_block(source, x1, y1, x2, y2, destination, dest_x, dest_y);
  if (c.width <= 0 || c.height <= 0) return;
  for (int row = 0; row < c.height; ++row) {
    copy_bytes(source + ((c.src_y + row) * kScreenWidth + c.src_x),
               destination + ((c.dst_y + row) * kScreenWidth + c.dst_x), c.width);
  }
}

// As copy_block, but source bytes of colour 0 are transparent: the
// destination keeps its pixel there.
void copy_block_masked(pc::FarPtr source, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                       std::int16_t y2, pc::FarPtr destination, std::int16_t dest_x,
                       std::int16_t dest_y) {
  const BlockCopy c = clip_block(source, x1, y1, x2, y2, destination, dest_x, dest_y);
  if (c.width <= 0 || c.height <= 0) return;
  for (int row = 0; row < c.height; ++row) {
    const pc::FarPtr from = source + ((c.src_y + row) * kScreenWidth + c.src_x);
    const pc::FarPtr to = destination + ((c.dst_y + row) * kScreenWidth + c.dst_x);
    if (!from.is_video() && !to.is_video()) {
      masked_row(from.mem, to.mem, c.width);
      continue;
    }
    if (!from.is_video()) {
      pc::vmem_write8_nonzero(to.off, from.mem, c.width);
      continue;
    }
    for (int x = 0; x < c.width; ++x) {
      const std::uint8_t v = from.get(x);
      if (v != 0) to.put(x, v);
    }
  }
}

// Unchained mode 13h: chain-4 and odd/even off, byte addressing.
void enter_planar_mode() {
  write_indexed(kSequencer, kSeqMemoryMode, 0x06);
  write_indexed(kCrtcIndex, kCrtcModeControl, 0xE3);
  write_indexed(kCrtcIndex, kCrtcUnderline, 0x00);
}

// Back to chained mode 13h: chain-4 on, doubleword and word addressing.
void leave_planar_mode() {
  write_indexed(kSequencer, kSeqMemoryMode, 0x0E);
  write_indexed(kCrtcIndex, kCrtcUnderline, 0x40);
  write_indexed(kCrtcIndex, kCrtcModeControl, 0xA3);
}

// Pixel n of the picture goes to plane n mod 4 at page offset n div 4; one
// pass per plane with only that plane enabled.
void load_planar_page(const ScreenBuffer* picture, std::int16_t page) {
  const auto base = static_cast<std::uint16_t>(page * kPlanarPageBytes);
  for (int plane = 0; plane < 4; ++plane) {
    write_indexed(kSequencer, kSeqMapMask, static_cast<std::uint8_t>(1 << plane));
    pc::vmem_write8_run(base, kPlanarPageBytes, [&](int i) { return picture[4 * i + plane]; });
  }
}

// The display start address, high byte first.
void show_planar_page(std::int16_t page) {
  const auto start = static_cast<std::uint16_t>(page * kPlanarPageBytes);
  pc::outp(kCrtcIndex, kCrtcStartHigh);
  pc::outp(kCrtcData, static_cast<std::uint8_t>(start >> 8));
  pc::outp(kCrtcIndex, kCrtcStartLow);
  pc::outp(kCrtcData, static_cast<std::uint8_t>(start & 0xFF));
}

// All four planes enabled, then 16,000 zero doublewords: every page cleared.
void fill_planar_screen() {
  write_indexed(kSequencer, kSeqMapMask, 0x0F);
  pc::vmem_fill(0, 0, kScreenBytes);
}
