// The runtime's random generator, shared by every part that draws from it.
// Nothing reseeds it during a run, so the parts draw one sequence in the
// order in which they run and the same start part gives the same pictures.
#include <cstdint>

#include "machine/pc.h"
#include "parts/parts.h"

namespace {

constexpr std::uint32_t kRandomMultiplier = 0x015A4E35;
constexpr std::uint32_t kStartSeed = 1;  // the runtime's seed at program start
std::uint32_t random_state = kStartSeed;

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

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  random_state = kStartSeed;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
