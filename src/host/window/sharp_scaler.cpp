#include "host/window/sharp_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// p and q mixed, q by weight/256, each 8-bit channel on its own.
std::uint32_t blend(std::uint32_t p, std::uint32_t q, std::uint32_t weight) {
  std::uint32_t keep = 256 - weight;
  std::uint32_t rb = (((p & 0xFF00FFu) * keep + (q & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  std::uint32_t ga =
      (((p >> 8) & 0xFF00FFu) * keep + ((q >> 8) & 0xFF00FFu) * weight) & 0xFF00FF00u;
  return rb | ga;
}

// Rows this close together are drawn as one rectangle.
constexpr int kMergeGap = 2;

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::make_taps(int src, int out) {
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(out, 0)));
  if (src <= 0 || out <= 0) return taps;
  // The whole-number enlargement, and the centre of each output pixel in it
  // (in 1/256 of its pixels).
  std::int64_t k = std::max(1, out / src);
  std::int64_t inter = k * src;
  for (int o = 0; o < out; ++o) {
    std::int64_t p = (2 * std::int64_t{o} + 1) * inter * 256 / (2 * std::int64_t{out}) - 128;
    p = std::clamp<std::int64_t>(p, 0, (inter - 1) * 256);
    std::int64_t i0 = p >> 8;
    std::int64_t i1 = std::min(i0 + 1, inter - 1);
    Tap& t = taps[static_cast<std::size_t>(o)];
    t.a = static_cast<std::uint16_t>(i0 / k);
    t.b = static_cast<std::uint16_t>(i1 / k);
    t.weight = t.a == t.b ? 0 : static_cast<std::uint16_t>(p & 255);
    if (t.weight == 0) t.b = t.a;
  }
  return taps;
}

void SharpScaler::make_reach(const std::vector<Tap>& taps, int src, std::vector<int>* first,
                             std::vector<int>* last) {
  first->assign(static_cast<std::size_t>(src), -1);
  last->assign(static_cast<std::size_t>(src), -1);
  for (std::size_t o = 0; o < taps.size(); ++o) {
    for (std::uint16_t s : {taps[o].a, taps[o].b}) {
      int& f = (*first)[s];
      if (f < 0) f = static_cast<int>(o);
      (*last)[s] = static_cast<int>(o);
    }
  }
}

void SharpScaler::configure(int src_w, int src_h, int out_w, int out_h) {
  if (src_w == src_w_ && src_h == src_h_ && out_w == this->out_w() && out_h == this->out_h())
    return;
  src_w_ = src_w;
  src_h_ = src_h;
  x_taps_ = make_taps(src_w, out_w);
  y_taps_ = make_taps(src_h, out_h);
  make_reach(x_taps_, src_w, &x_first_, &x_last_);
  make_reach(y_taps_, src_h, &y_first_, &y_last_);
}

PixelRect SharpScaler::output_of(const PixelRect& src) const {
  auto span = [](const std::vector<int>& first, const std::vector<int>& last, int s0, int s1,
                 int* o0, int* o1) {
    *o0 = -1;
    *o1 = -1;
    s0 = std::max(s0, 0);
    s1 = std::min(s1, static_cast<int>(first.size()));
    for (int s = s0; s < s1; ++s) {
      std::size_t i = static_cast<std::size_t>(s);
      if (first[i] < 0) continue;
      if (*o0 < 0 || first[i] < *o0) *o0 = first[i];
      *o1 = std::max(*o1, last[i]);
    }
  };
  int x0, x1, y0, y1;
  span(x_first_, x_last_, src.x, src.x + src.w, &x0, &x1);
  span(y_first_, y_last_, src.y, src.y + src.h, &y0, &y1);
  if (x0 < 0 || y0 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

PixelRect SharpScaler::draw(const std::uint8_t* pixels, const std::uint32_t* const* row_colours,
                            const PixelRect& src, std::uint32_t* box, int pitch) const {
  PixelRect r = output_of(src);
  if (r.w <= 0 || r.h <= 0) return r;
  std::size_t width = static_cast<std::size_t>(r.w);
  const Tap* xt = &x_taps_[static_cast<std::size_t>(r.x)];
  // Where the width is a whole multiple, each source pixel is `whole` output pixels.
  int whole = out_w() % src_w_ == 0 ? out_w() / src_w_ : 0;
  // One source row, converted and scaled across the rectangle.
  auto scale_row = [&](int y, std::uint32_t* out) {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * src_w_;
    const std::uint32_t* colours = row_colours[y];
    if (whole && r.x % whole == 0 && r.w % whole == 0) {
      const std::uint8_t* s = row + r.x / whole;
      for (std::uint32_t* end = out + width; out < end; ++s) {
        std::uint32_t c = colours[*s];
        for (int k = 0; k < whole; ++k) *out++ = c;
      }
      return;
    }
    for (std::size_t i = 0; i < width; ++i) {
      std::uint32_t c = colours[row[xt[i].a]];
      out[i] = xt[i].weight ? blend(c, colours[row[xt[i].b]], xt[i].weight) : c;
    }
  };
  // Each source row is scaled once: `plain` holds the last one scaled (an
  // output row, or one of the two spare lines).
  std::vector<std::uint32_t> lines(2 * width);
  std::uint32_t* spare[2] = {lines.data(), lines.data() + width};
  const std::uint32_t* plain = nullptr;
  int plain_row = -1;
  auto scaled = [&](int y, std::uint32_t* into) -> const std::uint32_t* {
    if (y == plain_row) return plain;
    scale_row(y, into);
    plain = into;
    plain_row = y;
    return into;
  };
  for (int oy = r.y; oy < r.y + r.h; ++oy) {
    const Tap& t = y_taps_[static_cast<std::size_t>(oy)];
    std::uint32_t* out = box + static_cast<std::ptrdiff_t>(oy) * pitch + r.x;
    if (t.weight == 0) {
      if (t.a == plain_row) {
        std::memcpy(out, plain, width * sizeof *out);
        plain = out;
      } else {
        scaled(t.a, out);
      }
      continue;
    }
    const std::uint32_t* a = scaled(t.a, spare[0]);
    std::uint32_t* b_line = a == spare[1] ? spare[0] : spare[1];
    const std::uint32_t* b = scaled(t.b, b_line);
    for (std::size_t i = 0; i < width; ++i) out[i] = blend(a[i], b[i], t.weight);
  }
  return r;
}

std::vector<PixelRect> changed_rects(const std::uint8_t* before,
                                     const std::uint32_t* const* colours_before,
                                     const std::uint8_t* after,
                                     const std::uint32_t* const* colours_after, int w, int h,
                                     std::size_t max_rects) {
  // Which colours differ, worked out again only where a row's tables do.
  bool colour_changed[256] = {};
  bool any_colour = false;
  const std::uint32_t* last_before = nullptr;
  const std::uint32_t* last_after = nullptr;
  std::size_t row_bytes = static_cast<std::size_t>(w);
  std::vector<PixelRect> rects;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* cb = colours_before[y];
    const std::uint32_t* ca = colours_after[y];
    if (cb != last_before || ca != last_after) {
      last_before = cb;
      last_after = ca;
      any_colour = false;
      for (int i = 0; i < 256; ++i) {
        colour_changed[i] = cb[i] != ca[i];
        any_colour = any_colour || colour_changed[i];
      }
    }
    const std::uint8_t* b = before + static_cast<std::ptrdiff_t>(y) * w;
    const std::uint8_t* a = after + static_cast<std::ptrdiff_t>(y) * w;
    if (!any_colour && std::memcmp(a, b, row_bytes) == 0) continue;
    auto changed = [&](int x) { return a[x] != b[x] || colour_changed[a[x]]; };
    int x0 = 0;
    while (x0 < w && !changed(x0)) ++x0;
    if (x0 == w) continue;
    int x1 = w - 1;
    while (!changed(x1)) --x1;
    if (!rects.empty() && y - (rects.back().y + rects.back().h) <= kMergeGap) {
      PixelRect& r = rects.back();
      int right = std::max(r.x + r.w, x1 + 1);
      r.x = std::min(r.x, x0);
      r.w = right - r.x;
      r.h = y + 1 - r.y;
    } else {
      rects.push_back({x0, y, x1 + 1 - x0, 1});
    }
  }
  // Too many: join the two neighbours closest together until few enough.
  while (rects.size() > std::max<std::size_t>(max_rects, 1)) {
    std::size_t best = 0;
    int best_gap = 0;
    for (std::size_t i = 0; i + 1 < rects.size(); ++i) {
      int gap = rects[i + 1].y - (rects[i].y + rects[i].h);
      if (i == 0 || gap < best_gap) {
        best = i;
        best_gap = gap;
      }
    }
    PixelRect& r = rects[best];
    const PixelRect& n = rects[best + 1];
    int right = std::max(r.x + r.w, n.x + n.w);
    r.x = std::min(r.x, n.x);
    r.w = right - r.x;
    r.h = n.y + n.h - r.y;
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  return rects;
}

}  // namespace host
