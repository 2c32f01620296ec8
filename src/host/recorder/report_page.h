// The run report page's pieces shared by its files: the timeline's drawing
// sizes, the time axis, the page's builder and the text helpers they use.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/recorder/report.h"
#include "host/shared/key_script.h"
#include "host/shared/program.h"

namespace host::report_page {

// The timeline's drawing: a gutter for the rows' names, then the time axis.
inline constexpr int kGutter = 110;
inline constexpr int kAxis = kReportAxisWidth;
inline constexpr int kRight = 52;
inline constexpr float kLoudnessTop = 0, kLoudnessBottom = -60;

std::string esc(std::string_view s);
std::string fmt(const char* format, double v);
double seconds_of(pc::Nanos t);
std::string secs(pc::Nanos t);
std::string clock_label(double s);
std::string link(const std::string& path, const std::string& folder);
const char* source_name(KeySource s);

// The page's time axis.
class Axis {
 public:
  explicit Axis(pc::Nanos end) : seconds_(std::max(seconds_of(end), 0.001)) {}
  double x(double s) const { return kGutter + std::clamp(s / seconds_, 0.0, 1.0) * kAxis; }
  double x(pc::Nanos t) const { return x(seconds_of(t)); }
  // Ticks a round number of seconds apart, about ten over the run.
  double step() const {
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
      if (seconds_ / s <= 12) return s;
    return 1200;
  }
  double seconds() const { return seconds_; }

 private:
  double seconds_;
};

class Page {
 public:
  explicit Page(const ReportData& d) : d_(d), axis_(d.end) {}
  std::string html();

 private:
  void head();
  void figures();
  void video();
  void timeline();
  void spectrogram_scale();
  void parts_table();
  void syncs_table();
  void keys_table();
  void pictures();
  void files();
  void figure(const ReportThumbnail& t);
  const char* part_colour(const std::string& entry);
  std::string to(const std::string& path) const { return link(path, d_.folder); }
  const ReportData& d_;
  Axis axis_;
  std::vector<std::pair<std::string, const char*>> colours_;  // in order of appearance
  std::string o_;
};

}  // namespace host::report_page
