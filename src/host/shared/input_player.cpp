// The scripted keys, the automatic Enter and the player that holds them.
#include "host/shared/input_player.h"

#include <cstdio>

#include "machine/control.h"

namespace host {

void ScriptedKeys::press_due(pc::Nanos now) {
  while (next_ < keys_.size() && keys_[next_].t <= now) {
    const BiosKey& k = keys_[next_++].key;
    pressing_ = true;
    pc::key_press(k.ascii, k.scan);
    pressing_ = false;
  }
}

bool AutoEnter::watches(std::uint64_t number, pc::Nanos now, const ScriptedKeys& script) const {
  if (watch_ == Watch::EveryEighthFrame) return number % 8 == 0 && script.done();
  constexpr pc::Nanos kAhead = 43'000'000;  // three frames at 70 Hz
  return script.last_time() <= now + kAhead;
}

bool AutoEnter::needs_picture(std::uint64_t number, pc::Nanos now, const ScriptedKeys& script,
                              bool text) const {
  return watches(number, now, script) && (watch_ == Watch::EveryEighthFrame || text);
}

bool AutoEnter::picture_changed(const pc::Frame& f, std::uint64_t number, bool picture,
                                bool repeats, bool untouched) {
  if (watch_ == Watch::EveryFrame) {
    // Looking at every frame: a graphics frame is the one before again when
    // nothing that shapes it was written, which the machine tells with no
    // picture read. A text screen, which its cursor and blinking change by
    // themselves, is read, and the machine tells whether it is the picture
    // read before it, the frame before's when that one was read too. A
    // frame after a gap (a host that skipped some) counts as new.
    const bool same = f.mode == 0x03 ? picture && read_before_ && repeats : untouched;
    const bool changed = !looked_ || number != looked_at_ + 1 || !same;
    looked_ = true;
    looked_at_ = number;
    read_before_ = picture;
    return changed;
  }
  if (!picture) return false;
  if (last_ && f == *last_) return false;
  if (!last_) last_ = std::make_unique<pc::Frame>();
  *last_ = f;
  return true;
}

bool AutoEnter::waited_in_vain(pc::Nanos t) {
  if (last_poll_ < 0 || t - last_poll_ > kPollGap) polling_since_ = t;
  last_poll_ = t;
  if (t - std::max(polling_since_, changed_) < kStillFor) return false;
  polling_since_ = t;
  return true;
}

bool AutoEnter::frame(const pc::Frame& f, std::uint64_t number, bool picture, bool repeats,
                      bool untouched, pc::Nanos now, std::uint64_t key_tests,
                      const ScriptedKeys& script) {
  if (watches(number, now, script) && picture_changed(f, number, picture, repeats, untouched))
    changed_ = now;
  const bool tested = key_tests != key_tests_;
  key_tests_ = key_tests;
  // Only once the script has nothing more to give.
  return tested && script.done() && waited_in_vain(now);
}

void AutoEnter::restart() {
  changed_ = 0;
  polling_since_ = 0;
  last_poll_ = -1;
  key_tests_ = 0;
  looked_ = false;
  read_before_ = false;
  last_.reset();
}

InputPlayer::InputPlayer(std::vector<ScriptedKey> script, AutoEnterUse use)
    : script_(std::move(script)),
      use_(use),
      auto_enter_(use == AutoEnterUse::EndRun ? AutoEnter::Watch::EveryEighthFrame
                                              : AutoEnter::Watch::EveryFrame) {}

void InputPlayer::poll(pc::Nanos now, Replay* replay) {
  script_.press_due(now);
  if (replay) replay->poll();
  if (!enter_due_) return;
  enter_due_ = false;
  // Said once: a run started again presses it again at the same moment.
  if (use_ == AutoEnterUse::Press && !enter_said_) {
    enter_said_ = true;
    if (before_message_) before_message_();
    std::fputs(
        "cobaltrune: the demo waits for a key and the picture has been still for 3 s: "
        "pressing Enter (--no-auto-key turns this off)\n",
        stderr);
  }
  pc::key_press('\r', 0x1C, true);
}

bool InputPlayer::wants_picture(std::uint64_t number) const {
  return use_ != AutoEnterUse::Off &&
         auto_enter_.needs_picture(number, pc::now(), script_, pc::display_in_text_mode());
}

void InputPlayer::frame(const pc::Frame& f, std::uint64_t number, bool picture) {
  if (use_ == AutoEnterUse::Off) return;
  if (!auto_enter_.frame(f, number, picture, pc::frame_repeats_picture(), pc::frame_untouched(),
                         pc::now(), pc::key_tests(), script_))
    return;
  if (use_ == AutoEnterUse::EndRun)
    pc::request_stop(0);
  else
    enter_due_ = true;
}

void InputPlayer::restart() {
  script_.restart();
  auto_enter_.restart();
  enter_due_ = false;
}

}  // namespace host
