// The far heap: blocks of at most 64,000 bytes out of the conventional memory
// that DOS leaves the program. Blocks come zeroed so that every run is the
// same whatever the program reads.
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "machine/internal.h"

namespace pc {

namespace {

// Conventional memory left free after DOS, drivers and the program itself.
constexpr std::uint32_t kFreeConventional = 600 * 1024;

// The blocks given out, by address. What a program still holds when the
// process ends goes back then, as DOS takes back an ended program's memory:
// a run stopped in the middle of a load keeps its block until that moment.
struct Blocks : std::unordered_map<const void*, std::uint32_t> {
  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    for (auto& [p, size] : *this) std::free(const_cast<void*>(p));
  }
};
Blocks blocks;
std::uint32_t in_use = 0;
int fail_countdown = 0;

}  // namespace

namespace detail {
void heap_power_on() {
  for (auto& [p, size] : blocks) std::free(const_cast<void*>(p));
  blocks.clear();
  in_use = 0;
  fail_countdown = 0;
}
}  // namespace detail

void* farmalloc(std::uint32_t bytes) {
  const bool injected = fail_countdown > 0 && --fail_countdown == 0;
  if (injected || bytes == 0 || bytes > kFarBlockMax || in_use + bytes > kFreeConventional) {
    note_load_failure("far heap", "no block of %u bytes (%u of %u bytes in use)",
                      static_cast<unsigned>(bytes), static_cast<unsigned>(in_use),
                      static_cast<unsigned>(kFreeConventional));
    return nullptr;
  }
  void* p = std::calloc(1, bytes);
  if (!p) return nullptr;
  blocks[p] = bytes;
  in_use += bytes;
  return p;
}

void farfree(void* block) {
  if (!block) return;
  auto it = blocks.find(block);
  if (it == blocks.end()) {
    std::fprintf(stderr, "machine: farfree of a block the far heap never gave out\n");
    std::abort();
  }
  in_use -= it->second;
  blocks.erase(it);
  std::free(block);
}

std::uint32_t farsize(const void* block) {
  auto it = blocks.find(block);
  return it == blocks.end() ? 0 : it->second;
}

void heap_fail_nth(int n) {
  fail_countdown = n > 0 ? n : 0;
}
std::uint32_t heap_bytes_in_use() {
  return in_use;
}

}  // namespace pc
