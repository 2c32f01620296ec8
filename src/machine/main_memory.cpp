// The processor's work in main memory, charged as it is done: in pieces that
// end at the clock's next event, so that a timer tick falling during a long
// loop interrupts it at its own time, as it would between two of the loop's
// instructions, and none is merged with the next.
#include <cstring>

#include "machine/pc.h"

namespace pc {

void detail::charge(std::int64_t count, Nanos cost) {
  if (count <= 0 || cost <= 0) return;
  Nanos left = count * cost;
  while (left > 0) {
    const Nanos room = detail::g_next_event - now();
    const Nanos piece = room < 1 ? 1 : room < left ? room : left;
    spend(piece);
    left -= piece;
  }
}

void cpu_work(std::int64_t count, Work work) {
  detail::charge(count, work_cost(work));
}

void mem_copy(void* to, const void* from, std::size_t n) {
  std::memmove(to, from, n);
  detail::charge(static_cast<std::int64_t>(n), detail::g_cost.mem_copy_byte);
}

void mem_fill(void* to, std::uint8_t value, std::size_t n) {
  std::memset(to, value, n);
  detail::charge(static_cast<std::int64_t>(n), detail::g_cost.mem_fill_byte);
}

}  // namespace pc
