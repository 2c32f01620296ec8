#include "host/recorder/part_figures.h"

#include <cstdio>
#include <string_view>

#include "host/recorder/report.h"
#include "host/recorder/report_page.h"
#include "host/shared/program.h"

namespace host {

namespace {

std::string fmt(const char* format, double v) {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string cell(const std::string& s) {
  return "<td class=\"n\">" + s + "</td>";
}

}  // namespace

bool draws_every_frame(const std::string& entry) {
  for (const char* e :
       {"run_crazy_logo", "run_star_field", "run_warp_bear", "run_zoom_bear", "run_greetings"})
    if (entry == e) return true;
  return false;
}

void PartFigures::event(const pc::Event& e) {
  const std::string_view name = e.name;
  if (name == "part_begin") {
    const pc::EventField* entry = e.field("name");
    PartFigure p;
    p.entry = entry && entry->is_text() ? entry->text : "?";
    p.begin = e.t;
    p.first_frame = e.frame;
    parts_.push_back(p);
  } else if (name == "wait_sync_begin") {
    waiting_ = true;
  } else if (name == "wait_sync_end") {
    waiting_ = false;
  } else if (name == "part_end" && !parts_.empty()) {
    parts_.back().end = e.t;
  } else if (name == "warp_draw") {
    const pc::EventField* phase = e.field("phase");
    if (!phase || phase->is_text() || phase->number < 1 || phase->number > 3) return;
    WarpPhase& w = warp_[phase->number - 1];
    if (w.draws++ == 0) {
      w.begin = e.t;
      w.first_frame = e.frame;
    }
    w.end = e.t;
    w.last_frame = e.frame;
  }
}

void PartFigures::frame(bool repeats) {
  const bool changed = !seen_ || !repeats;
  seen_ = true;
  if (!parts_.empty() && parts_.back().end < 0) {
    PartFigure& p = parts_.back();
    ++p.retraces;
    if (changed) {
      if (p.new_pictures++ > 0) p.dropped += p.still_run;
      p.still_run = 0;
    } else if (!waiting_) {
      ++p.still_run;
    }
  }
}

std::string PartFigures::html(const std::string& machine, pc::Nanos from) const {
  std::string o =
      "<h2>Frames on the " + machine +
      "</h2>\n<p>A retrace without a new picture, in a part that changes the picture at "
      "every retrace or draws without waiting for one, is a frame the machine dropped: "
      "counted between the part's first new picture and its last, outside its waits for a "
      "sync mark.";
  if (from > 0)
    o += " The run was seen from " + fmt("%.3f", static_cast<double>(from) / 1e9) +
         " s on (--seek): the parts that ended before are left out, and the part it began in "
         "is counted from there.";
  o += "</p>\n"
       "<table>\n<tr><th>part</th><th>retraces</th><th>new pictures</th><th>without a new "
       "picture</th><th>new pictures a second</th></tr>\n";
  for (const PartFigure& p : parts_) {
    if (from > 0 && p.end >= 0 && p.end <= from) continue;
    const bool every = draws_every_frame(p.entry);
    const double seconds = static_cast<double>(p.retraces) * frame_seconds(1);
    o += "<tr><td>" + report_page::esc(part_title(p.entry)) + " <code>" +
         report_page::esc(p.entry) + "</code></td>" + cell(std::to_string(p.retraces)) +
         cell(std::to_string(p.new_pictures)) +
         cell(every ? std::to_string(p.dropped) : "&ndash;") +
         cell(seconds > 0 ? fmt("%.1f", static_cast<double>(p.new_pictures) / seconds) : "") +
         "</tr>\n";
  }
  o += "</table>\n";
  if (warp_[0].draws == 0) return o;
  // The warp's draws come from the events, which a seek's replay hands over
  // too: a warp that ended before the run was seen is left out with its part.
  for (const PartFigure& p : parts_)
    if (p.entry == "run_warp_bear" && from > 0 && p.end >= 0 && p.end <= from) return o;
  o += "<table>\n<tr><th>warp phase</th><th>draws</th><th>seconds</th><th>draws a "
       "frame</th><th>frames</th></tr>\n";
  for (int i = 0; i < 3; ++i) {
    const WarpPhase& w = warp_[i];
    const double seconds = static_cast<double>(w.end - w.begin) / 1e9;
    const double per_frame = w.draws > 1 && seconds > 0
                                 ? static_cast<double>(w.draws - 1) * frame_seconds(1) / seconds
                                 : 0;
    o += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td>" + cell(std::to_string(w.draws)) +
         cell(w.draws ? fmt("%.2f", seconds) : "") +
         cell(w.draws > 1 ? fmt("%.2f", per_frame) : "") +
         cell(w.draws ? std::to_string(w.last_frame - w.first_frame + 1) : "") + "</tr>\n";
  }
  o += "</table>\n";
  return o;
}

}  // namespace host
