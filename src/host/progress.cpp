#include "host/progress.h"

#include <cstdio>

namespace host {

namespace {
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
}

void Progress::start(bool live_line) {
  live_ = live_line;
  started_ = std::chrono::steady_clock::now();
  next_draw_ = started_;
}

void Progress::event(const pc::Event& e) {
  const std::string_view name = e.name;
  if (name == "part_begin") {
    const pc::EventField* part = e.field("name");
    part_ = part && part->is_text() ? part->text : "?";
  }
  if (name == "part_end") part_.clear();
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
