// Events as the tests look at them: the log's line form, written plainly
// (the tests' names and texts need no escapes), so that a test can look for
// pieces such as "\"event\":\"sync\",\"order\":6".
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>

#include "machine/pc.h"

inline std::string event_text(const pc::Event& e) {
  char head[96];
  std::snprintf(head, sizeof head, "{\"t\":%" PRId64 ".%06" PRId64 ",\"frame\":%" PRIu64 ",",
                e.t / 1'000'000'000, (e.t % 1'000'000'000) / 1000, e.frame);
  std::string s = head;
  s.append("\"event\":\"").append(e.name).append("\"");
  for (const pc::EventField& f : e.fields) {
    s.append(",\"").append(f.key).append("\":");
    if (f.is_text())
      s.append("\"").append(f.text).append("\"");
    else
      s.append(std::to_string(f.number));
  }
  return s + "}";
}
