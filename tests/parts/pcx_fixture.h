// Any 320x200 picture as a PCX file, for the parts that show whole pictures:
// every pixel as a run of one, so every colour index can appear.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/pc.h"

inline std::vector<std::uint8_t> encode_pcx(const std::vector<std::uint8_t>& pixels,
                                            const std::vector<std::uint8_t>& palette) {
  std::vector<std::uint8_t> pcx(128, 0);
  pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
  pcx[8] = 319 & 0xFF, pcx[9] = 319 >> 8;
  pcx[10] = 199, pcx[65] = 1;
  pcx[66] = 320 & 0xFF, pcx[67] = 320 >> 8;
  for (std::uint8_t px : pixels) {
    pcx.push_back(0xC1);
    pcx.push_back(px);
  }
  pcx.push_back(0x0C);
  for (std::uint8_t c : palette) pcx.push_back(static_cast<std::uint8_t>(c * 4));
  return pcx;
}

// Pixel (x, y) of mode 13h as it stands in video memory.
inline std::uint8_t screen_pixel(int x, int y) {
  const unsigned at = static_cast<unsigned>(y * 320 + x);
  return pc::vram_plane_byte(static_cast<int>(at & 3), static_cast<std::uint16_t>(at >> 2));
}
