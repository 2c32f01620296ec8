#include "host/progress.h"

#include <cstdio>

namespace host {

namespace {
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
}

std::optional<std::string> json_string_field(std::string_view json, std::string_view key) {
  std::string quoted;
  quoted.append(1, '"').append(key).append(1, '"');
  std::size_t pos = json.find(quoted);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += quoted.size();
  while (pos < json.size() && (json[pos] == ' ' || json[pos] == ':')) ++pos;
  if (pos >= json.size() || json[pos] != '"') return std::nullopt;
  std::size_t end = json.find('"', pos + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(json.substr(pos + 1, end - pos - 1));
}

void Progress::start(bool live_line) {
  live_ = live_line;
  started_ = std::chrono::steady_clock::now();
  next_draw_ = started_;
}

void Progress::event(std::string_view json) {
  std::optional<std::string> name = json_string_field(json, "event");
  if (!name) return;
  if (*name == "part_begin") part_ = json_string_field(json, "name").value_or("?");
  if (*name == "part_end") part_.clear();
}

void Progress::frame(pc::Nanos t, std::uint64_t frames) {
  if (!live_) return;
  auto now = std::chrono::steady_clock::now();
  if (now < next_draw_) return;
  next_draw_ = now + kDrawInterval;
  draw(t, frames);
}

void Progress::draw(pc::Nanos t, std::uint64_t frames) {
  std::fprintf(stderr, "\r\x1b[K%8.2f s  %7llu frames%s%s", static_cast<double>(t) / 1e9,
               static_cast<unsigned long long>(frames), part_.empty() ? "" : "  ", part_.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  next_draw_ = std::chrono::steady_clock::now() + kDrawInterval;
}

std::string Progress::summary(int exit_code, pc::Nanos t, std::uint64_t frames) const {
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  double virt = static_cast<double>(t) / 1e9;
  char line[160];
  std::snprintf(line, sizeof line,
                "cobaltrune: exit %d after %.3f s, %llu frames (%.1f s, %.0fx real time)\n",
                exit_code, virt, static_cast<unsigned long long>(frames), wall,
                wall > 0 ? virt / wall : 0.0);
  return line;
}

}  // namespace host
