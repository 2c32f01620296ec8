// 320x200 pictures as PCX files for the parts' fixtures, from the formats kit.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/pcx.h"

using PixelFn = formats::pcx::PixelFn;

// Any picture, every pixel as a run of one, so every colour index can
// appear; the palette's 6-bit components are stored as 8-bit values.
inline std::vector<std::uint8_t> encode_pcx(const std::vector<std::uint8_t>& pixels,
                                            const std::vector<std::uint8_t>& palette) {
  const auto pixel = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 320 + x)]; };
  return formats::pcx::file({}, formats::pcx::encode_rows(pixel, 320, 200, 320, {1, false}),
                            formats::pcx::widen_palette(palette.data(), palette.size()));
}

// A picture drawn by a function, each line coded in runs of up to 63; the
// palette bytes go into the file as they are.
inline std::vector<std::uint8_t> encode_pcx_runs(const PixelFn& pixel,
                                                 const std::vector<std::uint8_t>& palette) {
  return formats::pcx::file({}, formats::pcx::encode_rows(pixel, 320, 200, 320, {63, false}),
                            palette);
}
