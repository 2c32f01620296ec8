// Frame colour conversion and the PNG writer (libpng).
#include "host/picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace host {

// rgb must have room for 3 bytes a pixel, 192,000 in all. Only the 320x200 picture is converted;
// text is left to frame_picture.
void frame_to_rgb(const pc::Frame& f, std::uint8_t* rgb) {
  std::uint8_t colours[768];
  const std::uint8_t* dac = nullptr;
  for (int y = 0; y < pc::kFrameHeight; ++y) {
    // Each row in the colours it was drawn with.
    if (const std::uint8_t* d = pc::row_dac(f, y); d != dac) {
      // Rows that share a DAC share the converted table, so the 768 components are converted again
      // only when the pointer changes. It starts null, so the first row fills the table.
      dac = d;
      for (int i = 0; i < 768; ++i) colours[i] = dac_to_8bit(dac[i]);
    }
    // i counts pixels from the start of the picture, not of the row. Colour index 5 takes its
    // components from bytes 15 to 17 of the table.
    for (int i = y * pc::kFrameWidth; i < (y + 1) * pc::kFrameWidth; ++i) {
      const std::uint8_t* c = &colours[3 * f.pixels[i]];
      rgb[3 * i] = c[0];
      rgb[3 * i + 1] = c[1];
      rgb[3 * i + 2] = c[2];
    }
  }
}

Picture frame_picture(const pc::Frame& f) {
  Picture p;
  // An empty text buffer marks a graphics frame. Otherwise text holds one colour index for each
  // pixel of the text screen.
  if (f.text.empty()) {
    p.width = pc::kFrameWidth;
    p.height = pc::kFrameHeight;
    p.rgb.resize(3 * static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    frame_to_rgb(f, p.rgb.data());
    return p;
  }
  p.width = pc::kTextWidth;
  p.height = pc::kTextHeight;
  p.rgb.resize(3 * f.text.size());
  std::uint8_t colours[768];
  // One table is enough here, as the text screen uses f.dac for all its rows.
  for (int i = 0; i < 768; ++i) colours[i] = dac_to_8bit(f.dac[i]);
  for (std::size_t i = 0; i < f.text.size(); ++i)
    std::memcpy(&p.rgb[3 * i], &colours[3 * f.text[i]], 3);
  return p;
}

// Nearest-pixel scaling: each output pixel copies the source pixel under its centre, with no
// blending.
std::vector<std::uint8_t> frame_to_rgb_scaled(const pc::Frame& f, int width, int height) {
  Picture src = frame_picture(f);
  auto at = [](int x, int y, int row_pixels) {
    return 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(row_pixels) +
                static_cast<std::size_t>(x));
  };
  // The offset of the row just past the last is the size of the whole picture in bytes.
  std::vector<std::uint8_t> out(at(0, height, width));
  for (int y = 0; y < height; ++y) {
    // The centre of row y is (2y + 1) / (2 * height) of the way down. From 200 rows to 240, rows 2
    // and 3 both give 2, and the last, 239, gives 479 * 200 / 480 = 199, so the result stays
    // inside the source.
    int sy = (2 * y + 1) * src.height / (2 * height);
    for (int x = 0; x < width; ++x) {
      int sx = (2 * x + 1) * src.width / (2 * width);
      std::memcpy(&out[at(x, y, width)], &src.rgb[at(sx, sy, src.width)], 3);
    }
  }
  return out;
}

namespace {

// The picture's rows, and its palette for an indexed picture.
struct PngImage {
  int width = 0;
  int height = 0;
  // Borrowed, not owned: the pixels must outlive the write. One byte a pixel with a palette, three
  // without.
  const std::uint8_t* rows = nullptr;  // top row first, rows packed
  const std::uint8_t* dac = nullptr;   // 768 six-bit components; null: RGB rows
};

bool write_png_image(const std::string& path, const PngImage& image, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // info is null if either allocation failed, so one test covers both, and the destroy call
  // accepts a null png.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    *error = "out of memory writing '" + path + "'";
    return false;
  }
  // With no error handler given, libpng reports an error by jumping back here, where setjmp then
  // returns nonzero. File, png and info are not changed after this point, so the clean-up can rely
  // on them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    *error = "cannot write '" + path + "'";
    return false;
  }
  png_init_io(png, file);
  const auto width = static_cast<std::size_t>(image.width);
  std::size_t row_bytes = 3 * width;
  if (image.dac) {
    // Indices compress well unfiltered, and fast at a low level: pictures
    // are written by the thousand.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
      palette[i] = {dac_to_8bit(image.dac[3 * i]), dac_to_8bit(image.dac[3 * i + 1]),
                    dac_to_8bit(image.dac[3 * i + 2])};
    // The palette has to be set before png_write_info, which writes the chunks that precede the
    // pixels.
    png_set_PLTE(png, info, palette, 256);
    row_bytes = width;
  } else {
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.rows + row_bytes * static_cast<std::size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Data still in the stdio buffer is written now, so a full disk may show up only here.
  if (std::fclose(file) != 0) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// The null palette selects RGB rows.
bool write_png(const std::string& path, const std::uint8_t* rgb, int width, int height,
               std::string* error) {
  return write_png_image(path, {width, height, rgb, nullptr}, error);
}

// Writes the smaller indexed form when one palette covers the picture, and RGB otherwise or when
// true_colour asks for it.
bool write_frame_png(const std::string& path, const pc::Frame& f, bool true_colour,
                     std::string* error) {
  constexpr std::size_t kTextPixels = std::size_t{pc::kTextWidth} * pc::kTextHeight;
  if (!true_colour && f.text.size() == kTextPixels)  // the text screen has one palette
    return write_png_image(path, {pc::kTextWidth, pc::kTextHeight, f.text.data(), f.dac}, error);
  // Entries in later_colours mean that rows may use different palettes, which a single PNG palette
  // cannot hold.
  if (!true_colour && f.text.empty() && f.later_colours.empty())
    return write_png_image(path, {pc::kFrameWidth, pc::kFrameHeight, f.pixels, f.dac}, error);
  // p owns the converted pixels and stays alive until the write returns.
  Picture p = frame_picture(f);
  return write_png_image(path, {p.width, p.height, p.rgb.data(), nullptr}, error);
}

}  // namespace host
