// Chord voicings that lead smoothly from one chord to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>

namespace music {

// A triad as semitone offsets from its lowest note, which lies in 53..64.
struct Voicing {
  int low;
  std::array<int, 3> shape;
};

// The inversion of the triad on `root_pc` (0 = C) nearest the last voicing:
// common tones stay where they are, the other voices move by the smallest
// steps. `last` holds the sounding notes and is updated.
inline Voicing nearest_voicing(int root_pc, bool minor, std::array<int, 3>& last) {
  const std::array<int, 3> tones = {0, minor ? 3 : 4, 7};
  Voicing best{0, {0, 0, 0}};
  int best_cost = 1 << 20;
  for (std::size_t inv = 0; inv < 3; ++inv) {
    std::array<int, 3> rel{};
    for (std::size_t i = 0; i < 3; ++i)
      rel[i] = tones[(inv + i) % 3] + (inv + i >= 3 ? 12 : 0) - tones[inv];
    const int pc = (root_pc + tones[inv]) % 12;
    const int low = 53 + ((pc - 53) % 12 + 12) % 12;
    int cost = 0;
    for (std::size_t i = 0; i < 3; ++i) cost += std::abs(low + rel[i] - last[i]);
    if (cost < best_cost) best_cost = cost, best = {low, rel};
  }
  for (std::size_t i = 0; i < 3; ++i) last[i] = best.low + best.shape[i];
  return best;
}

}  // namespace music
