// The live pacer against made-up traces: a machine that makes a frame of
// picture and sound at a time, a device that takes 256-frame buffers by a
// clock of its own (or by a coarse timer, as SDL's dummy driver does), and
// sleeps that may last longer than asked. Over a minute, virtual time must
// keep to the wall clock and a device with a clock must never run dry.
#include "host/shared/audio_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using host::AudioPacer;
using host::DeviceReading;
using pc::Nanos;

constexpr Nanos kFrame = 14'268'123;  // a displayed frame at 70.086 Hz
constexpr Nanos kBuffer = 5'804'989;  // 256 sample frames at 44.1 kHz
constexpr Nanos kMinute = 60'000'000'000;

struct Trace {
  const char* name;
  bool device;       // false: a run without a device
  bool clock;        // the device keeps a clock of its own
  Nanos take_every;  // wall time between the device's buffers
  Nanos oversleep;   // every sleep lasts this much longer than asked
  Nanos stall_at;    // wall time of one stall of the machine (0: none)
  Nanos stall_for;   //   and its length
  Nanos max_drift;   // virtual time less wall time may change by this much
  bool never_dry;    // the device never finds its queue empty once filled
};

struct Result {
  Nanos drift = 0;  // (virtual - wall) at the end less that after the first second
  int dry = 0;      // buffers the device wanted and did not find, once filled
  Nanos boost_after_stall = 0;
  Nanos most_steering = 0;
};

// A minute of the trace, the machine costing 0.5 ms of wall time a frame.
Result play(const Trace& trace) {
  host::PacerSettings settings;
  if (!trace.device) settings.lead = 0;
  AudioPacer pacer(settings);
  Result r;
  // The sound made before the first step counts as heard, as in the live
  // window, where nothing is shown before it.
  Nanos wall = 0, t = 0, taken = 0, next_take = 0;
  Nanos start_gap = 0;
  bool filled = false, stalled = false;
  // The device takes a buffer whenever its timer says, from what is queued.
  auto run_device_to = [&](Nanos until) {
    for (; trace.device && next_take <= until; next_take += trace.take_every) {
      // Short of a whole buffer, it takes what there is and plays
      // silence after it.
      if (filled && t - taken < kBuffer) ++r.dry;
      taken = std::min(t, taken + kBuffer);
      filled = filled || wall > 1'000'000'000;
    }
    wall = until;
  };
  auto reading = [&] {
    DeviceReading d;
    d.clock = trace.device && trace.clock;
    d.sent = t;
    d.queued = t - taken;
    d.heard = taken - kBuffer;
    return d;
  };
  while (wall < kMinute) {
    run_device_to(wall + 500'000);
    if (trace.stall_at && !stalled && wall >= trace.stall_at) {
      stalled = true;
      run_device_to(wall + trace.stall_for);
    }
    t += kFrame;  // the frame's picture and sound
    if (taken == 0) taken = t;
    pacer.step(t, wall, reading());
    if (stalled && r.boost_after_stall == 0) r.boost_after_stall = pacer.boost();
    r.most_steering = std::max(r.most_steering, std::abs(pacer.steering()));
    for (Nanos w; (w = pacer.wait(t, wall)) > 0;)
      run_device_to(wall + std::clamp<Nanos>(w, 1'000'000, 10'000'000) + trace.oversleep);
    if (start_gap == 0 && wall >= 1'000'000'000) start_gap = t - wall;
  }
  r.drift = (t - wall) - start_gap;
  return r;
}

TEST(AudioPacer, KeepsToTheWallClockAndFeedsTheDevice) {
  const Nanos ppm40 = kBuffer + kBuffer * 40 / 1'000'000;
  const Trace traces[] = {
      {"steady", true, true, kBuffer, 0, 0, 0, 5'000'000, true},
      {"device 40 ppm fast", true, true, kBuffer - kBuffer * 40 / 1'000'000, 0, 0, 0, 8'000'000,
       true},
      {"device 40 ppm slow", true, true, ppm40, 0, 0, 0, 8'000'000, true},
      // Far off: virtual time holds to the wall clock within the lead's
      // bound, and the device runs dry rather than the demo hurrying.
      {"device 2 % fast", true, true, kBuffer * 98 / 100, 0, 0, 0, 130'000'000, false},
      {"sleeps oversleep by 3 ms", true, true, kBuffer, 3'000'000, 0, 0, 5'000'000, true},
      // A stall of 50 ms: the queue runs dry once and the machine catches up.
      {"dry queue after a stall", true, true, kBuffer, 0, 20'000'000'000, 50'000'000, 10'000'000,
       false},
      // SDL's dummy driver: a buffer every 5 ms of its timer, 16 % fast.
      {"no clock, dummy driver", true, false, 5'000'000, 0, 0, 0, 5'000'000, false},
      {"no device", false, false, kBuffer, 0, 0, 0, 5'000'000, false},
      {"no device, oversleeping", false, false, kBuffer, 3'000'000, 0, 0, 5'000'000, false},
  };
  for (const Trace& trace : traces) {
    Result r = play(trace);
    EXPECT_LE(std::abs(r.drift), trace.max_drift) << trace.name << ": drift " << r.drift << " ns";
    if (trace.never_dry) {
      EXPECT_EQ(r.dry, 0) << trace.name;
    }
    EXPECT_LE(r.most_steering, AudioPacer::kSteerLimit + 4'000'000) << trace.name;
    if (trace.stall_at) {
      EXPECT_GE(r.dry, 1) << trace.name;
      EXPECT_LE(r.dry, 12) << trace.name;
      EXPECT_GT(r.boost_after_stall, 0) << trace.name;
    }
  }
}

// A long wait (a pause, a typed answer) starts the clock afresh instead of
// racing to catch up.
TEST(AudioPacer, FarBehindStartsAfresh) {
  AudioPacer pacer;
  pacer.step(1'000'000'000, 0, {});
  EXPECT_GT(pacer.wait(1'100'000'000, 0), 0);
  pacer.step(1'014'000'000, 5'000'000'000, {});
  EXPECT_EQ(pacer.clock(5'000'000'000), 1'014'000'000);
  EXPECT_GT(pacer.wait(1'030'000'000, 5'000'000'000), 0);
}

TEST(AudioPacer, SilenceKeepsAStarvedDeviceRunning) {
  EXPECT_EQ(host::silence_frames(1'000'000'000, 950'000'000), 0u);
  EXPECT_EQ(host::silence_frames(1'000'000'000, 800'000'000), 8820u);
}

}  // namespace
