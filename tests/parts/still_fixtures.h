// Small stand-ins for the slide show's and the zoom's data files: six stills
// whose pixels and palettes tell them apart, their raw palettes, the bear
// and its cells, in a folder of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "pcx_fixture.h"

// Palette entries all of one 8-bit value, so the loader's shift gives
// palette_value / 4.
inline std::vector<std::uint8_t> pcx_of(const PixelFn& pixel, std::uint8_t palette_value) {
  return encode_pcx_runs(pixel, std::vector<std::uint8_t>(768, palette_value));
}

struct StillFiles {
  const char* picture;
  const char* palette;
};
inline constexpr StillFiles kStillFiles[6] = {
    {"zt.017", "zt.016"}, {"zt.005", "zt.004"}, {"zt.00a", "zt.009"},
    {"zt.007", "zt.006"}, {"zt.010", "zt.00f"}, {"zt.00c", "zt.00b"},
};

// Still s (0..5): pixel 10 * (s + 1) + x mod 4, so each plane differs; shown
// in DAC level s + 1, faded to level 40 + s.
inline std::uint8_t still_pixel(int s, int x, int) {
  return static_cast<std::uint8_t>(10 * (s + 1) + x % 4);
}
inline std::uint8_t still_level(int s) {
  return static_cast<std::uint8_t>(s + 1);
}
inline std::uint8_t fade_level_of(int s) {
  return static_cast<std::uint8_t>(40 + s);
}

inline std::uint8_t bear_pixel(int x, int y) {
  return static_cast<std::uint8_t>((x + 13 * y) & 0xFF);
}
// Cell k: a colour-0 frame two pixels wide around a block of colour 200 + k.
inline std::uint8_t cells_pixel(int x, int y) {
  const int k = (y / 24) * 5 + x / 54;
  if (x >= 270 || k > 10) return 0;
  const int cx = x % 54, cy = y % 24;
  return (cx < 2 || cx >= 52 || cy < 2 || cy >= 22) ? 0 : static_cast<std::uint8_t>(200 + k);
}

inline std::filesystem::path make_still_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  for (int s = 0; s < 6; ++s) {
    write_bytes(dir / kStillFiles[s].picture,
                pcx_of([s](int x, int y) { return still_pixel(s, x, y); },
                       static_cast<std::uint8_t>(4 * still_level(s))));
    // One byte more than a palette: only the first 768 are read.
    write_bytes(dir / kStillFiles[s].palette, std::vector<std::uint8_t>(769, fade_level_of(s)));
  }
  write_bytes(dir / "zt.001", pcx_of(bear_pixel, 0));
  write_bytes(dir / "zt.011", pcx_of(cells_pixel, 0));
  return dir;
}
