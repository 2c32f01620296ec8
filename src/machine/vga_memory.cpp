// Video memory: 256 KB as four 64 KB planes, stored interleaved (byte
// 4 x offset + plane), so that chained mode 13h, where a CPU access at A goes
// to plane A & 3 at plane offset A >> 2, is one linear array.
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

void vmem_copy_in(std::uint16_t off, const std::uint8_t* src, std::size_t n) {
  if (g_chain4 && off + n <= 65536) {
    std::memcpy(&g_vram[off], src, n);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      detail::cpu_write(static_cast<std::uint16_t>(off + i), src[i]);
  }
  spend(static_cast<Nanos>(n) * cost::kVramBulkPerByte);
}

void vmem_copy_out(std::uint8_t* dst, std::uint16_t off, std::size_t n) {
  if (g_chain4 && off + n <= 65536) {
    std::memcpy(dst, &g_vram[off], n);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      dst[i] = detail::cpu_read(static_cast<std::uint16_t>(off + i));
  }
  spend(static_cast<Nanos>(n) * cost::kVramBulkPerByte);
}

void vmem_fill(std::uint16_t off, std::uint8_t value, std::size_t n) {
  if (g_chain4 && off + n <= 65536) {
    std::memset(&g_vram[off], value, n);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      detail::cpu_write(static_cast<std::uint16_t>(off + i), value);
  }
  spend(static_cast<Nanos>(n) * cost::kVramBulkPerByte);
}

std::uint8_t vram_plane_byte(int plane, std::uint16_t offset) {
  return g_vram[4u * offset + (plane & 3)];
}

}  // namespace pc
