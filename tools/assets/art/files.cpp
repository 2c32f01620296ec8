// Writing the data files and their previews: PCX pictures, raw palettes and
// PNG images.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "art.h"
#include "formats/bytes.h"
#include "formats/pcx.h"

namespace art {

// Version 5, run-length encoded, 8 bits, one plane; runs of at most 63 that
// never cross a row, every value of C0h or above written as a run; then 0Ch
// and the palette at 8 bits a component.
Bytes encode_pcx(const Image& img, const Palette6& palette) {
  const formats::pcx::Header header = formats::pcx::picture_header(img.w, img.h);
  const Bytes rows = formats::pcx::encode_rows([&](int x, int y) { return img.at(x, y); }, img.w,
                                               img.h, header.bytes_per_line);
  return formats::pcx::file(header, rows, formats::pcx::widen_palette(palette.data()));
}

Bytes raw_palette(const Palette6& palette) {
  return Bytes(palette.begin(), palette.end());
}

void write_file(const std::string& path, const Bytes& data) {
  if (!formats::write_file(path, data)) throw std::runtime_error("cannot write " + path);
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
        row[static_cast<size_t>(x * 3 + c)] = static_cast<png_byte>((v << 2) | (v >> 4));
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
