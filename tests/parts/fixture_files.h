// Small stand-ins for the parts' data files, written into a folder of their
// own: a font, the circle blocks and a picture with a window of colour 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pcx_fixture.h"

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Every glyph an 8-row block 6 pixels wide, advance 6.
inline std::vector<std::uint8_t> fixture_font() {
  const int h = 8;
  std::vector<std::uint8_t> font = {h};
  for (int code = 32; code <= 122; ++code) {
    font.push_back(6);
    for (int r = 0; r < h; ++r) {
      font.push_back(code == 32 ? 0 : 0xFC);
      font.push_back(0);
      font.push_back(0);
    }
  }
  return font;
}

// 32 blocks of 128 rows x 16 bytes: a filled band in the middle of each box.
inline std::vector<std::uint8_t> fixture_circles() {
  std::vector<std::uint8_t> data(32 * 2048, 0);
  for (int b = 0; b < 32; ++b)
    for (int r = 32; r < 96; ++r)
      for (int k = 4; k < 12; ++k) data[static_cast<std::size_t>(b * 2048 + r * 16 + k)] = 0xFF;
  return data;
}

// 320 x 200, colour 7 with a colour-0 window in the middle, run-length coded.
inline std::vector<std::uint8_t> fixture_picture() {
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) palette.push_back(static_cast<std::uint8_t>(i));
  return encode_pcx_runs(
      [](int x, int y) -> std::uint8_t {
        return (y >= 40 && y < 160 && x >= 80 && x < 240) ? 0 : 7;
      },
      palette);
}

inline std::filesystem::path make_fixture_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  write_bytes(dir / "zt.012", fixture_font());
  write_bytes(dir / "zt.003", fixture_circles());
  write_bytes(dir / "zt.008", fixture_picture());
  return dir;
}
