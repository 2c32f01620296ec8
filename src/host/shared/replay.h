// Seeking by replay. The machine is deterministic, so the run at virtual time
// T is the run from power-on with the same inputs up to T: a seek powers on
// again and runs as fast as it can with no output (no picture read, no sound
// queued, no file written) until T, then goes on as usual. The hosts keep one
// Replay each: it knows the target of the run in hand, the keys typed during
// the run (so that a replay presses them again at the same moment), and the
// times at which the parts began.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/shared/exit_codes.h"
#include "host/shared/key_script.h"
#include "machine/frame.h"
#include "machine/host.h"

namespace host {

// A key typed by the user, at the host's nth input poll since power-on (the
// polls are the same in every replay, unlike the moments the wall clock gave
// them) and the virtual time of that poll.
struct TypedKey {
  std::uint64_t poll = 0;
  pc::Nanos t = 0;
  BiosKey key;
};

// A part's start in the run's timeline.
struct PartStart {
  pc::Nanos t = 0;
  std::string name;
};

class Replay {
 public:
  // The run in hand makes no output before this virtual time.
  pc::Nanos target() const { return target_; }
  void set_target(pc::Nanos t) { target_ = t; }
  // Before the target: nothing is shown, heard or written.
  bool quiet() const { return pc::now() < target_; }
  // Whether the picture of the frame latched now is needed to tell the first
  // frame at the target from the one before it (an unchanged frame is not
  // recorded twice): the last two frames before the target are read.
  bool near_target() const;
  // Of a block of `frames` sample frames just received, how many at its start
  // come before the target (all, while the run is far from it). Sample i of
  // the run plays at i / 44.1 kHz from power-on.
  std::size_t quiet_samples(std::size_t frames);
  // What quiet_samples said of the last block.
  std::size_t last_quiet() const { return last_quiet_; }

  // A host asks to seek to `t`: the run in hand stops (through the machine's
  // one exit path) and the launcher starts it again. False when the run is
  // ending anyway (a stop was asked for already).
  bool request(pc::Nanos t);
  // A seek forward needs no new run: the run in hand goes on quiet from now
  // to `t` (a time not after now changes nothing).
  void skip_to(pc::Nanos t);
  // The run in hand goes on quiet up to the next part's start, wherever it
  // comes.
  void skip_to_next_part();
  // A seek has been asked for and the run is stopping for it: the host
  // neither finishes its files nor counts the run's end as the end.
  bool pending() const { return pending_; }
  // The launcher starts the run again, before power_on: the target becomes
  // the one asked for and the typed keys replay from the first.
  void restart();

  // At each input poll of the host (after the scripted keys): presses the
  // typed keys that were pressed at this poll in the run before.
  void poll();
  // The user typed a key now: it is pressed, and it is kept for replays. Keys
  // kept from a later moment of an earlier run are dropped, as the run goes
  // another way from here.
  void type(BiosKey key);
  const std::vector<TypedKey>& typed() const { return typed_; }
  // A byte the console read from the terminal: kept, so that a replay gives
  // it again at the same input poll.
  void note_console_byte(unsigned char c);
  // In a replay: the terminal's byte of the run before at this poll, or -1.
  int replayed_console_byte();
  // Bytes of the run before are still to come: the terminal is not read.
  bool replaying_console() const { return next_byte_ < bytes_.size(); }
  // Whether a typed key is still to come at a later poll of the run in hand.
  bool replaying_keys() const { return next_typed_ < typed_.size(); }

  // The events of the run: part starts are noted (an event is seen once per
  // run, so a replay notes each start again at the same time), and a seek
  // still quiet when the program sets the text mode of its end arrives there.
  void event(const pc::Event& e);
  const std::vector<PartStart>& part_starts() const { return parts_; }
  // Part starts known beforehand (from scan_part_starts).
  void note_parts(const std::vector<PartStart>& parts);
  // Virtual time of the last event seen, at the latest the program's exit.
  pc::Nanos end() const { return end_; }

 private:
  pc::Nanos target_ = 0;
  pc::Nanos asked_ = 0;
  bool pending_ = false;
  std::uint64_t samples_ = 0;  // sample frames received since power-on
  std::size_t last_quiet_ = 0;
  std::uint64_t polls_ = 0;
  std::vector<TypedKey> typed_;
  std::size_t next_typed_ = 0;
  std::vector<std::pair<std::uint64_t, unsigned char>> bytes_;  // poll, byte
  std::size_t next_byte_ = 0;
  std::vector<PartStart> parts_;
  pc::Nanos end_ = 0;
  bool to_next_part_ = false;
  bool graphics_ = false;  // a graphics mode has been set in the run in hand
};

}  // namespace host
