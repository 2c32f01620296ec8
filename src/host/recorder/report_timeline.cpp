// The run report's timeline: the parts, sync marks, waits and keys over the
// run's time axis, the spectrogram and the loudness, as inline SVG, and the
// legend that says how the sound's pictures were drawn.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/recorder/report_page.h"

namespace host::report_page {

void Page::timeline() {
  const int width = kGutter + kAxis + kRight;
  // Rows, top to bottom.
  constexpr int kParts = 24, kPartsH = 34, kSyncs = 66, kSyncsH = 16, kWaits = 88, kWaitsH = 12,
                kKeys = 106, kKeysH = 16, kSpec = 134, kSpecH = 160, kLoud = 306, kLoudH = 100,
                kBottom = kLoud + kLoudH, kHeight = kBottom + 24;
  o_ += "<h2>Timeline</h2>\n";
  o_ += "<svg class=\"timeline\" viewBox=\"0 0 " + std::to_string(width) + " " +
        std::to_string(kHeight) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
        std::to_string(kHeight) +
        "\" role=\"img\" aria-label=\"The run's parts, sync marks, waits, keys, spectrogram and "
        "loudness over time\">\n";
  // The time axis: a line at each tick through every row, labels above and below.
  const double step = axis_.step();
  for (int i = 0; i * step <= axis_.seconds() + 1e-9; ++i) {
    const std::string x = fmt("%.1f", axis_.x(i * step));
    o_ += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"18\" y2=\"" + std::to_string(kBottom) +
          "\" stroke=\"#e3e6eb\"/>\n";
    for (int y : {14, kHeight - 6})
      o_ += "<text x=\"" + x + "\" y=\"" + std::to_string(y) + "\" text-anchor=\"middle\">" +
            clock_label(i * step) + "</text>\n";
  }
  auto row_label = [this](int y, const char* text) {
    o_ += "<text class=\"row\" x=\"" + std::to_string(kGutter - 8) + "\" y=\"" + std::to_string(y) +
          "\">" + text + "</text>\n";
  };
  row_label(kParts + 21, "parts");
  row_label(kSyncs + 12, "sync marks");
  row_label(kWaits + 10, "waits");
  row_label(kKeys + 12, "keys");
  row_label(kSpec + 14, "spectrogram");
  row_label(kLoud + 14, "loudness");

  for (const ReportPart& p : d_.parts) {
    const pc::Nanos end = p.end < 0 ? d_.end : p.end;
    const double x0 = axis_.x(p.begin), x1 = axis_.x(end);
    const std::string words(part_title(p.entry));
    o_ += "<g><title>" + esc(words) + " (" + esc(p.entry) + "): " + secs(p.begin) + " to " +
          secs(end) + "</title><rect x=\"" + fmt("%.1f", x0) + "\" y=\"" + std::to_string(kParts) +
          "\" width=\"" + fmt("%.1f", std::max(x1 - x0, 1.0)) + "\" height=\"" +
          std::to_string(kPartsH) + "\" fill=\"" + part_colour(p.entry) + "\"/>";
    // The name inside the band where it fits (about 6.5 pixels a letter).
    if (x1 - x0 >= 6.5 * static_cast<double>(words.size()) + 8)
      o_ += "<text class=\"part\" x=\"" + fmt("%.1f", x0 + 4) + "\" y=\"" +
            std::to_string(kParts + 21) + "\">" + esc(words) + "</text>";
    o_ += "</g>\n";
  }
  for (const ReportSync& s : d_.syncs) {
    const std::string x = fmt("%.1f", axis_.x(s.t));
    o_ += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(kSyncs) + "\" y2=\"" +
          std::to_string(kSyncs + kSyncsH) + "\" stroke=\"#1d2330\" stroke-width=\"1.5\"><title>" +
          "sync mark at order " + std::to_string(s.order) + ", row " + std::to_string(s.row) +
          ": " + secs(s.t) + "</title></line>\n";
  }
  for (const ReportWait& w : d_.waits) {
    const pc::Nanos end = w.end < 0 ? d_.end : w.end;
    const double x0 = axis_.x(w.begin), x1 = axis_.x(end);
    o_ += "<rect x=\"" + fmt("%.1f", x0) + "\" y=\"" + std::to_string(kWaits) + "\" width=\"" +
          fmt("%.1f", std::max(x1 - x0, 1.0)) + "\" height=\"" + std::to_string(kWaitsH) +
          "\" fill=\"#8fa3c0\"><title>a wait for a sync mark from " + secs(w.begin) + ", " +
          fmt("%.3f", seconds_of(end - w.begin)) + " s before " +
          (w.end < 0 ? std::string("the run ended") : "its mark") + "</title></rect>\n";
  }
  for (const ReportKey& k : d_.keys) {
    const double x = axis_.x(k.t), y = kKeys + kKeysH / 2.0;
    const std::string title = "<title>" + esc(key_name(k.code, k.scan)) + " (" +
                              source_name(k.source) + ") at " + secs(k.t) + "</title>";
    switch (k.source) {
      case KeySource::Scripted:
        o_ += "<path d=\"M" + fmt("%.1f", x) + " " + fmt("%.1f", y - 7) +
              "l7 13h-14z\" fill=\"#2a5db0\">" + title + "</path>\n";
        break;
      case KeySource::Typed:
        o_ += "<circle cx=\"" + fmt("%.1f", x) + "\" cy=\"" + fmt("%.1f", y) +
              "\" r=\"6\" fill=\"#3d9a50\">" + title + "</circle>\n";
        break;
      case KeySource::Automatic:
        o_ += "<path d=\"M" + fmt("%.1f", x) + " " + fmt("%.1f", y - 7) +
              "l7 7l-7 7l-7 -7z\" fill=\"#e07b1a\">" + title + "</path>\n";
        break;
    }
  }
  // The spectrogram, drawn to the axis's width, and its frequencies.
  if (d_.spectrogram) {
    o_ += "<image href=\"report/spectrogram.png\" x=\"" + std::to_string(kGutter) + "\" y=\"" +
          std::to_string(kSpec) + "\" width=\"" + std::to_string(kAxis) + "\" height=\"" +
          std::to_string(kSpecH) + "\" preserveAspectRatio=\"none\"/>\n";
    const double span = std::log(Spectrogram::kHighHz / Spectrogram::kLowHz);
    for (auto [hz, label] : {std::pair{100.0, "100 Hz"}, {1000.0, "1 kHz"}, {10000.0, "10 kHz"}}) {
      const double y = kSpec + kSpecH * (1 - std::log(hz / Spectrogram::kLowHz) / span);
      o_ += "<text x=\"" + std::to_string(kGutter + kAxis + 4) + "\" y=\"" + fmt("%.1f", y + 4) +
            "\">" + label + "</text>\n";
    }
  } else {
    o_ += "<text x=\"" + std::to_string(kGutter + 8) + "\" y=\"" + std::to_string(kSpec + 20) +
          "\">no sound</text>\n";
  }
  // The loudness curve over its grid.
  auto loud_y = [&](double lufs) {
    return kLoud +
           kLoudH *
               (kLoudnessTop - std::clamp(lufs, double{kLoudnessBottom}, double{kLoudnessTop})) /
               (kLoudnessTop - kLoudnessBottom);
  };
  for (int lufs = 0; lufs >= static_cast<int>(kLoudnessBottom); lufs -= 20) {
    const std::string y = fmt("%.1f", loud_y(lufs));
    o_ += "<line x1=\"" + std::to_string(kGutter) + "\" x2=\"" + std::to_string(kGutter + kAxis) +
          "\" y1=\"" + y + "\" y2=\"" + y + "\" stroke=\"#e3e6eb\"/><text x=\"" +
          std::to_string(kGutter + kAxis + 4) + "\" y=\"" + fmt("%.1f", loud_y(lufs) + 4) + "\">" +
          std::to_string(lufs) + "</text>\n";
  }
  if (!d_.loudness.empty()) {
    o_ += "<polyline fill=\"none\" stroke=\"#b8312f\" stroke-width=\"1.3\" points=\"";
    for (std::size_t i = 0; i < d_.loudness.size(); ++i) {
      const double s = (static_cast<double>(i) + 0.5) * Loudness::kBlockSeconds;
      o_ += fmt("%.1f", axis_.x(s)) + "," + fmt("%.1f", loud_y(d_.loudness[i])) + " ";
    }
    o_ += "\"><title>momentary loudness, LUFS</title></polyline>\n";
  }
  o_ += "<rect x=\"" + std::to_string(kGutter) + "\" y=\"" + std::to_string(kLoud) + "\" width=\"" +
        std::to_string(kAxis) + "\" height=\"" + std::to_string(kLoudH) +
        "\" fill=\"none\" stroke=\"#c9ced6\"/>\n</svg>\n";

  o_ += "<p class=\"legend\">Parts: ";
  bool first = true;
  for (const auto& [entry, colour] : colours_) {
    o_ += std::string(first ? "" : ", ") + "<span class=\"swatch\" style=\"background:" + colour +
          "\"></span> " + esc(part_title(entry));
    first = false;
  }
  o_ +=
      ". Keys: <svg width=\"14\" height=\"14\"><path d=\"M7 0l7 13h-14z\" fill=\"#2a5db0\"/></svg> "
      "scripted, <svg width=\"14\" height=\"14\"><circle cx=\"7\" cy=\"7\" r=\"6\" "
      "fill=\"#3d9a50\"/></svg> typed, <svg width=\"14\" height=\"14\"><path d=\"M7 0l7 7l-7 "
      "7l-7 -7z\" fill=\"#e07b1a\"/></svg> automatic (the headless run pressed Enter by itself). "
      "Waits: from a part's wait for a sync mark to the mark. Hover over a mark for its "
      "details.</p>\n";
  spectrogram_scale();
}

void Page::spectrogram_scale() {
  o_ +=
      "<p class=\"legend\">How the sound's pictures were drawn: by cobaltrune itself, from "
      "the sound it mixed as the run went (no outside tool). The spectrogram is a " +
      std::to_string(Spectrogram::kWindow) +
      "-point FFT of the mono mix with a Hann window every " + std::to_string(Spectrogram::kHop) +
      " samples (" + fmt("%.0f", 1000.0 * Spectrogram::kHop / pc::kAudioRate) + " ms), in " +
      std::to_string(Spectrogram::kBands) +
      " bands on a log scale from 40 Hz to 20 kHz, each its loudest bin, coloured from " +
      fmt("%.0f", Spectrogram::kFloorDb) + " dB ";
  o_ += "<svg width=\"120\" height=\"10\"><defs><linearGradient id=\"scale\">";
  for (int i = 0; i <= 10; ++i) {
    std::uint8_t rgb[3];
    Spectrogram::colour(Spectrogram::kFloorDb + (Spectrogram::kTopDb - Spectrogram::kFloorDb) *
                                                    static_cast<float>(i) / 10.0f,
                        rgb);
    char stop[96];
    std::snprintf(stop, sizeof stop, "<stop offset=\"%d%%\" stop-color=\"#%02x%02x%02x\"/>", i * 10,
                  rgb[0], rgb[1], rgb[2]);
    o_ += stop;
  }
  o_ += "</linearGradient></defs><rect width=\"120\" height=\"10\" fill=\"url(#scale)\"/></svg> " +
        fmt("%.0f", Spectrogram::kTopDb) +
        " dB relative to a full-scale sine; each pixel column is the mean power of the FFTs "
        "under it. The loudness is the momentary loudness (K-weighted, as ITU-R BS.1770 "
        "measures it) of both channels over consecutive 0.4 s blocks, in LUFS, drawn from " +
        fmt("%.0f", kLoudnessBottom) + " to 0. Pictures: the program's own PNG writer.</p>\n";
}

}  // namespace host::report_page
