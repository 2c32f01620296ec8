#include "host/window/window_clock.h"

#include <algorithm>
#include <cstdio>

#include "host/shared/seek_steps.h"
#include "machine/vga_font.h"

namespace host {

namespace {

// "1:23", or to the hundredth "1:23.45".
std::string minutes_seconds(pc::Nanos t, bool hundredths) {
  const long long centis = static_cast<long long>(std::max<pc::Nanos>(t, 0) / 10'000'000);
  const long long seconds = centis / 100;
  char text[40];
  if (hundredths)
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", seconds / 60, seconds % 60,
                  centis % 100);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

std::string clock_text(const ClockReading& r) {
  std::string text = minutes_seconds(r.shown, r.paused);
  if (r.length > 0) text += (r.length_estimate ? " / ~" : " / ") + minutes_seconds(r.length, false);
  if (!r.part.empty()) text.append("  ").append(r.part);
  if (r.paused) text += "  frame " + std::to_string(r.frame);
  return text;
}

std::string clock_title(const ClockReading& r) {
  std::string title(r.name.empty() ? "Cobaltrune" : r.name);
  title += r.paused ? " (paused) - " : " - ";
  title += minutes_seconds(r.shown, r.paused);
  if (r.length > 0)
    title += (r.length_estimate ? " / ~" : " / ") + minutes_seconds(r.length, false);
  if (!r.part.empty()) title.append(" - ").append(r.part);
  if (r.paused) title += " - frame " + std::to_string(r.frame);
  if (r.waiting_key) title.append(" - ").append(kKeyWaitHint);
  return title;
}

void draw_clock_box(pc::Frame* f, std::string_view line1, std::string_view line2) {
  const bool text = f->mode == 3 && !f->text.empty();
  const int width = text ? pc::kTextWidth : pc::kFrameWidth;
  const int height = text ? pc::kTextHeight : pc::kFrameHeight;
  const int glyph_rows = text ? 16 : 8;  // the 8x16 glyphs, halved on the picture
  const int margin = text ? 8 : 4, pad = text ? 4 : 2;
  const std::string_view lines[] = {line1, line2};
  const int count = line2.empty() ? 1 : 2;
  std::size_t longest = 0;
  for (int i = 0; i < count; ++i) longest = std::max(longest, lines[i].size());
  const int box_w = std::min<int>(static_cast<int>(longest) * 8 + 2 * pad, width - 2 * margin);
  const int box_h = count * glyph_rows + 2 * pad;
  const int chars = (box_w - 2 * pad) / 8;
  for (int y = margin; y < margin + box_h && y < height; ++y) {
    std::uint8_t bright = 15, dark = 0;
    dac_extremes(text ? f->dac : pc::row_dac(*f, y), &bright, &dark);
    std::uint8_t* row =
        text ? &f->text[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)]
             : &f->pixels[y * width];
    const int inner = y - margin - pad;
    const int line = inner >= 0 ? inner / glyph_rows : -1;
    for (int x = margin; x < margin + box_w; ++x) {
      bool dot = false;
      const int cx = x - margin - pad;
      if (line >= 0 && line < count && cx >= 0 && cx / 8 < chars) {
        const std::string_view s = lines[line];
        const std::size_t c = static_cast<std::size_t>(cx / 8);
        if (c < s.size()) {
          const std::uint8_t* g = pc::vga::glyph(static_cast<std::uint8_t>(s[c]));
          const int gy = inner % glyph_rows;
          // Halved: two glyph rows make one, so that no stroke is lost.
          const std::uint8_t bits =
              text ? g[gy] : static_cast<std::uint8_t>(g[2 * gy] | g[2 * gy + 1]);
          dot = (bits >> (7 - cx % 8)) & 1;
        }
      }
      row[x] = dot ? bright : dark;
    }
  }
}

}  // namespace host
