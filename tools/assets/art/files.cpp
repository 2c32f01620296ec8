// Writing the data files and their previews: PCX pictures, raw palettes and
// PNG images.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "art.h"

namespace art {

static void put16(Bytes& b, size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// Version 5, run-length encoded, 8 bits, one plane; runs of at most 63 that
// never cross a row, every value of C0h or above written as a run; then 0Ch
// and the palette at 8 bits a component.
Bytes encode_pcx(const Image& img, const Palette6& palette) {
  Bytes out(128, 0);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  put16(out, 8, img.w - 1);
  put16(out, 10, img.h - 1);
  put16(out, 12, 72);
  put16(out, 14, 72);
  out[65] = 1;
  put16(out, 66, img.w + (img.w & 1));
  put16(out, 68, 1);
  for (int y = 0; y < img.h; ++y) {
    int x = 0, line = img.w + (img.w & 1);
    auto pixel = [&](int i) { return i < img.w ? img.at(i, y) : std::uint8_t{0}; };
    while (x < line) {
      std::uint8_t v = pixel(x);
      int run = 1;
      while (x + run < line && run < 63 && pixel(x + run) == v) ++run;
      if (run > 1 || v >= 0xC0) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        out.push_back(v);
      } else {
        out.push_back(v);
      }
      x += run;
    }
  }
  out.push_back(0x0C);
  for (std::uint8_t c : palette) out.push_back(static_cast<std::uint8_t>((c << 2) | (c >> 4)));
  return out;
}

Bytes raw_palette(const Palette6& palette) {
  return Bytes(palette.begin(), palette.end());
}

void write_file(const std::string& path, const Bytes& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

void write_png(const std::string& path, const Image& img, const Palette6& palette, int scale) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("cannot write " + path);
  }
  png_init_io(png, f);
  int w = img.w * scale, h = img.h * scale;
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int i = img.at(x / scale, y / scale) * 3;
      for (int c = 0; c < 3; ++c) {
        std::uint8_t v = palette[static_cast<size_t>(i + c)];
        row[static_cast<size_t>(x) * 3 + c] = static_cast<png_byte>((v << 2) | (v >> 4));
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void Output::file(const std::string& name, const Bytes& data) const {
  write_file(dir + "/" + name, data);
}

void Output::preview(const std::string& name, const Image& img, const Palette6& pal,
                     int scale) const {
  write_png(previews + "/" + name + ".png", img, pal, scale);
}

}  // namespace art
