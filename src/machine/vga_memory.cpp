// Video memory: 256 KB as four 64 KB planes, stored interleaved (byte
// 4 x offset + plane), so that chained mode 13h, where a CPU access at A goes
// to plane A & 3 at plane offset A >> 2, is one linear array.
#include <algorithm>
#include <cstring>

#include "machine/internal.h"

namespace pc {

namespace detail {
std::uint8_t g_vram[4 * 65536];
bool g_chain4 = false;
std::uint8_t g_map_mask = 0x0F;
std::uint8_t g_read_map = 0;
}  // namespace detail

using detail::g_chain4;
using detail::g_vram;

namespace {

// A bulk move writes its bytes one after another over the time it is
// charged, byte i at now + i x vram_bulk_byte. While a frame is being read, the move
// goes in pieces that end where the beam reaches its next row, so that each
// row shows the bytes moved before it was drawn. `write(first, count)` moves
// bytes first .. first + count - 1.
template <class Write>
void bulk_write(std::size_t n, Write write) {
  const Nanos per_byte = detail::g_cost.vram_bulk_byte;
  Nanos start = now();
  std::size_t done = 0;
  detail::g_display_dirty = detail::kDirtyAll;
  while (done < n) {
    Nanos t = start + static_cast<Nanos>(done) * per_byte;
    if (t >= detail::g_scan_due) detail::display_catch_up_to(t);
    std::size_t count = n - done;
    if (detail::g_scan_due != kNever) {
      Nanos room = detail::g_scan_due - t;  // > 0 after the catch-up
      count = std::min(count, static_cast<std::size_t>((room + per_byte - 1) / per_byte));
    }
    write(done, count);
    done += count;
  }
  // Charged after it is made, the move may go on past the end of a frame:
  // its bytes from then on shape the frame after that one.
  const std::uint64_t frames = detail::frames_done();
  detail::charge(static_cast<Nanos>(n), per_byte);
  if (detail::frames_done() != frames &&
      detail::last_frame_done_at() <= start + static_cast<Nanos>(n - 1) * per_byte)
    detail::g_display_dirty |= detail::kDirtyFrame;
}

}  // namespace

void vmem_copy_in(std::uint16_t off, const std::uint8_t* src, std::size_t n) {
  bool linear = g_chain4 && off + n <= 65536;
  bulk_write(n, [&](std::size_t first, std::size_t count) {
    if (linear) {
      std::memcpy(&g_vram[off + first], src + first, count);
    } else {
      for (std::size_t i = first; i < first + count; ++i)
        detail::cpu_write(static_cast<std::uint16_t>(off + i), src[i]);
    }
  });
}

void vmem_copy_out(std::uint8_t* dst, std::uint16_t off, std::size_t n) {
  if (g_chain4 && off + n <= 65536) {
    std::memcpy(dst, &g_vram[off], n);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      dst[i] = detail::cpu_read(static_cast<std::uint16_t>(off + i));
  }
  detail::charge(static_cast<Nanos>(n), detail::g_cost.vram_bulk_byte);
}

void vmem_fill(std::uint16_t off, std::uint8_t value, std::size_t n) {
  bool linear = g_chain4 && off + n <= 65536;
  bulk_write(n, [&](std::size_t first, std::size_t count) {
    if (linear) {
      std::memset(&g_vram[off + first], value, count);
    } else {
      for (std::size_t i = first; i < first + count; ++i)
        detail::cpu_write(static_cast<std::uint16_t>(off + i), value);
    }
  });
}

std::uint8_t vram_plane_byte(int plane, std::uint16_t offset) {
  return g_vram[4u * offset + (plane & 3)];
}

}  // namespace pc
