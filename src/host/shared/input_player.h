// The keys a run gets that nobody types at that moment: the --keys script's
// at their moments, the keys an earlier run was typed that a seek's replay
// presses again, and the automatic Enter of a headless run when the program
// waits for a key that nothing will give. Every host plays its input
// through an InputPlayer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/shared/key_script.h"
#include "host/shared/replay.h"
#include "machine/frame.h"
#include "machine/pc.h"

namespace host {

// The --keys script, pressed at its moments.
class ScriptedKeys {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::vector<ScriptedKey> keys) : keys_(std::move(keys)) {}

  // Presses every key due by `now`, in the script's order.
  void press_due(pc::Nanos now);
  // When the next key is due; kNever once all have been pressed.
  pc::Nanos next_time() const { return done() ? pc::kNever : keys_[next_].t; }
  // Every key has been pressed: the script has nothing more to give.
  bool done() const { return next_ == keys_.size(); }
  // The time of the script's last key; -1 for an empty script.
  pc::Nanos last_time() const { return keys_.empty() ? -1 : keys_.back().t; }
  // True while a key of the script is being pressed (the machine logs the
  // key's event from inside the press).
  bool pressing() const { return pressing_; }
  // A run from power-on again: the script from its first key.
  void restart() { next_ = 0; }

 private:
  std::vector<ScriptedKey> keys_;
  std::size_t next_ = 0;
  bool pressing_ = false;
};

// Tells when a run waits for a key that nothing will give: the script is
// done, the program tests the keyboard again and again (no gap longer than
// kPollGap) and the picture has not changed for kStillFor. A single key test
// after a long wait elsewhere (a still held until a music mark) is no wait
// for a key, and neither is a drawing loop that tests the keyboard once a
// step: on the 386 the greetings scroll an empty line for seconds with a
// test every 120 ms, while a wait for a key tests at every tick.
class AutoEnter {
 public:
  static constexpr pc::Nanos kStillFor = 3'000'000'000;
  static constexpr pc::Nanos kPollGap = 60'000'000;  // four frames

  // Which frames it looks at: a headless run every one from three frames
  // before the script's last key on (so that the frames around that key are
  // compared with the frame before them), told by the machine whether each
  // is the one before again, so that only text screens are read; the scan
  // of the parts the picture of every eighth once the script is done, which
  // is enough to tell a still picture.
  enum class Watch { EveryFrame, EveryEighthFrame };

  explicit AutoEnter(Watch watch = Watch::EveryFrame) : watch_(watch) {}
  AutoEnter(AutoEnter&&) = default;
  AutoEnter& operator=(AutoEnter&&) = default;

  // Whether it looks at frame `number` at virtual time `now`.
  bool watches(std::uint64_t number, pc::Nanos now, const ScriptedKeys& script) const;
  // Whether it needs the picture of that frame, the display showing text
  // (`text`) or not: watching every frame, only a text screen's.
  bool needs_picture(std::uint64_t number, pc::Nanos now, const ScriptedKeys& script,
                     bool text) const;
  // Once a frame, at `now`, with the machine's count of keyboard tests so
  // far; `picture`: the frame's picture was read; `repeats`: the machine
  // read it as the picture it read before (pc::frame_repeats_picture);
  // `untouched`: nothing that shapes it was written since the frame before
  // (pc::frame_untouched), which tells a graphics frame when watching every
  // frame. True when the program waits for a key in vain: a key is due now,
  // and the wait starts afresh.
  bool frame(const pc::Frame& f, std::uint64_t number, bool picture, bool repeats, bool untouched,
             pc::Nanos now, std::uint64_t key_tests, const ScriptedKeys& script);
  // The same for a host that reads every picture: a frame is the one before
  // again when the machine read it as that picture.
  bool frame(const pc::Frame& f, std::uint64_t number, bool picture, bool repeats, pc::Nanos now,
             std::uint64_t key_tests, const ScriptedKeys& script) {
    return frame(f, number, picture, repeats, repeats, now, key_tests, script);
  }
  // A run from power-on again: nothing seen yet.
  void restart();

 private:
  // Whether the frame differs from the last one looked at.
  bool picture_changed(const pc::Frame& f, std::uint64_t number, bool picture, bool repeats,
                       bool untouched);
  // The keyboard was tested by `t`: whether the wait has lasted long enough.
  bool waited_in_vain(pc::Nanos t);

  Watch watch_;
  pc::Nanos changed_ = 0;  // when the picture last changed
  pc::Nanos polling_since_ = 0;
  pc::Nanos last_poll_ = -1;
  std::uint64_t key_tests_ = 0;  // the machine's count at the last frame
  bool looked_ = false;          // at a frame, watching every frame: frame looked_at_
  std::uint64_t looked_at_ = 0;
  bool read_before_ = false;         // the picture of frame looked_at_ was read
  std::unique_ptr<pc::Frame> last_;  // the last picture looked at, watching every eighth
};

// What the automatic Enter does when it is due: nothing (a run with a user,
// or --no-auto-key), press Enter at the next input poll, or end the run
// there (the scan of the parts, which stops where a headless run would press
// it); PressUnsaid presses it without the message (a run with no output that
// goes where a headless run goes).
enum class AutoEnterUse { Off, Press, PressUnsaid, EndRun };

class InputPlayer {
 public:
  InputPlayer() = default;
  InputPlayer(std::vector<ScriptedKey> script, AutoEnterUse use);

  // At the host's input poll: the script's keys due by `now`, then the keys
  // typed at this poll in the run before a seek (`replay`, when given), then
  // the automatic Enter when it is due.
  void poll(pc::Nanos now, Replay* replay);
  // When the script's next key is due, for the machine's idle steps.
  pc::Nanos next_time() const { return script_.next_time(); }
  // Whether the automatic Enter needs the picture of frame `number` (about
  // to be latched).
  bool wants_picture(std::uint64_t number) const;
  // Once a frame; `picture`: its picture was read.
  void frame(const pc::Frame& f, std::uint64_t number, bool picture);
  // True while a key of the script is being pressed.
  bool pressing_scripted() const { return script_.pressing(); }
  // A run from power-on again: the script from its first key, the watch
  // afresh.
  void restart();
  // Runs just before the automatic Enter's message (a host clears its
  // progress line there).
  void before_message(std::function<void()> f) { before_message_ = std::move(f); }

 private:
  ScriptedKeys script_;
  AutoEnterUse use_ = AutoEnterUse::Off;
  AutoEnter auto_enter_;
  bool enter_due_ = false;
  bool enter_said_ = false;  // the automatic Enter's message has been given
  std::function<void()> before_message_;
};

}  // namespace host
