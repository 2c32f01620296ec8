// The timer interrupt, its rate and port order, and the two waits.
#include "platform/timer.h"

#include <gtest/gtest.h>

#include "machine/control.h"
#include "machine/pc.h"
#include "recording_host.h"

namespace {

using Writes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr pc::Nanos kTickNs = kSecond * 4244 / 1193182;  // about 3.557 ms

int callback_calls = 0;
std::size_t ports_at_callback = 0;
RecordingHost* current_host = nullptr;

void counting_callback() {
  ++callback_calls;
  ports_at_callback = current_host->ports.size();
}

void original_handler() {}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::power_on(&host);
    current_host = &host;
    callback_calls = 0;
  }
  void idle_until(pc::Nanos t) {
    while (pc::now() < t) pc::idle();
  }
  bool in_retrace() { return (pc::inp(0x3DA) & 8) != 0; }
  RecordingHost host;
};

TEST_F(TimerTest, InstallHooksVectorAndTicksOnlyRaiseTheFlag) {
  pc::setvect(8, original_handler);
  install_timer();
  EXPECT_EQ(timer_installed, 1);
  EXPECT_EQ(pc::getvect(8), &timer_interrupt);
  // Still at the BIOS rate (18.2 Hz) and without a callback; the BIOS
  // handler is not chained to, so the DOS clock stands still.
  const std::uint32_t bios_ticks = pc::bios_tick_count();
  idle_until(pc::now() + 60'000'000);
  EXPECT_EQ(tick_flag, 1);
  EXPECT_EQ(callback_calls, 0);
  EXPECT_EQ(pc::bios_tick_count(), bios_ticks);
}

TEST_F(TimerTest, StartTimerProgramsDivisorOnRetraceEdgeWithInterruptsOff) {
  install_timer();
  // Called at the very start of a retrace (one in progress counts), the timer
  // starts two frames later; called just after a retrace has ended, three.
  struct Case {
    bool from_retrace_start;
    std::uint64_t frames;
  };
  for (Case c : {Case{true, 2}, Case{false, 3}}) {
    SCOPED_TRACE(c.from_retrace_start ? "from retrace start" : "just after retrace");
    while (in_retrace()) pc::idle();
    while (!in_retrace()) pc::idle();
    if (!c.from_retrace_start)
      while (in_retrace()) pc::idle();
    host.trace = true;
    host.ports.clear();
    const std::uint64_t frame = pc::frame_count();
    start_timer(counting_callback);
    host.trace = false;
    EXPECT_EQ(pc::frame_count() - frame, c.frames);
    EXPECT_EQ(timer_callback, &counting_callback);

    // Polls of 3DAh only, then the three timer writes, with interrupts
    // disabled throughout; the last poll saw the retrace begin. (A tick
    // that fell due meanwhile is delivered after them, at sti.)
    std::size_t n = 0;
    while (n < host.ports.size() && host.ports[n].port != 0x43) ++n;
    ASSERT_GE(n, 2u);
    ASSERT_LE(n + 3, host.ports.size());
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(host.ports[i].op, pc::PortOp::In8);
      ASSERT_EQ(host.ports[i].port, 0x3DA);
    }
    EXPECT_TRUE(host.ports[n - 1].value & 8);
    EXPECT_FALSE(host.ports[n - 2].value & 8);
    const Writes expected = {{0x43, 0x36}, {0x40, 0x94}, {0x40, 0x10}};
    const Writes after_polls = host.writes(n);
    EXPECT_EQ(Writes(after_polls.begin(), after_polls.begin() + 3), expected);
    for (std::size_t i = 0; i < n + 3; ++i) EXPECT_FALSE(host.ports[i].interrupts_enabled);
    EXPECT_TRUE(pc::interrupts_enabled());
    // The edges seen, collapsed: retrace on/off alternating five times.
    std::vector<bool> edges;
    for (std::size_t i = 0; i < n; ++i) {
      const bool on = host.ports[i].value & 8;
      if (edges.empty() || edges.back() != on) edges.push_back(on);
    }
    if (!edges.front()) edges.erase(edges.begin());
    EXPECT_EQ(edges, (std::vector<bool>{true, false, true, false, true}));
  }
}

TEST_F(TimerTest, RunsAt281TicksWithCallbackBeforeEndOfInterrupt) {
  install_timer();
  start_timer(counting_callback);
  const int before = callback_calls;
  const pc::Nanos t0 = pc::now();
  idle_until(t0 + kSecond);
  EXPECT_NEAR(callback_calls - before, 281, 1);

  // Each tick: the callback, then the flag, then 60h to port 20h.
  host.trace = true;
  host.ports.clear();
  tick_flag = 0;
  const int calls = callback_calls;
  while (callback_calls == calls) pc::idle();
  host.trace = false;
  EXPECT_EQ(tick_flag, 1);
  const auto w = host.writes(ports_at_callback);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.front(), std::make_pair(std::uint16_t{0x20}, std::uint16_t{0x60}));
}

TEST_F(TimerTest, RestorePutsBackVectorAndStandardRate) {
  const pc::InterruptHandler bios = pc::getvect(8);
  install_timer();
  start_timer(counting_callback);
  host.trace = true;
  host.ports.clear();
  restore_timer();
  host.trace = false;
  EXPECT_EQ(pc::getvect(8), bios);
  const Writes expected = {{0x43, 0x36}, {0x40, 0xFF}, {0x40, 0xFF}};
  EXPECT_EQ(host.writes(), expected);
  EXPECT_EQ(timer_installed, 1);
  EXPECT_EQ(timer_callback, &counting_callback);
  // No more ticks reach the program; the BIOS clock runs again at 18.2 Hz.
  tick_flag = 0;
  const int calls = callback_calls;
  const std::uint32_t bios_ticks = pc::bios_tick_count();
  idle_until(pc::now() + kSecond);
  EXPECT_EQ(tick_flag, 0);
  EXPECT_EQ(callback_calls, calls);
  EXPECT_NEAR(static_cast<int>(pc::bios_tick_count() - bios_ticks), 18, 1);
}

TEST_F(TimerTest, WaitTicksCountsRaisingsOfTheFlag) {
  install_timer();
  start_timer(nullptr);

  // Nothing to wait for: no time passes and a raised flag stays up.
  for (std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    tick_flag = 1;
    const pc::Nanos t = pc::now();
    wait_ticks(count);
    EXPECT_EQ(pc::now(), t) << count;
    EXPECT_EQ(tick_flag, 1) << count;
  }

  // A flag raised before the call satisfies the first wait at once.
  tick_flag = 1;
  pc::Nanos t = pc::now();
  wait_ticks(1);
  EXPECT_EQ(pc::now(), t);
  EXPECT_EQ(tick_flag, 0);

  // Ticks that came meanwhile merge into one: after a long computation,
  // two waits take only the one tick still to come.
  idle_until(pc::now() + 20 * kTickNs);
  t = pc::now();
  wait_ticks(2);
  EXPECT_LE(pc::now() - t, kTickNs + 10'000);
  EXPECT_EQ(tick_flag, 0);

  // With the flag down, n waits take n ticks.
  t = pc::now();
  wait_ticks(10);
  EXPECT_NEAR(static_cast<double>(pc::now() - t), 10.0 * kTickNs, kTickNs);
}

TEST_F(TimerTest, WaitRetraceDuringRetraceReturnsAtTheNextOne) {
  wait_retrace();
  const std::uint64_t frame = pc::frame_count();
  ASSERT_TRUE(in_retrace());
  wait_retrace();
  EXPECT_EQ(pc::frame_count(), frame + 1);
  EXPECT_TRUE(in_retrace());
}

}  // namespace
