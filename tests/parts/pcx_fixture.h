// 320x200 pictures as PCX files for the parts' fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

using PixelFn = std::function<std::uint8_t(int x, int y)>;

// The 128-byte header of a 320x200 picture, 8 bits a pixel, one plane.
inline std::vector<std::uint8_t> pcx_header() {
  std::vector<std::uint8_t> pcx(128, 0);
  pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
  pcx[8] = 319 & 0xFF, pcx[9] = 319 >> 8;
  pcx[10] = 199, pcx[65] = 1;
  pcx[66] = 320 & 0xFF, pcx[67] = 320 >> 8;
  return pcx;
}

// Any picture, every pixel as a run of one, so every colour index can
// appear; the palette's 6-bit components are stored as 8-bit values.
inline std::vector<std::uint8_t> encode_pcx(const std::vector<std::uint8_t>& pixels,
                                            const std::vector<std::uint8_t>& palette) {
  std::vector<std::uint8_t> pcx = pcx_header();
  for (std::uint8_t px : pixels) {
    pcx.push_back(0xC1);
    pcx.push_back(px);
  }
  pcx.push_back(0x0C);
  for (std::uint8_t c : palette) pcx.push_back(static_cast<std::uint8_t>(c * 4));
  return pcx;
}

// A picture drawn by a function, each line coded in runs of up to 63; the
// palette bytes go into the file as they are.
inline std::vector<std::uint8_t> encode_pcx_runs(const PixelFn& pixel,
                                                 const std::vector<std::uint8_t>& palette) {
  std::vector<std::uint8_t> pcx = pcx_header();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320;) {
      const std::uint8_t v = pixel(x, y);
      int run = 1;
      while (x + run < 320 && run < 63 && pixel(x + run, y) == v) ++run;
      pcx.push_back(static_cast<std::uint8_t>(0xC0 | run));
      pcx.push_back(v);
      x += run;
    }
  }
  pcx.push_back(0x0C);
  pcx.insert(pcx.end(), palette.begin(), palette.end());
  return pcx;
}
