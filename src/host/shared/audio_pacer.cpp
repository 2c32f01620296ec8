// The live run's pace: the wall clock, steered by the device's queue.
#include "host/shared/audio_pacer.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// The device's readings are smoothed over about this many steps: it takes
// its sound a buffer at a time, so one reading is off by up to a buffer.
constexpr double kSmoothing = 16;
// A step after a long gap (a stall) steers no more than one this long.
constexpr pc::Nanos kMaxStep = 100'000'000;

}  // namespace

void AudioPacer::start(pc::Nanos t, pc::Nanos wall) {
  started_ = true;
  base_wall_ = wall;
  base_t_ = t;
  offset_ = 0;
  error_ = 0;
  last_wall_ = wall;
}

pc::Nanos AudioPacer::clock(pc::Nanos wall) const {
  return base_t_ + (wall - base_wall_) + offset_;
}

pc::Nanos AudioPacer::lead() const {
  return std::min(std::max(least_lead_, settings_.lead) + boost_, settings_.max_lead);
}

void AudioPacer::step(pc::Nanos t, pc::Nanos wall, const DeviceReading& device) {
  bool fresh = !started_ || clock(wall) - t > settings_.max_behind;
  if (fresh) start(t, wall);
  pc::Nanos dt = std::clamp<pc::Nanos>(wall - last_wall_, 0, kMaxStep);
  last_wall_ = wall;
  if (!device.clock) return;

  // A queue found (nearly) empty before this step's sound came means the
  // device ran dry, or was about to: the machine was late, from a busy
  // computer or a sleep that overslept. The lead grows at once and gives the
  // time back slowly. (The queue starts empty: that is no sign.)
  pc::Nanos before = device.queued - (fresh ? 0 : device.sent - last_sent_);
  last_sent_ = device.sent;
  if (device.queued >= lead()) filled_ = true;
  bool dry = device.starved || (settings_.dry_queue > 0 && filled_ && before < settings_.dry_queue);
  if (dry)
    boost_ = std::min(boost_ + settings_.boost_step, settings_.max_lead);
  else
    boost_ -= boost_ / settings_.boost_fall;
  if (!filled_) return;

  // The device's clock against ours: what it has taken of the queue, less
  // what our clock says is due. The machine stops `lead` ahead of our clock,
  // so a clock that follows the device keeps the queue at the lead.
  double error = static_cast<double>(device.sent - device.queued - clock(wall));
  error_ += (error - error_) / kSmoothing;
  double most = kSteerRate * static_cast<double>(dt);
  double move = std::clamp(error_, -most, most);
  double bound =
      static_cast<double>(kSteerLimit) + kSteerDrift * static_cast<double>(wall - base_wall_);
  double offset = std::clamp(static_cast<double>(offset_) + move, -bound, bound);
  auto moved = static_cast<pc::Nanos>(std::llround(offset)) - offset_;
  offset_ += moved;
  error_ -= static_cast<double>(moved);
}

pc::Nanos AudioPacer::wait(pc::Nanos t, pc::Nanos wall) const {
  return t - (clock(wall) + lead());
}

pc::Nanos AudioPacer::heard(pc::Nanos wall, const DeviceReading& device) const {
  return device.clock ? device.heard : clock(wall);
}

std::uint64_t silence_frames(pc::Nanos t, pc::Nanos sent) {
  if (t - sent <= kMaxAudioLag) return 0;
  return static_cast<std::uint64_t>((t - sent) * pc::kAudioRate / 1'000'000'000);
}

}  // namespace host
