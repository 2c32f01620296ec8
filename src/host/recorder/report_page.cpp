// The run report's page: plain HTML with its style inline and the timeline
// as inline SVG (report_timeline.cpp), so that it reads the same in any
// browser, offline, with scripts off.
#include "host/recorder/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/shared/exit_codes.h"

namespace host {

namespace fs = std::filesystem;

namespace report_page {

// Colours of the parts, in the order they first appear.
constexpr const char* kPartColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                        "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

std::string esc(std::string_view s) {
  std::string out;
  for (char c : s) switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  return out;
}

std::string fmt(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

double seconds_of(pc::Nanos t) {
  return static_cast<double>(t) / 1e9;
}

// "12.345 s"
std::string secs(pc::Nanos t) {
  return fmt("%.3f s", seconds_of(t));
}

// The axis's labels: "45 s", or "1:30" from a minute on.
std::string clock_label(double s) {
  if (s < 60) return fmt("%.0f s", s);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(s) / 60, static_cast<int>(s) % 60);
  return text;
}

// A path as a link from the page: relative to the report's folder, each
// byte that a URL path cannot hold as it is percent-encoded.
std::string link(const std::string& path, const std::string& folder) {
  std::error_code ec;
  fs::path target = fs::absolute(path, ec).lexically_normal();
  fs::path base = fs::absolute(folder, ec).lexically_normal();
  fs::path rel = target.lexically_relative(base);
  std::string s = rel.empty() ? target.string() : rel.generic_string();
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string size_in_words(std::uintmax_t bytes) {
  if (bytes >= 10u << 20) return fmt("%.0f MB", static_cast<double>(bytes) / (1 << 20));
  if (bytes >= 1u << 20) return fmt("%.1f MB", static_cast<double>(bytes) / (1 << 20));
  if (bytes >= 10u << 10) return fmt("%.0f KB", static_cast<double>(bytes) / (1 << 10));
  return std::to_string(bytes) + " bytes";
}

const char* source_name(KeySource s) {
  switch (s) {
    case KeySource::Scripted:
      return "scripted";
    case KeySource::Typed:
      return "typed";
    case KeySource::Automatic:
      return "automatic";
  }
  return "";
}

const char* Page::part_colour(const std::string& entry) {
  for (const auto& [name, colour] : colours_)
    if (name == entry) return colour;
  colours_.emplace_back(entry, kPartColours[colours_.size() % std::size(kPartColours)]);
  return colours_.back().second;
}

void Page::head() {
  o_ += R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Cobaltrune run report</title>
<style>
body { font: 15px/1.45 system-ui, sans-serif; margin: 0; color: #1d2330; background: #f6f7f9; }
main { max-width: 1180px; margin: 0 auto; padding: 24px 20px 60px; }
h1 { font-size: 26px; margin: 0 0 4px; }
h2 { font-size: 19px; margin: 36px 0 10px; border-bottom: 1px solid #d5d9e0; padding-bottom: 4px; }
h3 { font-size: 16px; margin: 20px 0 8px; }
.lead { color: #4a5262; margin: 0 0 18px; }
.top { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
.top > * { flex: 1 1 480px; }
.top > div { flex: 0 1 560px; }
.figures { display: grid; grid-template-columns: repeat(auto-fill, minmax(190px, 1fr)); gap: 10px; margin: 0; }
.figures div { background: #fff; border: 1px solid #dfe3e9; border-radius: 6px; padding: 8px 12px; }
.figures dt { font-size: 12px; text-transform: uppercase; letter-spacing: .04em; color: #6a7282; }
.figures dd { margin: 2px 0 0; font-size: 17px; font-weight: 600; }
.figures dd small { display: block; font-weight: 400; font-size: 13px; color: #4a5262; }
video { display: block; width: 100%; aspect-ratio: 4 / 3; background: #000; }
.top .legend { margin: 6px 0 0; }
svg.timeline { display: block; width: 100%; height: auto; background: #fff; border: 1px solid #dfe3e9; border-radius: 6px; }
svg text { font: 11px system-ui, sans-serif; fill: #3a4252; }
svg .row { font-weight: 600; text-anchor: end; }
svg .part { fill: #fff; font-weight: 600; }
.legend { color: #4a5262; font-size: 13px; }
.legend svg { vertical-align: middle; }
table { border-collapse: collapse; background: #fff; font-size: 13px; font-variant-numeric: tabular-nums; }
th, td { border: 1px solid #dfe3e9; padding: 3px 9px; text-align: left; }
th { background: #eef0f4; }
td.n { text-align: right; }
details { margin: 8px 0; }
summary { cursor: pointer; color: #2a5db0; }
.sheet { display: flex; flex-wrap: wrap; gap: 10px; align-items: flex-start; }
figure { margin: 0; background: #fff; border: 1px solid #dfe3e9; border-radius: 4px; padding: 4px; }
figure img { display: block; object-fit: fill; background: #000; }
figcaption { font-size: 12px; color: #4a5262; max-width: 320px; }
a { color: #2a5db0; }
.swatch { display: inline-block; width: 10px; height: 10px; border-radius: 2px; vertical-align: baseline; }
</style>
</head>
<body>
<main>
)";
}

void Page::figures() {
  o_ += "<h1>Cobaltrune run report</h1>\n<p class=\"lead\">";
  o_ += "The run ended after " + fmt("%.3f", seconds_of(d_.end)) +
        " s of virtual time with exit code " + std::to_string(d_.exit_code) + ": " +
        esc(exit_code_meaning(d_.exit_code)) + ".";
  if (d_.sound_start > 0)
    o_ += " It was seen from " + secs(d_.sound_start) +
          " on (--seek): the pictures, the sound and the video start there; the timeline holds "
          "the whole run.";
  o_ += "</p>\n<div class=\"top\">\n<dl class=\"figures\">\n";
  auto card = [this](const std::string& what, const std::string& value, const std::string& note) {
    o_ += "<div><dt>" + what + "</dt><dd>" + value;
    if (!note.empty()) o_ += "<small>" + note + "</small>";
    o_ += "</dd></div>\n";
  };
  card("Start part", esc(d_.start_part), "");
  card("Sound", esc(d_.sound), "");
  card("Machine", esc(d_.machine), "its processor and video bus set the pace of the demo's work");
  card("Virtual length", fmt("%.3f s", seconds_of(d_.end)), "from power-on to the exit");
  card("Frames", std::to_string(d_.frames),
       "displayed, " + fmt("%.3f", 25175000.0 / 359200.0) + " a second");
  card("Exit code", std::to_string(d_.exit_code), esc(exit_code_meaning(d_.exit_code)));
  card("Version", "cobaltrune " + esc(d_.version), "");
  const double speed = d_.wall_seconds > 0 ? seconds_of(d_.end) / d_.wall_seconds : 0;
  card("Speed", fmt("%.0f&times; real time", speed),
       fmt("%.2f s of wall time, files included", d_.wall_seconds));
  o_ += "</dl>\n";
}

void Page::video() {
  if (d_.video.empty()) return;
  o_ +=
      "<div><video id=\"run\" controls preload=\"metadata\" src=\"" + to(d_.video) +
      "\"></video>\n<p class=\"legend\">" +
      (d_.sound_start > 0 ? "The run from " + secs(d_.sound_start) + " on (" : "The whole run (") +
      esc(fs::path(d_.video).filename().string()) +
      "). A click on a picture below plays it from that picture's moment, as does this "
      "page's address ending in #t=SECONDS.</p></div>\n";
  // The one script of the page: the pictures' links seek the video. Without
  // it the page reads the same and the links do nothing.
  o_ += R"(<script>
(() => {
  const video = document.getElementById("run");
  function playFrom(hash) {
    const m = /^#t=([0-9]+(?:\.[0-9]+)?)$/.exec(hash);
    if (!m) return false;
    video.currentTime = parseFloat(m[1]);
    video.scrollIntoView({ block: "nearest" });
    video.play().catch(() => {});
    return true;
  }
  document.addEventListener("click", (e) => {
    const a = e.target.closest("a[href^='#t=']");
    if (a && playFrom(a.getAttribute("href"))) {
      e.preventDefault();
      history.replaceState(null, "", a.getAttribute("href"));
    }
  });
  addEventListener("hashchange", () => playFrom(location.hash));
  if (location.hash) video.addEventListener("loadedmetadata", () => playFrom(location.hash), { once: true });
})();
</script>
)";
}

void Page::parts_table() {
  o_ +=
      "<h2>Parts</h2>\n<table>\n<tr><th>#</th><th>part</th><th>entry</th><th>begins</th>"
      "<th>ends</th><th>length</th><th>frame</th><th>first picture</th></tr>\n";
  for (std::size_t i = 0; i < d_.parts.size(); ++i) {
    const ReportPart& p = d_.parts[i];
    const pc::Nanos end = p.end < 0 ? d_.end : p.end;
    o_ += "<tr><td class=\"n\">" + std::to_string(i + 1) +
          "</td><td><span class=\"swatch\" "
          "style=\"background:" +
          part_colour(p.entry) + "\"></span> " + esc(part_title(p.entry)) + "</td><td><code>" +
          esc(p.entry) + (p.flag >= 0 ? fmt("(%.0f)", p.flag) : std::string()) + "</code></td>";
    o_ += "<td class=\"n\">" + secs(p.begin) + "</td><td class=\"n\">" +
          (p.end < 0 ? "(at the exit) " : "") + secs(end) + "</td><td class=\"n\">" +
          secs(end - p.begin) + "</td><td class=\"n\">" + std::to_string(p.frame) + "</td><td>";
    if (p.thumbnail >= 0) {
      const ReportThumbnail& t = d_.thumbnails[static_cast<std::size_t>(p.thumbnail)];
      o_ += "<a href=\"" + to(d_.folder + "/" + t.file) + "\">" + fmt("%.2f s", t.seconds) + "</a>";
    }
    o_ += "</td></tr>\n";
  }
  o_ += "</table>\n";
}

void Page::syncs_table() {
  o_ += "<h2>Sync marks and waits</h2>\n<p class=\"legend\">" + std::to_string(d_.syncs.size()) +
        " marks the music reached, " + std::to_string(d_.waits.size()) +
        " waits for one. A part that waits for a mark starts waiting before it comes: how "
        "early is the time between the two.</p>\n";
  o_ +=
      "<table>\n<tr><th>#</th><th>time</th><th>frame</th><th>order</th><th>row</th>"
      "<th>part</th><th>a wait began</th><th>how early</th></tr>\n";
  // Each wait beside the mark that ended it; the waits the run cut short after.
  std::vector<const ReportWait*> wait_of(d_.syncs.size(), nullptr);
  for (const ReportWait& w : d_.waits)
    if (w.sync >= 0) wait_of[static_cast<std::size_t>(w.sync)] = &w;
  auto part_at = [this](pc::Nanos t) {
    for (auto p = d_.parts.rbegin(); p != d_.parts.rend(); ++p)
      if (p->begin <= t) return std::string(part_title(p->entry));
    return std::string();
  };
  for (std::size_t i = 0; i < d_.syncs.size(); ++i) {
    const ReportSync& s = d_.syncs[i];
    o_ += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td class=\"n\">" + secs(s.t) +
          "</td><td class=\"n\">" + std::to_string(s.frame) + "</td><td class=\"n\">" +
          std::to_string(s.order) + "</td><td class=\"n\">" + std::to_string(s.row) + "</td><td>" +
          esc(part_at(s.t)) + "</td>";
    if (const ReportWait* w = wait_of[i])
      o_ += "<td class=\"n\">" + secs(w->begin) + "</td><td class=\"n\">" +
            secs(w->end - w->begin) + "</td>";
    else
      o_ += "<td></td><td></td>";
    o_ += "</tr>\n";
  }
  for (const ReportWait& w : d_.waits)
    if (w.sync < 0)
      o_ += "<tr><td></td><td colspan=\"5\">" +
            std::string(w.end < 0 ? "the run ended during this wait" : "a wait with no mark") +
            "</td><td class=\"n\">" + secs(w.begin) + "</td><td class=\"n\">" +
            secs((w.end < 0 ? d_.end : w.end) - w.begin) + "</td></tr>\n";
  o_ += "</table>\n";
}

void Page::keys_table() {
  o_ += "<h2>Keys</h2>\n";
  if (d_.keys.empty()) {
    o_ += "<p class=\"legend\">No key reached the keyboard.</p>\n";
    return;
  }
  o_ += "<table>\n<tr><th>time</th><th>frame</th><th>key</th><th>came from</th></tr>\n";
  for (const ReportKey& k : d_.keys)
    o_ += "<tr><td class=\"n\">" + secs(k.t) + "</td><td class=\"n\">" + std::to_string(k.frame) +
          "</td><td>" + esc(key_name(k.code, k.scan)) + "</td><td>" + source_name(k.source) +
          (k.source == KeySource::Automatic ? " (the demo waited for a key, the picture still)"
                                            : "") +
          "</td></tr>\n";
  o_ += "</table>\n";
}

void Page::figure(const ReportThumbnail& t) {
  // The picture at its own size, shown at 4:3 as the monitor showed it; with
  // a video, a click plays the page's video from the picture's moment.
  const std::string img = "<img src=\"" + to(d_.folder + "/" + t.file) + "\" width=\"" +
                          std::to_string(t.width) + "\" height=\"" +
                          std::to_string(t.width * 3 / 4) + "\" alt=\"" + esc(t.caption) +
                          fmt(" at %.2f s", t.seconds) + "\">";
  // The video's time 0 is the run's start, a seek's target.
  const double moment = std::max(0.0, t.seconds - seconds_of(d_.sound_start));
  o_ += "<figure>";
  o_ += d_.video.empty() ? img
                         : "<a href=\"" + fmt("#t=%.2f", moment) +
                               "\" title=\"plays the video from here\">" + img + "</a>";
  o_ += "<figcaption>" + fmt("%.2f s", t.seconds) +
        (t.caption.empty() ? std::string() : " &middot; " + esc(t.caption));
  if (!d_.page.empty())
    o_ += " &middot; <a href=\"" + esc(d_.page + fmt("t=%.2f", t.seconds)) +
          "\">in the browser page</a>";
  o_ += "</figcaption></figure>\n";
}

void Page::pictures() {
  o_ +=
      "<h2>Pictures</h2>\n<h3>Where each part begins</h3>\n<p class=\"legend\">The text "
      "screen before the first graphics mode; each part's first picture that shows "
      "something (a fiftieth of it lit, looked for over its first 15 s); the screen the run "
      "ended on.</p>\n<div class=\"sheet\">\n";
  for (const ReportThumbnail& t : d_.thumbnails)
    if (t.kind != ReportThumbnail::Kind::Every5s) figure(t);
  o_ += "</div>\n<h3>Every 5 seconds</h3>\n<div class=\"sheet grid\">\n";
  for (const ReportThumbnail& t : d_.thumbnails)
    if (t.kind == ReportThumbnail::Kind::Every5s) figure(t);
  o_ += "</div>\n";
  if (!d_.video.empty())
    o_ += "<p class=\"legend\">A click on a picture plays the video from its moment.</p>\n";
}

void Page::files() {
  o_ += "<h2>Files of this run</h2>\n<table>\n<tr><th>what</th><th>file</th><th>size</th></tr>\n";
  o_ += "<tr><td>this page</td><td><a href=\"index.html\">index.html</a></td><td></td></tr>\n";
  for (const ReportFile& f : d_.files) {
    std::error_code ec;
    o_ += "<tr><td>" + esc(f.what) + "</td><td>";
    if (!f.folder) {
      const bool there = fs::is_regular_file(f.path, ec);
      if (there)
        o_ += "<a href=\"" + to(f.path) + "\">" + esc(f.path) + "</a></td><td class=\"n\">" +
              size_in_words(fs::file_size(f.path, ec));
      else
        o_ += esc(f.path) + " (not written)</td><td>";
      o_ += "</td></tr>\n";
      continue;
    }
    o_ += "<a href=\"" + to(f.path) + "/\">" + esc(f.path) + "/</a>";
    std::uintmax_t bytes = 0;
    std::string list;
    for (const std::string& name : f.names) {
      const std::string path = f.path + "/" + name;
      if (!fs::is_regular_file(path, ec)) continue;
      bytes += fs::file_size(path, ec);
      list += "<a href=\"" + to(path) + "\">" + esc(name) + "</a> ";
    }
    o_ += "<details><summary>" + std::to_string(f.names.size()) + " files</summary>" + list +
          "</details></td><td class=\"n\">" + size_in_words(bytes) + "</td></tr>\n";
  }
  o_ += "</table>\n";
}

std::string Page::html() {
  head();
  figures();
  video();
  o_ += "</div>\n";
  timeline();
  parts_table();
  o_ += d_.part_figures;
  pictures();
  syncs_table();
  keys_table();
  files();
  o_ += "</main>\n</body>\n</html>\n";
  return std::move(o_);
}

}  // namespace report_page

std::string exit_code_meaning(int code) {
  switch (code) {
    case 0:
      return "the demo ended normally";
    case kExitIoError:
      return "a file could not be written";
    case kExitTimeLimit:
      return "the time limit ended the run";
    case kExitHungUp:
      return "the terminal closed (SIGHUP), which ended the run";
    case kExitInterrupted:
      return "Ctrl-C ended the run";
    case kExitTerminated:
      return "a kill (SIGTERM) ended the run";
    case kExitDemoFatal:
      return "the demo stopped on a fatal error";
    default:
      return "the demo's own exit code";
  }
}

std::string key_name(int code, int scan) {
  static constexpr const char* kNames[] = {
      "space", "enter", "esc", "tab", "backspace", "up", "down", "left", "right", "f1",
      "f2",    "f3",    "f4",  "f5",  "f6",        "f7", "f8",   "f9",   "f10"};
  for (const char* name : kNames)
    if (std::optional<BiosKey> k = key_by_name(name); k && k->ascii == code && k->scan == scan) {
      std::string n = name;
      n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
      return n;
    }
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  char text[48];
  std::snprintf(text, sizeof text, "code %d, scan %02Xh", code, scan);
  return text;
}

std::string report_html(const ReportData& data) {
  return report_page::Page(data).html();
}

}  // namespace host
