/*
 * Assembles a PCX image in memory: a 128-byte header, run-length packed rows, a marker byte and a
 * palette. The rows are packed separately from the header, so encode_rows must get the same line
 * length as bytes_per_line, or a reader would split the rows in the wrong places.
 */
#include "formats/pcx.h"

namespace formats::pcx {

Header picture_header(int width, int height) {
  Header h;
  h.xmax = width - 1;
  h.ymax = height - 1;
  h.dpi = 72;
  h.bytes_per_line = width + (width & 1);
  h.palette_info = 1;
  return h;
}

Bytes header(const Header& h) {
  Bytes out(128, 0);
  out[0] = 0x0A;
  out[1] = h.version;
  out[2] = h.encoding;
  out[3] = h.bits;
  const int words[] = {h.xmin, h.ymin, h.xmax, h.ymax, h.dpi, h.dpi};
  for (std::size_t i = 0; i < 6; ++i) put16(out, 4 + 2 * i, static_cast<std::uint32_t>(words[i]));
  out[65] = h.planes;
  put16(out, 66, static_cast<std::uint32_t>(h.bytes_per_line));
  put16(out, 68, static_cast<std::uint32_t>(h.palette_info));
  return out;
}

Bytes encode_rows(const PixelFn& pixel, int width, int height, int line_bytes, Runs runs) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    auto at = [&](int x) { return x < width ? pixel(x, y) : std::uint8_t{0}; };
    for (int x = 0; x < line_bytes;) {
      const std::uint8_t v = at(x);
      int run = 1;
      while (x + run < line_bytes && run < runs.longest && at(x + run) == v) ++run;
      // A byte with both top bits set reads as a run count, so even a lone 0xC5 is written as C1
      // C5. The count has six bits, which limits runs.longest to 63.
      if (run > 1 || v >= 0xC0 || !runs.single_bytes)
        out.push_back(static_cast<std::uint8_t>(0xC0 | run));
      out.push_back(v);
      x += run;
    }
  }
  return out;
}

Bytes file(const Header& h, const Bytes& rows, const Bytes& palette, std::uint8_t marker) {
  Bytes out = header(h);
  out.insert(out.end(), rows.begin(), rows.end());
  out.push_back(marker);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

Bytes widen_palette(const std::uint8_t* palette6, std::size_t count) {
  Bytes out(count);
  // Repeating the top bits at the bottom maps 63 to 252 | 3 = 255, and 0 to 0.
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::uint8_t>(palette6[i] << 2 | palette6[i] >> 4);
  return out;
}

}  // namespace formats::pcx
