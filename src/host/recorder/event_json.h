// The event log's line format: one JSON object per event, with the virtual
// time "t" in seconds to the microsecond, then "frame", "event" and the
// event's own fields in order, e.g.
//   {"t":4.132039,"frame":289,"event":"sync","order":0,"row":32}
#pragma once

#include <string>

#include "machine/pc.h"

namespace host {

// The event as one line of JSON, without the line break.
std::string event_json(const pc::Event& e);
// A seek of the window, asked for at `t` with `frame` frames displayed: from
// the frame on screen at `from` to `to`, both in seconds to the microsecond.
//   {"t":84.900000,"frame":5950,"event":"seek","from":84.512345,"to":79.512345}
std::string seek_json(pc::Nanos t, std::uint64_t frame, pc::Nanos from, pc::Nanos to);

}  // namespace host
