// The runtime's random generator, shared by every part that draws from it.
// Nothing reseeds it during a run, so the parts draw one sequence in the
// order in which they run and the same start part gives the same pictures.
#include <cstdint>

#include "parts/parts.h"

namespace {

constexpr std::uint32_t kRandomMultiplier = 0x015A4E35;
std::uint32_t random_state = 1;  // the runtime's seed at program start

// One value 0..32767 of the runtime's linear congruential generator.
std::int32_t runtime_rand() {
  random_state = random_state * kRandomMultiplier + 1;
  return static_cast<std::int32_t>((random_state >> 16) & 0x7FFF);
}

}  // namespace

std::int16_t random_below(std::int16_t n) {
  std::int32_t r = runtime_rand();
  return static_cast<std::int16_t>((r * n) / 32768);
}

void seed_random(std::uint32_t seed) {
  random_state = seed;
}
