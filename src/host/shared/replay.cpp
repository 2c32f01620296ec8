// Seeking by replay: the target of a run, the typed keys, the part starts.
#include "host/shared/replay.h"

#include <algorithm>
#include <string_view>

#include "machine/control.h"

namespace host {

namespace {

// Frames arrive about 14.3 ms apart; two of them before the target.
constexpr pc::Nanos kNearTarget = 2 * 14'268'000 + 2'000'000;

}  // namespace

bool Replay::near_target() const {
  return pc::now() + kNearTarget >= target_;
}

std::size_t Replay::quiet_samples(std::size_t frames) {
  const std::uint64_t first = samples_;
  samples_ += frames;
  last_quiet_ = 0;
  if (target_ <= 0) return 0;
  if (target_ == pc::kNever) return last_quiet_ = frames;  // up to a part not yet reached
  // The first sample at or after the target: ceil(target x rate / 1e9).
  const std::uint64_t from =
      (static_cast<std::uint64_t>(target_) * pc::kAudioRate + 999'999'999) / 1'000'000'000;
  if (from <= first) return 0;
  last_quiet_ = static_cast<std::size_t>(std::min<std::uint64_t>(from - first, frames));
  return last_quiet_;
}

bool Replay::request(pc::Nanos t) {
  if (pc::stop_requested() && !pending_) return false;
  asked_ = std::max<pc::Nanos>(t, 0);
  pending_ = true;
  pc::request_stop(kExitSeek);
  return true;
}

void Replay::skip_to(pc::Nanos t) {
  to_next_part_ = false;
  if (t > pc::now()) target_ = t;
}

void Replay::skip_to_next_part() {
  to_next_part_ = true;
  target_ = pc::kNever;
}

void Replay::restart() {
  to_next_part_ = false;
  target_ = asked_;
  pending_ = false;
  samples_ = 0;
  polls_ = 0;
  next_typed_ = 0;
  next_byte_ = 0;
  end_ = 0;
  graphics_ = false;
}

void Replay::poll() {
  ++polls_;
  while (next_typed_ < typed_.size() && typed_[next_typed_].poll <= polls_) {
    const BiosKey& k = typed_[next_typed_++].key;
    pc::key_press(k.ascii, k.scan);
  }
}

void Replay::note_console_byte(unsigned char c) {
  bytes_.resize(next_byte_);
  bytes_.emplace_back(polls_, c);
  next_byte_ = bytes_.size();
}

int Replay::replayed_console_byte() {
  if (next_byte_ >= bytes_.size() || bytes_[next_byte_].first > polls_) return -1;
  return bytes_[next_byte_++].second;
}

void Replay::type(BiosKey key) {
  typed_.resize(next_typed_);
  bytes_.resize(next_byte_);
  std::erase_if(parts_, [](const PartStart& p) { return p.t > pc::now(); });
  typed_.push_back({polls_, pc::now(), key});
  next_typed_ = typed_.size();
  pc::key_press(key.ascii, key.scan);
}

void Replay::event(const pc::Event& e) {
  end_ = std::max(end_, e.t);
  if (std::string_view(e.name) == "mode") {
    // The text screen after the pictures is the program's end: a seek that
    // has not arrived by then (its target past the end, or the next part of
    // the last) arrives there, so the end screen shows and the exit is told
    // rather than passed over in silence.
    const pc::EventField* mode = e.field("mode");
    if (!mode || mode->is_text()) return;
    if (mode->number != 3) {
      graphics_ = true;
    } else if (graphics_ && quiet()) {
      to_next_part_ = false;
      target_ = e.t;
    }
    return;
  }
  if (std::string_view(e.name) != "part_begin") return;
  const pc::EventField* name = e.field("name");
  PartStart p{e.t, name && name->is_text() ? name->text : ""};
  if (to_next_part_) {  // output starts with the part
    to_next_part_ = false;
    target_ = e.t;
  }
  auto at = std::lower_bound(parts_.begin(), parts_.end(), p,
                             [](const PartStart& a, const PartStart& b) { return a.t < b.t; });
  if (at != parts_.end() && at->t == p.t && at->name == p.name) return;
  parts_.insert(at, p);
}

void Replay::note_parts(const std::vector<PartStart>& parts) {
  for (const PartStart& p : parts) {
    const pc::EventField name("name", p.name.c_str());
    event(pc::Event{p.t, 0, "part_begin", {&name, 1}});
  }
}

}  // namespace host
