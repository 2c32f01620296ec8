// PCX pictures of 8 bits a pixel: the 128-byte header, run-length coded rows,
// then a marker byte and a 768-byte palette. The header's fields, the coder's
// runs, the marker and the palette are all the caller's, so a test can make
// the files a reader must refuse or trim.
#pragma once

#include <cstdint>
#include <functional>

#include "formats/bytes.h"

namespace formats::pcx {

struct Header {
  std::uint8_t version = 5;
  std::uint8_t encoding = 1;  // 1: run-length coded, 0: raw bytes
  std::uint8_t bits = 8;
  int xmin = 0, ymin = 0, xmax = 319, ymax = 199;  // 16 bits each, as stored
  int dpi = 0;                                     // both resolutions
  std::uint8_t planes = 1;
  int bytes_per_line = 320;
  int palette_info = 0;  // 1: a colour palette
};

// The header of a width x height picture, as painting programs write it: 72
// dpi, a colour palette, lines of an even number of bytes.
Header picture_header(int width, int height);

Bytes header(const Header& h);

// How rows are coded: runs of at most `longest` equal bytes, never across a
// line. With `single_bytes`, a lone byte below C0h is stored as itself;
// otherwise every pixel goes in a run (longest = 1: each a run of one).
struct Runs {
  int longest = 63;
  bool single_bytes = true;
};

using PixelFn = std::function<std::uint8_t(int x, int y)>;

// Codes `height` lines of `line_bytes` bytes; pixels from x = width on are 0.
Bytes encode_rows(const PixelFn& pixel, int width, int height, int line_bytes, Runs runs = {});

// Header, the coded rows, the marker and the palette bytes as given.
Bytes file(const Header& h, const Bytes& rows, const Bytes& palette, std::uint8_t marker = 0x0C);

// 6-bit DAC components widened to 8 bits the way painting programs do
// (c << 2 | c >> 4, so 63 becomes 255).
Bytes widen_palette(const std::uint8_t* palette6, std::size_t count = 768);

}  // namespace formats::pcx
