// The event log: one JSON object per event, with the virtual time in seconds
// and the frames displayed so far, handed to the host.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "machine/internal.h"

namespace pc {

namespace {
void append_string(std::string& out, const char* s) {
  out += '"';
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}
}  // namespace

void log_event(const char* event, std::initializer_list<EventField> fields) {
  char head[96];
  Nanos t = now();
  std::snprintf(head, sizeof head,
                "{\"t\":%" PRId64 ".%06" PRId64 ",\"frame\":%" PRIu64 ",\"event\":", t / 1000000000,
                (t % 1000000000) / 1000, frame_count());
  std::string json = head;
  append_string(json, event);
  for (const EventField& f : fields) {
    json += ',';
    append_string(json, f.key);
    json += ':';
    if (f.text)
      append_string(json, f.text);
    else
      json += std::to_string(f.number);
  }
  json += '}';
  host().event(json);
}

}  // namespace pc
