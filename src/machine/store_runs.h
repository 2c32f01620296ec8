// The video-memory stores of pc.h, inline because drawing loops make them by
// the million: the display's catch-up before a write, the one store of a
// byte, word or doubleword, and the runs of stores that pay for the checks
// only where one can fire. Included by pc.h, after the declarations it
// defines; not for use on its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/costs.h"

namespace pc {

namespace detail {
// The display reads each row of a frame while the beam draws it: before a
// write that could change a row not yet read, the rows the beam has reached
// are read. g_scan_due is when the next unread row is drawn (kNever while no
// frame is being read), so the test before a write is one comparison.
extern Nanos g_scan_due;
// Set by every write that could change the picture (a store of all bits, no
// test), a bit for each who asks: kDirtyRead is cleared when a frame starts
// being read, so that a frame after none is not read again; kDirtyFrame as
// each frame is done, so that a frame written to by nobody is known without
// reading it (frame_untouched).
constexpr std::uint8_t kDirtyRead = 1;
constexpr std::uint8_t kDirtyFrame = 2;
constexpr std::uint8_t kDirtyAll = kDirtyRead | kDirtyFrame;
extern std::uint8_t g_display_dirty;
void display_catch_up();
inline void display_will_change() {
  g_display_dirty = kDirtyAll;
  if (g_now >= g_scan_due) display_catch_up();
}

extern std::uint8_t g_vram[4 * 65536];  // planes interleaved: 4 * offset + plane
extern bool g_chain4;
extern std::uint8_t g_map_mask;
extern std::uint8_t g_read_map;
inline void planar_write(std::uint16_t off, std::uint8_t v) {
  std::uint8_t* cell = &g_vram[4u * off];
  if (g_map_mask & 1) cell[0] = v;
  if (g_map_mask & 2) cell[1] = v;
  if (g_map_mask & 4) cell[2] = v;
  if (g_map_mask & 8) cell[3] = v;
}
inline void cpu_write(std::uint16_t off, std::uint8_t v) {
  if (g_chain4)
    g_vram[off] = v;  // plane off & 3, plane offset off >> 2
  else
    planar_write(off, v);
}
inline std::uint8_t cpu_read(std::uint16_t off) {
  return g_chain4 ? g_vram[off] : g_vram[4u * off + (g_read_map & 3)];
}
// One store of a byte, word or doubleword at `off`, low byte first as the
// CPU stores it: in chained mode, where it stays inside the window, one move;
// else byte by byte, through the planes or wrapping at the window's end.
// `chain4` is g_chain4, which loops read once.
template <class T>
inline void store(bool chain4, std::uint16_t off, T v) {
  if (chain4 && off <= 65536 - sizeof(T)) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&g_vram[off], &v, sizeof(T));
    } else {
      for (std::size_t i = 0; i < sizeof(T); ++i)
        g_vram[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return;
  }
  for (std::size_t i = 0; i < sizeof(T); ++i)
    cpu_write(static_cast<std::uint16_t>(off + i), static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace detail

inline void vmem_write8(std::uint16_t off, std::uint8_t v) {
  detail::display_will_change();
  detail::cpu_write(off, v);
  spend(detail::g_cost.vram_write8);
}
inline void vmem_write16(std::uint16_t off, std::uint16_t v) {
  detail::display_will_change();
  detail::store(detail::g_chain4, off, v);
  spend(detail::g_cost.vram_write16);
}
inline void vmem_write32(std::uint16_t off, std::uint32_t v) {
  detail::display_will_change();
  detail::store(detail::g_chain4, off, v);
  spend(detail::g_cost.vram_write32);
}
inline std::uint8_t vmem_read8(std::uint16_t off) {
  spend(detail::g_cost.vram_read8);
  return detail::cpu_read(off);
}

// The runs: between a display read and a clock event there is room for many
// stores; those are made as plain moves and counted once, so that a loop
// pays for the checks only where one can fire.
namespace detail {
// How many stores of `cost` each can follow one another from now with no
// display read due before any of them and no clock event due after any.
inline std::int64_t quiet_stores(Nanos cost) {
  const Nanos scan_room = g_scan_due - g_now;
  const Nanos event_room = g_next_event - g_now;
  if (scan_room <= 0 || event_room <= cost) return 0;
  const Nanos by_scan = (scan_room - 1) / cost + 1;  // store j at j x cost < scan_room
  const Nanos by_event = (event_room - 1) / cost;    // (j + 1) x cost < event_room
  return by_scan < by_event ? by_scan : by_event;
}
// Stores 0 .. n - 1 of `cost` each: single(i) where a check may fire,
// quiet(i, end) for the stores i .. end - 1 that can be plain moves, charged
// once afterwards.
template <class Single, class Quiet>
inline void store_in_runs(Nanos cost, int n, Single single, Quiet quiet) {
  int i = 0;
  while (i < n) {
    const std::int64_t room = quiet_stores(cost);
    if (room == 0) {
      single(i++);
      continue;
    }
    const int end = room < n - i ? i + static_cast<int>(room) : n;
    g_display_dirty = kDirtyAll;
    quiet(i, end);
    g_now += (end - i) * cost;
    i = end;
  }
}
}  // namespace detail

template <class Value>
inline void vmem_write16_run(std::uint16_t off, std::uint16_t stride, int n, Value value) {
  const auto at = [off, stride](int i) {
    return static_cast<std::uint16_t>(off + static_cast<std::uint32_t>(i) * stride);
  };
  detail::store_in_runs(
      detail::g_cost.vram_write16, n, [&](int i) { vmem_write16(at(i), value(i)); },
      [&](int i, int end) {
        const bool chain4 = detail::g_chain4;
        for (; i < end; ++i) detail::store(chain4, at(i), value(i));
      });
}

template <class Value>
inline void vmem_write8_run(std::uint16_t off, int n, Value value) {
  detail::store_in_runs(
      detail::g_cost.vram_write8, n,
      [&](int i) { vmem_write8(static_cast<std::uint16_t>(off + i), value(i)); },
      [&](int i, int end) {
        const bool chain4 = detail::g_chain4;
        if (chain4 && off + end <= 65536) {
          std::uint8_t* to = &detail::g_vram[off];
          for (; i < end; ++i) to[i] = value(i);
        } else {
          for (; i < end; ++i) detail::store(chain4, static_cast<std::uint16_t>(off + i), value(i));
        }
      });
}

inline void vmem_write8_nonzero(std::uint16_t off, const std::uint8_t* src, int n) {
  int i = 0;
  while (i < n) {
    std::int64_t quiet = detail::quiet_stores(detail::g_cost.vram_write8);
    if (quiet == 0) {
      if (src[i] != 0) vmem_write8(static_cast<std::uint16_t>(off + i), src[i]);
      ++i;
      continue;
    }
    const bool chain4 = detail::g_chain4;
    std::int64_t made = 0;
    if (quiet >= n - i && chain4 && off + n <= 65536) {
      // Room for all that are left: the transparent bytes keep their value.
      std::uint8_t* to = &detail::g_vram[off];
      for (; i < n; ++i) {
        made += src[i] != 0;
        to[i] = src[i] != 0 ? src[i] : to[i];
      }
    }
    for (; i < n && made < quiet; ++i) {
      if (src[i] == 0) continue;
      detail::store(chain4, static_cast<std::uint16_t>(off + i), src[i]);
      ++made;
    }
    if (made > 0) {
      detail::g_display_dirty = detail::kDirtyAll;
      detail::g_now += made * detail::g_cost.vram_write8;
    }
  }
}

}  // namespace pc
