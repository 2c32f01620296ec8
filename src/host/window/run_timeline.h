// What the window knows ahead of the live run: where its parts begin and
// where it ends, as a run of its own program with --timeline tells them
// (timeline_scan.h). That run answers the menus at once; a live run whose
// menus were typed is later by as long as the typing took, learnt when its
// first part begins, and the keys it is given are scanned that much
// earlier. Plain C++: no SDL, no processes, so that it is tested on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/shared/key_script.h"
#include "host/shared/replay.h"
#include "machine/pc.h"

namespace host {

class RunTimeline {
 public:
  // Whether the options answer the menus (then the scan's times are the
  // live run's as they are); asked before anything else.
  explicit RunTimeline(bool menus_answered = true) : typed_menus_(!menus_answered) {}

  // The live run's first part began at `t`. The first call counts: a replay
  // after a seek begins it at the same moment.
  void live_first_part(pc::Nanos t);
  // The live run starts again from power-on, to go on from `target`. Before
  // its first part the menus are asked again and may be answered at another
  // moment: the time they took is forgotten until the part begins anew.
  void live_run_restarted(pc::Nanos target);

  // A line of --timeline's output. False when it is none of its lines.
  bool take_line(std::string_view line);
  // A new scan starts because the run may go another way from the live
  // run's time `from` on: what the scan before told from there is forgotten,
  // but for its end, which stands as an estimate until the new one's comes.
  void forget_from(pc::Nanos from);

  // Whether the scan's times can be read as the live run's yet.
  bool shift_known() const { return !typed_menus_ || (live_first_ >= 0 && scan_first_ >= 0); }
  // How much later the live run is than the scan (0 until known).
  pc::Nanos shift() const { return typed_menus_ && shift_known() ? live_first_ - scan_first_ : 0; }
  // The run's end (its exit) in the live run's time; 0 while not known.
  pc::Nanos end() const {
    const pc::Nanos end = end_ > 0 ? end_ : estimate_;
    return end > 0 && shift_known() ? end + shift() : 0;
  }
  // The end is the scan's before the last, which a key may have changed.
  bool end_estimated() const { return end_ <= 0 && estimate_ > 0; }
  // The parts' starts the live run has seen (`live`) with those the scan
  // told of, in the live run's time and in order; a scanned start the live
  // run has seen too (the same part within half a second) is given once, as
  // the live run saw it.
  std::vector<PartStart> parts(const std::vector<PartStart>& live) const;
  // How far into the live run the scan has told of: its last part start, or
  // its end; -1 while nothing is known.
  pc::Nanos known_to() const;

  // The --keys list a scan is to press: the live run's scripted keys and
  // those typed in it, moved to the scan's time. With typed menus the keys
  // before the live run's first part are left out (they went into the
  // menus). `complete` (when given) is false when a typed key has no name
  // --keys reads, so that the scan cannot be told of it.
  std::string scan_keys(const std::vector<ScriptedKey>& scripted,
                        const std::vector<TypedKey>& typed, bool* complete = nullptr) const;

 private:
  bool typed_menus_;
  pc::Nanos live_first_ = -1;       // when the live run's first part began
  pc::Nanos scan_first_ = -1;       // when the scan's first part began
  std::vector<PartStart> scanned_;  // in the scan's time
  pc::Nanos end_ = 0;               // in the scan's time
  pc::Nanos estimate_ = 0;          // the end the scan before told
};

// The name --keys knows a key by ("a", "A", "enter", "f3"), or "" for one it
// has no name for (a letter typed with Ctrl).
std::string key_script_name(const BiosKey& key);

}  // namespace host
