#include "host/recorder/progress.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "host/shared/program.h"

namespace host {

namespace {
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr std::uintmax_t kLogReadMax = 1 << 20;  // event logs of runs are a few KB
}  // namespace

namespace {

// The event log's lines as this program writes them: a JSON object with a
// text "event"; "name" a text and "code" a whole number where they are
// given; "t" a number. Anything else makes the log one of someone else's.
bool plausible_event(const nlohmann::json& e) {
  auto is = [&e](const char* key, bool (nlohmann::json::*type)() const noexcept) {
    auto it = e.find(key);
    return it == e.end() || ((*it).*type)();
  };
  return e.is_object() && e.contains("event") && e["event"].is_string() &&
         is("name", &nlohmann::json::is_string) && is("code", &nlohmann::json::is_number_integer) &&
         is("t", &nlohmann::json::is_number);
}

}  // namespace

std::optional<PreviousRun> read_previous_run(const std::string& events_path, std::string* warning) {
  // Only a file of a plausible size: a device (/dev/full, a pipe) never ends.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(events_path, ec) ||
      std::filesystem::file_size(events_path, ec) > kLogReadMax || ec)
    return std::nullopt;
  std::ifstream in(events_path, std::ios::binary);
  PreviousRun run;
  nlohmann::json last;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
    if (!plausible_event(e)) {
      if (warning)
        *warning = "line " + std::to_string(number) + " of '" + events_path +
                   "' is not an event this program writes: the earlier run's log is not used";
      return std::nullopt;
    }
    if (run.first_part.empty() && e["event"] == "part_begin" && e.contains("name"))
      run.first_part = e["name"].get<std::string>();
    last = std::move(e);
  }
  if (!last.is_object() || last["event"] != "exit" || !last.contains("code") || last["code"] != 0 ||
      run.first_part.empty() || !last.contains("t"))
    return std::nullopt;
  double t = last["t"].get<double>();
  if (!(t > 0 && t < 1e6)) return std::nullopt;  // up to 11 days, and no overflow below
  run.length = static_cast<pc::Nanos>(std::llround(t * 1e9));
  return run;
}

std::string share_and_time_left(double done, double total, double seconds_so_far, double from) {
  if (total <= 0 || done <= from || seconds_so_far < 0.2) return {};
  double share = std::min(done / total, 1.0);
  double left = seconds_so_far * (total - std::min(done, total)) / (done - from);
  char text[64];
  int percent = static_cast<int>(share * 100);
  if (left >= 60)
    std::snprintf(text, sizeof text, "%d%%, about %d min %02d s left", percent,
                  static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  else
    std::snprintf(text, sizeof text, "%d%%, about %d s left", percent,
                  static_cast<int>(left + 0.5));
  return text;
}

void Progress::start(bool live_line) {
  live_ = live_line;
  started_ = Clock::now();
  next_draw_ = started_;
}

pc::Nanos Progress::expected_end() const {
  pc::Nanos end = expected_end_;
  if (previous_ && (end == 0 || previous_->length < end)) end = previous_->length;
  return end;
}

void Progress::event(const pc::Event& e) {
  const std::string_view name = e.name;
  if (name == "part_begin") {
    const pc::EventField* part = e.field("name");
    part_ = part && part->is_text() ? part->text : "?";
    // A run that starts elsewhere than the earlier one says nothing of its length.
    if (!first_part_seen_ && previous_ && previous_->first_part != part_) previous_.reset();
    first_part_seen_ = true;
  }
  if (name == "part_end") part_.clear();
}

void Progress::frame(pc::Nanos t, std::uint64_t frames) {
  if (!live_) {
    if (t < next_plain_ || encoding_) return;
    next_plain_ = (t / kPlainInterval + 1) * kPlainInterval;
    std::fputs(plain_line(t).c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  auto now = Clock::now();
  if (now < next_draw_) return;
  next_draw_ = now + kDrawInterval;
  draw(t, frames);
}

std::string Progress::status(pc::Nanos t, std::uint64_t frames) const {
  const pc::Nanos end = expected_end();
  char text[64];
  if (end > 0)
    std::snprintf(text, sizeof text, "%8.2f s of %.0f s  %7llu frames",
                  static_cast<double>(t) / 1e9, static_cast<double>(end) / 1e9,
                  static_cast<unsigned long long>(frames));
  else
    std::snprintf(text, sizeof text, "%8.2f s  %7llu frames", static_cast<double>(t) / 1e9,
                  static_cast<unsigned long long>(frames));
  std::string line = text;
  if (!part_.empty()) line.append("  ").append(part_title(part_));
  if (end > 0 && t <= end) {
    std::string left =
        share_and_time_left(static_cast<double>(t), static_cast<double>(end),
                            std::chrono::duration<double>(Clock::now() - started_).count());
    if (!left.empty()) line.append("  ").append(left);
  }
  return line;
}

std::string Progress::plain_line(pc::Nanos t) const {
  // Whole virtual seconds only, so that logs of the same run read the same.
  std::string line = "cobaltrune: " + std::to_string(t / 1'000'000'000) + " s";
  if (!part_.empty()) line.append(", ").append(part_title(part_));
  if (pc::Nanos end = expected_end(); end > 0 && t <= end)
    line.append(", ").append(std::to_string(t * 100 / end)).append(" %");
  return line + "\n";
}

void Progress::draw(pc::Nanos t, std::uint64_t frames) {
  std::fprintf(stderr, "\r\x1b[K%s", status(t, frames).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::encoding(std::uint64_t done, std::uint64_t total) {
  auto now = Clock::now();
  if (!encoding_) {
    encoding_ = true;
    encoding_started_ = now;
    encoding_first_ = done;
    if (!live_) std::fputs("cobaltrune: finishing the video...\n", stderr);
  }
  if (!live_ || now < next_draw_) return;
  next_draw_ = now + kDrawInterval;
  // The rate since the demo finished: what is left is the encoders' work.
  std::string left =
      share_and_time_left(static_cast<double>(done), static_cast<double>(total),
                          std::chrono::duration<double>(now - encoding_started_).count(),
                          static_cast<double>(encoding_first_));
  std::fprintf(stderr, "\r\x1b[Kencoding the video: %llu of %llu frames%s%s",
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
               left.empty() ? "" : ", ", left.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  next_draw_ = Clock::now() + kDrawInterval;
}

std::string Progress::summary(int exit_code, pc::Nanos t, std::uint64_t frames) const {
  double wall = std::chrono::duration<double>(Clock::now() - started_).count();
  double virt = static_cast<double>(t) / 1e9;
  char line[160];
  std::snprintf(line, sizeof line,
                "cobaltrune: exit %d after %.3f s, %llu frames (%.1f s, %.0fx real time)\n",
                exit_code, virt, static_cast<unsigned long long>(frames), wall,
                wall > 0 ? virt / wall : 0.0);
  return line;
}

}  // namespace host
