#include "host/recorder/event_json.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace host {

namespace {

// Seconds with six decimals, as every time of the log.
std::string seconds6(pc::Nanos t) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, t / 1'000'000'000,
                (t % 1'000'000'000) / 1000);
  return text;
}

}  // namespace

std::string seek_json(pc::Nanos t, std::uint64_t frame, pc::Nanos from, pc::Nanos to) {
  return "{\"t\":" + seconds6(t) + ",\"frame\":" + std::to_string(frame) +
         ",\"event\":\"seek\",\"from\":" + seconds6(from) + ",\"to\":" + seconds6(to) + "}";
}

std::string event_json(const pc::Event& e) {
  nlohmann::ordered_json object;
  object["frame"] = e.frame;
  object["event"] = e.name;
  for (const pc::EventField& f : e.fields) {
    if (f.is_text())
      object[f.key] = f.text;
    else
      object[f.key] = f.number;
  }
  // The time always has six decimals (1.500000, not 1.5), which a JSON
  // library's shortest form of a double would not keep: it goes in as a
  // number token of its own, first in the object.
  char t[40];
  std::snprintf(t, sizeof t, "{\"t\":%" PRId64 ".%06" PRId64 ",", e.t / 1'000'000'000,
                (e.t % 1'000'000'000) / 1000);
  // Bytes that are not UTF-8 become U+FFFD instead of throwing.
  const std::string rest = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return t + rest.substr(1);
}

}  // namespace host
