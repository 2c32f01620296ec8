#include "host/window/run_timeline.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

namespace host {

namespace {

// A part seen by the live run and told by the scan are the same start
// when they are this close (the shift of typed menus is good to a frame).
constexpr pc::Nanos kSameStart = 500'000'000;

// The "t" of a line, to the nanosecond (a double would round it).
std::optional<pc::Nanos> line_time(std::string_view line) {
  constexpr std::string_view kKey = "\"t\":";
  const std::size_t at = line.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kKey.size());
  rest = rest.substr(0, rest.find_first_of(",}"));
  return parse_seconds(rest);
}

}  // namespace

void RunTimeline::live_first_part(pc::Nanos t) {
  if (live_first_ < 0) live_first_ = t;
}

void RunTimeline::live_run_restarted(pc::Nanos target) {
  if (target <= live_first_) live_first_ = -1;
}

bool RunTimeline::take_line(std::string_view line) {
  const std::optional<pc::Nanos> t = line_time(line);
  if (!t) return false;
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("event") || !j["event"].is_string()) return false;
  const std::string event = j["event"];
  if (event == "exit") {
    end_ = *t;
    estimate_ = 0;
    return true;
  }
  if (event != "part_begin" || !j.contains("name") || !j["name"].is_string()) return false;
  PartStart p{*t, j["name"]};
  if (scan_first_ < 0 || p.t < scan_first_) scan_first_ = p.t;
  auto at = std::lower_bound(scanned_.begin(), scanned_.end(), p.t,
                             [](const PartStart& a, pc::Nanos b) { return a.t < b; });
  if (at == scanned_.end() || at->t != p.t || at->name != p.name) scanned_.insert(at, p);
  return true;
}

void RunTimeline::forget_from(pc::Nanos from) {
  const pc::Nanos scan_from = from - shift();
  std::erase_if(scanned_, [&](const PartStart& p) { return p.t >= scan_from; });
  if (end_ > 0) estimate_ = end_;
  end_ = 0;
}

std::vector<PartStart> RunTimeline::parts(const std::vector<PartStart>& live) const {
  std::vector<PartStart> all = live;
  if (!shift_known()) return all;
  for (const PartStart& s : scanned_) {
    const pc::Nanos t = s.t + shift();
    const bool seen = std::any_of(live.begin(), live.end(), [&](const PartStart& p) {
      return p.name == s.name && std::abs(p.t - t) < kSameStart;
    });
    if (!seen) all.push_back({t, s.name});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const PartStart& a, const PartStart& b) { return a.t < b.t; });
  return all;
}

pc::Nanos RunTimeline::known_to() const {
  if (!shift_known()) return -1;
  if (end_ > 0) return end_ + shift();
  return scanned_.empty() ? -1 : scanned_.back().t + shift();
}

std::string RunTimeline::scan_keys(const std::vector<ScriptedKey>& scripted,
                                   const std::vector<TypedKey>& typed, bool* complete) const {
  std::vector<ScriptedKey> keys = scripted;
  for (const TypedKey& k : typed) keys.push_back({k.t, k.key});
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.t < b.t; });
  if (complete) *complete = true;
  std::string script;
  for (const ScriptedKey& k : keys) {
    if (typed_menus_ && (live_first_ < 0 || k.t < live_first_)) continue;
    const std::string name = key_script_name(k.key);
    if (name.empty()) {
      if (complete) *complete = false;
      continue;
    }
    const pc::Nanos t = std::max<pc::Nanos>(k.t - shift(), 0);
    char at[40];
    std::snprintf(at, sizeof at, "%" PRId64 ".%09" PRId64 ":", t / 1'000'000'000,
                  t % 1'000'000'000);
    if (!script.empty()) script += ',';
    script += at + name;
  }
  return script;
}

std::string key_script_name(const BiosKey& key) {
  auto same = [&](std::string_view name) {
    const std::optional<BiosKey> k = key_by_name(name);
    return k && k->ascii == key.ascii && k->scan == key.scan;
  };
  if (key.ascii > ' ' && key.ascii < 0x7F) {
    const std::string one(1, static_cast<char>(key.ascii));
    if (same(one)) return one;
  }
  static constexpr std::string_view kNames[] = {
      "space", "enter", "esc", "tab", "backspace", "up", "down", "left", "right", "f1",
      "f2",    "f3",    "f4",  "f5",  "f6",        "f7", "f8",   "f9",   "f10"};
  for (std::string_view name : kNames)
    if (same(name)) return std::string(name);
  return "";
}

}  // namespace host
