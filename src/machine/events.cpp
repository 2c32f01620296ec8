// The event log: each event goes to the host as it happens, stamped with the
// virtual time and the frames displayed so far; the host writes it down.
#include "machine/internal.h"

namespace pc {

void log_event(const char* event, std::initializer_list<EventField> fields) {
  host().event(Event{now(), frame_count(), event, {fields.begin(), fields.size()}});
}

}  // namespace pc
