#include <gtest/gtest.h>

#include "parts/parts.h"

namespace {

// The runtime's generator from seed 1 gives this well-known sequence.
constexpr std::int16_t kFirstDraws[] = {346, 130, 10982, 1090, 11656, 7117, 17595, 6415};

// random_below(32767) is r - 1 for every r from 1 to 32767, so it shows the raw draws.
TEST(RandomBelow, FollowsTheRuntimeSequenceFromSeedOne) {
  seed_random(1);
  for (std::int16_t r : kFirstDraws) EXPECT_EQ(random_below(32767), r - 1);
}

// Each call takes exactly one draw, whatever n is, and scales it as (r * n) / 32768.
TEST(RandomBelow, ScalesOneDrawPerCall) {
  const std::int16_t n[] = {100, 0, 2048, 1, 40, 0, 2048, 7};
  seed_random(1);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(random_below(n[i]), static_cast<std::int32_t>(kFirstDraws[i]) * n[i] / 32768);
  }
}

}  // namespace
