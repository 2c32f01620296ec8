// The pace of a live run: virtual time kept in step with the wall clock,
// with the sound device's queue fed ahead of what it plays. A plain class
// over readings, so that the live window and the page share it and it can
// be tried on made-up traces of clocks and queues.
//
// The wall clock sets the pace. A device with a clock of its own (a real
// sound card, the browser's audio) may drift from the wall clock; its
// queue steers the pacer's clock toward what it plays, slowly and within
// bounds, so that it never runs dry and virtual time never runs away from
// the wall clock. A device without a clock (SDL's dummy and disk drivers,
// which take their buffers on coarse timers) and a run without a device are
// paced by the wall clock alone.
#pragma once

#include <cstdint>

#include "machine/host.h"

namespace host {

struct PacerSettings {
  // The least sound queued ahead of what is heard; it rises after the
  // device ran dry (boost_step at a time, given back by 1/boost_fall a
  // step), up to max_lead.
  pc::Nanos lead = 8'000'000;
  pc::Nanos max_lead = 120'000'000;
  pc::Nanos boost_step = 5'000'000;
  pc::Nanos boost_fall = 200;
  pc::Nanos initial_boost = 0;
  // A queue below this, once it has been filled, has run dry (0: only the
  // device's own word, DeviceReading::starved, says so).
  pc::Nanos dry_queue = 2'000'000;
  // Further behind the wall clock than this (a stall, a wait for a typed
  // answer), the clock starts afresh rather than racing to catch up.
  pc::Nanos max_behind = 100'000'000;
};

// What the device says now. Without a device, or with one without a
// clock, nothing of it is read.
struct DeviceReading {
  bool clock = false;    // the device plays by a clock of its own
  pc::Nanos sent = 0;    // virtual time up to which sound has been handed over
  pc::Nanos queued = 0;  // of that, what the device has not yet taken
  pc::Nanos heard = 0;   // virtual time of the sound being heard now
  bool starved = false;  // the device says it played silence since the last reading
};

class AudioPacer {
 public:
  explicit AudioPacer(const PacerSettings& settings = {})
      : settings_(settings), boost_(settings.initial_boost) {}

  // The steering's bounds: the clock moves toward the device by at most
  // kSteerRate of the wall time passing, and stays within kSteerLimit plus
  // kSteerDrift of the time since it started of the wall clock.
  static constexpr double kSteerRate = 0.002;
  static constexpr pc::Nanos kSteerLimit = 4'000'000;
  static constexpr double kSteerDrift = 50e-6;

  // The machine has reached virtual time `t` at wall time `wall` (once a
  // frame): the clock starts, or starts afresh when far behind; the boost
  // and the steering follow the device.
  void step(pc::Nanos t, pc::Nanos wall, const DeviceReading& device);
  // How much longer the machine must wait at `t`: more than 0, at most that
  // long a sleep before asking again; 0 or less, go on.
  pc::Nanos wait(pc::Nanos t, pc::Nanos wall) const;
  // The virtual time heard now: frames up to it are due on screen. With a
  // device that keeps a clock, what it plays; else the pacer's clock.
  pc::Nanos heard(pc::Nanos wall, const DeviceReading& device) const;
  // The pacer's clock: the virtual time due by the wall clock now.
  pc::Nanos clock(pc::Nanos wall) const;

  // The lead the machine keeps: at least `least` (the live window raises it
  // where drawing is slow), plus the boost, at most max_lead.
  void set_least_lead(pc::Nanos least) { least_lead_ = least; }
  pc::Nanos lead() const;
  pc::Nanos boost() const { return boost_; }
  pc::Nanos steering() const { return offset_; }
  // After a pause: the clock starts afresh at the next step.
  void restart() { started_ = false; }

 private:
  void start(pc::Nanos t, pc::Nanos wall);

  PacerSettings settings_;
  pc::Nanos least_lead_ = 0;
  bool started_ = false;
  pc::Nanos base_wall_ = 0, base_t_ = 0;  // virtual time base_t_ is due at wall time base_wall_
  pc::Nanos offset_ = 0;                  // the steering, added to the wall clock's time
  double error_ = 0;                      // what the device plays less the clock, smoothed
  pc::Nanos last_wall_ = 0;
  pc::Nanos last_sent_ = 0;  // the device's `sent` at the last step
  pc::Nanos boost_ = 0;
  bool filled_ = false;  // the queue has reached the lead once since the start
};

// The silence a device gets so that its clock keeps running when the
// machine hands over less sound than virtual time has passed: the frames of
// silence to queue after `sent` (virtual time of the sound handed over) at
// virtual time `t`; 0 while the sound lags by less than kMaxAudioLag.
constexpr pc::Nanos kMaxAudioLag = 100'000'000;
std::uint64_t silence_frames(pc::Nanos t, pc::Nanos sent);

}  // namespace host
