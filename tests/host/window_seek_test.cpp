// The window's seek state: when the window reads its events and draws the
// seek's progress on the way, how far the progress line goes, and the pause
// a seek was asked from going on at its target.
#include "host/window/window_seek.h"

#include <gtest/gtest.h>

#include "host/shared/seek_steps.h"

namespace {

using host::WindowSeek;
constexpr std::uint64_t kMs = 1'000'000;
constexpr pc::Nanos kSecond = 1'000'000'000;

TEST(WindowSeek, ReadsEventsOftenAndShowsProgressOnlyForALongSeek) {
  WindowSeek seek;
  const std::uint64_t asked = 5000 * kMs;
  seek.start(10 * kSecond, 30 * kSecond, asked);
  EXPECT_TRUE(seek.active());
  EXPECT_TRUE(seek.events_due(asked));
  EXPECT_FALSE(seek.events_due(asked + 29 * kMs));
  EXPECT_TRUE(seek.events_due(asked + 30 * kMs));
  // Nothing drawn in the first 200 ms; then at most every 30 ms, the part
  // of the way from the start to the goal.
  EXPECT_FALSE(seek.progress_due(12 * kSecond, asked + 199 * kMs));
  std::optional<double> done = seek.progress_due(15 * kSecond, asked + 200 * kMs);
  ASSERT_TRUE(done);
  EXPECT_DOUBLE_EQ(*done, 0.25);
  EXPECT_FALSE(seek.progress_due(16 * kSecond, asked + 220 * kMs));
  EXPECT_DOUBLE_EQ(seek.progress_due(20 * kSecond, asked + 230 * kMs).value_or(-1), 0.5);

  // To the next part before its start is known: a minute of the run fills it.
  seek.start(0, host::kNextPart, asked);
  EXPECT_DOUBLE_EQ(seek.progress_due(6 * kSecond, asked + 300 * kMs).value_or(-1), 0.1);
  // A new run from power-on counts from its beginning.
  seek.start(50 * kSecond, 10 * kSecond, asked);
  seek.restart();
  EXPECT_DOUBLE_EQ(seek.progress_due(5 * kSecond, asked + 400 * kMs).value_or(-1), 0.5);
}

TEST(WindowSeek, APauseGoesOnAtTheTargetOnce) {
  WindowSeek seek;
  seek.resume_paused();
  seek.start(0, 5 * kSecond, 0);
  EXPECT_TRUE(seek.arrive());
  EXPECT_FALSE(seek.active());
  seek.start(0, 5 * kSecond, 0);
  EXPECT_FALSE(seek.arrive());
}

}  // namespace
