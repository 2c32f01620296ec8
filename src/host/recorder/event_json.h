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

}  // namespace host
