// The palettes of ramps and the supersampling renderer that quantises a scene
// into them.
#include <algorithm>
#include <stdexcept>

#include "art.h"

namespace art {

Rgb mix(Rgb a, Rgb b, double t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

// Keys are evenly spaced over 0..1: with four keys, t = 0.5 gives p = 1.5, halfway between the
// second and third. At t = 1 the last key is returned directly, as there is no key after it to mix
// with.
static Rgb key_colour(const std::vector<Rgb>& keys, double t) {
  if (keys.size() == 1) return keys[0];
  double p = clamp01(t) * static_cast<double>(keys.size() - 1);
  size_t i = static_cast<size_t>(p);
  if (i >= keys.size() - 1) return keys.back();
  return mix(keys[i], keys[i + 1], p - static_cast<double>(i));
}

static std::uint8_t component(double v) {
  int c = static_cast<int>(floor_d(v + 0.5));
  return static_cast<std::uint8_t>(c < 0 ? 0 : (c > 63 ? 63 : c));
}

// The returned id is the position in the list, so entries must not be removed or reordered once
// handed out. Overlapping ranges are accepted, and the later ramp then wins in palette().
int Ramps::add(int first, int count, std::vector<Rgb> a, std::vector<Rgb> b) {
  if (first < 0 || count < 1 || first + count > 256 || a.empty())
    throw std::runtime_error("bad ramp");
  list.push_back({first, count, std::move(a), std::move(b)});
  return static_cast<int>(list.size()) - 1;
}

int Ramps::add_keyed(int first, int count, std::vector<Rgb> a, std::vector<Rgb> b) {
  int id = add(first, count, std::move(a), std::move(b));
  list.back().keyed = true;
  return id;
}

// With second set, ramps that have b keys use them and the rest keep a. The first and last entries
// land exactly on the end keys, and entries no ramp covers stay black.
Palette6 Ramps::palette(bool second) const {
  Palette6 pal{};
  for (const Ramp& r : list) {
    const auto& keys = (second && !r.b.empty()) ? r.b : r.a;
    for (int i = 0; i < r.count; ++i) {
      double t = r.count > 1 ? static_cast<double>(i) / (r.count - 1) : 0.0;
      Rgb c = key_colour(keys, t);
      size_t at = static_cast<size_t>(r.first + i) * 3;
      pal[at] = component(c.r);
      pal[at + 1] = component(c.g);
      pal[at + 2] = component(c.b);
    }
  }
  return pal;
}

Rgb Ramps::colour(int ramp, double shade) const {
  return key_colour(list[static_cast<size_t>(ramp)].a, shade);
}

Image make_image(int w, int h, std::uint8_t fill) {
  Image img;
  img.w = w;
  img.h = h;
  img.px.assign(static_cast<size_t>(w * h), fill);
  return img;
}

// 4x4 ordered dither thresholds, centred in each step.
static double bayer(int x, int y) {
  // Masking with 3 repeats the pattern every 4 pixels, for negative coordinates too.
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (m[y & 3][x & 3] + 0.5) / 16.0;
}

// Takes ss * ss samples per pixel, then goes one of two ways. If they share a ramp, the mean shade
// is dithered between neighbouring steps of it; if not, the mean colour is matched to the nearest
// entry of the ramps involved. A keyed ramp among them forces the first way, so its edges are
// never blended.
Image render(const Ramps& ramps, const Scene& scene, int w, int h, int ss, int x0, int y0) {
  Image img = make_image(w, h);
  const Palette6 pal = ramps.palette(false);
  std::vector<Sample> samples(static_cast<size_t>(ss * ss));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Dithering uses these offset coordinates, so pictures rendered in pieces keep one
      // continuous pattern.
      int px = x0 + x, py = y0 + y;
      bool same = true;
      double shade = 0;
      size_t k = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          Sample s = scene(px + (sx + 0.5) / ss, py + (sy + 0.5) / ss);
          samples[k++] = s;
          if (s.ramp != samples[0].ramp) same = false;
          shade += clamp01(s.shade);
        }
      shade /= static_cast<double>(samples.size());
      // On an edge with a keyed ramp, the ramp most samples fall on wins.
      int ramp = samples[0].ramp;
      if (!same) {
        bool keyed = false;
        int best_count = 0;
        for (const Sample& s : samples) {
          keyed = keyed || ramps.list[static_cast<size_t>(s.ramp)].keyed;
          int n = 0;
          for (const Sample& t : samples) n += t.ramp == s.ramp;
          // Only a strictly larger count replaces the winner, so on a tie the ramp sampled first
          // stays.
          if (n > best_count) best_count = n, ramp = s.ramp;
        }
        if (keyed) {
          same = true;
          // The shade is averaged again over the winning samples alone, since shades of other
          // ramps mean nothing in this one.
          shade = 0;
          for (const Sample& s : samples)
            if (s.ramp == ramp) shade += clamp01(s.shade);
          shade /= best_count;
        }
      }
      int index;
      if (same) {
        const Ramp& r = ramps.list[static_cast<size_t>(ramp)];
        // With 32 steps a shade of 0.5 lands on 15.5; half of the 16 thresholds lift it to step 16
        // and the others leave it at 15.
        int step = static_cast<int>(floor_d(shade * (r.count - 1) + bayer(px, py)));
        index = r.first + std::clamp(step, 0, r.count - 1);
      } else {
        Rgb avg{0, 0, 0};
        for (const Sample& s : samples) {
          Rgb c = ramps.colour(s.ramp, s.shade);
          avg.r += c.r;
          avg.g += c.g;
          avg.b += c.b;
        }
        double n = static_cast<double>(samples.size());
        avg = {avg.r / n, avg.g / n, avg.b / n};
        double best = 1e18;
        index = 0;
        std::vector<int> seen;
        for (const Sample& s : samples) {
          if (std::find(seen.begin(), seen.end(), s.ramp) != seen.end()) continue;
          seen.push_back(s.ramp);
          const Ramp& r = ramps.list[static_cast<size_t>(s.ramp)];
          // Searching only the sampled ramps keeps entries reserved for other uses, such as a text
          // colour, out of blended edges.
          for (int i = r.first; i < r.first + r.count; ++i) {
            double dr = pal[static_cast<std::size_t>(i * 3)] - avg.r,
                   dg = pal[static_cast<std::size_t>(i * 3 + 1)] - avg.g,
                   db = pal[static_cast<std::size_t>(i * 3 + 2)] - avg.b;
            // Green differences weigh most and blue least, roughly as the eye judges them.
            double d = dr * dr * 3.0 + dg * dg * 4.0 + db * db * 2.0;
            if (d < best) {
              best = d;
              index = i;
            }
          }
        }
      }
      img.at(x, y) = static_cast<std::uint8_t>(index);
    }
  }
  return img;
}

void blit(Image& dst, const Image& src, int dx, int dy) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      int tx = dx + x, ty = dy + y;
      // Pixels that fall outside dst are dropped, so a picture may hang over any edge.
      if (tx >= 0 && ty >= 0 && tx < dst.w && ty < dst.h) dst.at(tx, ty) = src.at(x, y);
    }
}

}  // namespace art
