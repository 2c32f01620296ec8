#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/control.h"
#include "machine/internal.h"
#include "machine/pc.h"
#include "recording_host.h"

namespace {

RecordingHost host;
int handler_calls = 0;

void counting_handler() {
  ++handler_calls;
  pc::outp(0x20, 0x60);
}

void program_timer(std::uint16_t divisor) {
  pc::outp(0x43, 0x36);
  pc::outp(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outp(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

void run_until(pc::Nanos t) {
  while (pc::now() < t) pc::idle();
}

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    host = RecordingHost{};
    host.keep_frames = false;
    pc::power_on(&host);
    handler_calls = 0;
  }
};

TEST_F(Clock, TickRateFollowsTheDivisor) {
  struct Case {
    std::uint16_t divisor;
    double hz;
  };
  for (Case c : {Case{4244, 281.146}, Case{0xFFFF, 18.2068}, Case{0, 18.2065}}) {
    pc::power_on(&host);
    handler_calls = 0;
    pc::setvect(8, counting_handler);
    program_timer(c.divisor);
    pc::Nanos start = pc::now();
    run_until(start + 10'000'000'000);
    EXPECT_NEAR(handler_calls, c.hz * 10, 1.0) << "divisor " << c.divisor;
  }
}

TEST(ClockArithmetic, TickTimesStayExactOverLongRuns) {
  // Up to a week of virtual time at either rate: no overflow, no drift.
  struct Case {
    std::int64_t divisor;
    std::int64_t tick;
  };
  for (Case c : {Case{4244, 1}, Case{4244, 2'500'000}, Case{4244, 170'000'000},
                 Case{65536, 160'000}, Case{65536, 11'000'000}}) {
    long double exact = static_cast<long double>(c.tick) * c.divisor * 1e9L / 1193182.0L;
    pc::Nanos t = pc::detail::pit_tick_time(1000, c.tick, c.divisor);
    EXPECT_LE(std::fabs(static_cast<long double>(t - 1000) - exact), 1.0L) << c.tick;
  }
}

TEST_F(Clock, BiosHandlerCountsTimeOfDayUntilReplaced) {
  run_until(1'000'000'000);
  EXPECT_NEAR(pc::bios_tick_count(), 18.2, 1.0);
  pc::setvect(8, counting_handler);
  std::uint32_t frozen = pc::bios_tick_count();
  run_until(2'000'000'000);
  EXPECT_EQ(pc::bios_tick_count(), frozen);
  EXPECT_GT(handler_calls, 15);
}

TEST_F(Clock, RetraceRateAndStatusBit) {
  // Count rising edges of bit 3 of input status 1 over ten seconds.
  int edges = 0;
  bool was = pc::inp(0x3DA) & 8;
  pc::Nanos pulse_start = 0, pulse_len = 0;
  while (pc::now() < 10'000'000'000) {
    pc::idle();
    bool in_retrace = pc::inp(0x3DA) & 8;
    if (in_retrace && !was) {
      ++edges;
      pulse_start = pc::now();
    }
    if (!in_retrace && was && pulse_start) pulse_len = pc::now() - pulse_start;
    was = in_retrace;
  }
  EXPECT_NEAR(edges, 700.86, 1.0);
  EXPECT_NEAR(static_cast<double>(pulse_len), 63'555.0, 1'500.0);
  EXPECT_NEAR(static_cast<double>(pc::frame_count()), 700.86, 1.0);
}

TEST_F(Clock, TicksWhileInterruptsDisabledMergeIntoOne) {
  pc::setvect(8, counting_handler);
  program_timer(4244);
  pc::cli();
  run_until(pc::now() + 20'000'000);  // about five ticks fall due
  EXPECT_EQ(handler_calls, 0);
  pc::sti();
  EXPECT_EQ(handler_calls, 1);
  run_until(pc::now() + 3'600'000);
  EXPECT_EQ(handler_calls, 2);
}

// Long work (a picture decoded, a screen copied, the BIOS's mode set) is
// charged at the machine's rates, and the timer ticks during it each
// interrupt it at their own time: none is merged with the next, none comes
// late. On every machine.
TEST_F(Clock, LongWorkTakesItsTimeAndLetsEveryTickIn) {
  static std::vector<pc::Nanos> late;
  static std::uint8_t from[64000], to[64000];
  struct Case {
    const char* what;
    void (*work)();
    pc::Nanos (*takes)(const pc::Costs& c);
  };
  const Case cases[] = {
      {"a PCX picture", [] { pc::cpu_work(64000, pc::Work::PcxByte); },
       [](const pc::Costs& c) { return 64000 * c.pcx_byte; }},
      {"a copy", [] { pc::mem_copy(to, from, sizeof to); },
       [](const pc::Costs& c) { return 64000 * c.mem_copy_byte; }},
      {"a fill", [] { pc::mem_fill(to, 7, sizeof to); },
       [](const pc::Costs& c) { return 64000 * c.mem_fill_byte; }},
      {"a screen into video memory", [] { pc::vmem_copy_in(0, from, sizeof from); },
       [](const pc::Costs& c) { return 64000 * c.vram_bulk_byte; }},
      {"a mode set", [] { pc::bios_set_mode(0x13); },
       [](const pc::Costs& c) { return c.bios_mode_set; }},
  };
  for (const pc::Machine& m : pc::machines()) {
    SCOPED_TRACE(m.name);
    pc::power_on(&host, &m);
    EXPECT_STREQ(pc::machine().name, m.name);
    handler_calls = 0;
    pc::setvect(8, [] {
      late.push_back(pc::now());
      ++handler_calls;
      pc::outp(0x20, 0x60);
    });
    program_timer(4244);
    run_until(pc::now() + 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const pc::Nanos start = pc::now();
      const int calls = handler_calls;
      late.clear();
      const pc::Nanos next_tick = pc::detail::pit_next_tick();
      c.work();
      // The handler's own port write is the only other cost.
      const pc::Nanos takes = c.takes(m.cost);
      EXPECT_EQ(pc::now() - start, takes + (handler_calls - calls) * m.cost.board_port);
      EXPECT_EQ(handler_calls - calls, static_cast<int>(late.size()));
      // Every tick that fell due came, each at its own time.
      EXPECT_GE(handler_calls - calls, static_cast<int>(takes / 3'556'000));
      if (!late.empty()) {
        EXPECT_EQ(late.front(), next_tick);
      }
    }
    EXPECT_EQ(to[63999], 7);
  }
}

TEST_F(Clock, NoFurtherTickWithoutEndOfInterrupt) {
  pc::setvect(8, [] { ++handler_calls; });
  program_timer(4244);
  run_until(pc::now() + 50'000'000);
  EXPECT_EQ(handler_calls, 1);
  pc::outp(0x20, 0x20);
  run_until(pc::now() + 4'000'000);
  EXPECT_EQ(handler_calls, 2);
}

TEST_F(Clock, HandlerRunsWithInterruptsDisabled) {
  static bool enabled_inside = true;
  pc::setvect(8, [] {
    enabled_inside = pc::interrupts_enabled();
    ++handler_calls;
    pc::outp(0x20, 0x60);
  });
  program_timer(4244);
  run_until(pc::now() + 10'000'000);
  EXPECT_GT(handler_calls, 0);
  EXPECT_FALSE(enabled_inside);
  EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(Clock, TimeLimitEndsTheRunWith124) {
  static RecordingHost* h = &host;
  int code = pc::run(
      [](int, char**) {
        pc::set_time_limit(2'000'000'000);
        for (;;) pc::idle();
        return 0;
      },
      0, nullptr);
  EXPECT_EQ(code, 124);
  ASSERT_GE(h->events.size(), 2u);
  EXPECT_NE(h->events[h->events.size() - 2].find("\"event\":\"timeout\""), std::string::npos);
  EXPECT_NE(h->events.back().find("\"event\":\"exit\",\"code\":124"), std::string::npos);
}

// A host asks from its callbacks and returns as usual; the run ends at the
// program's next operation with the first code asked for, the exit stamped
// with the time of the request.
TEST_F(Clock, AHostsStopRequestEndsTheRunAtTheNextOperation) {
  struct StopHost : RecordingHost {
    std::uint64_t stop_at_frame = 0;  // 0: ask while the program reads the console
    bool returned = false;
    pc::Nanos asked_at = -1;
    void frame(const pc::Frame&, std::uint64_t number) override {
      if (number != stop_at_frame) return;
      asked_at = pc::now();
      pc::request_stop(130);
      pc::request_stop(0);  // too late: the first code stands
      returned = true;
    }
    int console_in() override {
      asked_at = pc::now();
      pc::request_stop(130);
      returned = true;
      return '7';
    }
  };
  static int operations_after = 0;
  for (const std::uint64_t frame : {std::uint64_t{3}, std::uint64_t{0}}) {
    StopHost stop;
    stop.stop_at_frame = frame;
    pc::power_on(&stop);
    operations_after = 0;
    const int code = pc::run(
        [](int, char**) {
          int answer = 0;
          if (pc::con_scan_int(&answer) == pc::ScanResult::Number) pc::con_write("read it");
          for (;;) {
            pc::outp(0x3C8, 0);
            if (pc::stop_requested()) ++operations_after;
          }
          return 0;
        },
        0, nullptr);
    EXPECT_EQ(code, 130) << frame;
    EXPECT_TRUE(stop.returned) << frame;
    EXPECT_EQ(operations_after, 0) << frame;
    EXPECT_TRUE(stop.console.empty()) << frame;  // not even the echo of the answer
    ASSERT_FALSE(stop.events.empty());
    EXPECT_EQ(stop.events.back(), event_text({stop.asked_at, pc::frame_count(), "exit",
                                              std::vector<pc::EventField>{{"code", 130}}}));
    EXPECT_EQ(stop.exit_code, 130);
  }
  // The next power-on forgets the request.
  pc::power_on(&host);
  EXPECT_FALSE(pc::stop_requested());
  EXPECT_EQ(pc::run([](int, char**) { return pc::outp(0x3C8, 0), 5; }, 0, nullptr), 5);
}

TEST_F(Clock, ExitPathCarriesTheCode) {
  int code = pc::run([](int, char**) -> int { pc::exit_program(255); }, 0, nullptr);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(pc::run([](int, char**) { return 0; }, 0, nullptr), 0);
}

}  // namespace
