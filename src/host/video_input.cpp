// The video's input formats, as one table: each format's colour of a DAC
// entry and how a row of the frame is written in it.
#include "host/video_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/frame_view.h"

namespace host {

namespace {

constexpr int kW = pc::kFrameWidth, kH = pc::kFrameHeight;

// Y'CbCr of an 8-bit RGB colour in studio range, packed Y | Cb << 8 | Cr << 16.
std::uint32_t ycbcr(double r, double g, double b, double kr, double kb) {
  double y = kr * r + (1 - kr - kb) * g + kb * b;
  double cb = (b - y) / (2 * (1 - kb));
  double cr = (r - y) / (2 * (1 - kr));
  auto level = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return level(16 + 219 * y / 255) | level(128 + 224 * cb / 255) << 8 |
         level(128 + 224 * cr / 255) << 16;
}

using Colour = std::uint32_t (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Writes row `y` of the picture: `px` its 320 indices, `table` their colours.
using WriteRow = void (*)(const std::uint8_t* px, const std::uint32_t* table, int y,
                          std::uint8_t* out);

struct Format {
  VideoInput input;
  const char* ffmpeg_name;
  int bytes_per_pixel;  // of the 320x200 frame
  Colour colour;
  WriteRow write_row;
};

constexpr Format kFormats[] = {
    // Each pixel a 2x2 block: the luma doubled both ways, one chroma sample
    // per source pixel, so 4:2:0 keeps the colours sharp. Standard
    // definition: BT.601.
    {VideoInput::Yuv420Doubled, "yuv420p", 6,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return ycbcr(r, g, b, 0.299, 0.114); },
     [](const std::uint8_t* px, const std::uint32_t* table, int y, std::uint8_t* out) {
       std::uint8_t* u_plane = out + 4 * kW * kH;
       std::uint8_t* v_plane = u_plane + kW * kH;
       std::uint8_t* row = out + 2 * y * 2 * kW;
       for (int x = 0; x < kW; ++x) {
         std::uint32_t c = table[px[x]];
         row[2 * x] = row[2 * x + 1] = static_cast<std::uint8_t>(c);
         u_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 8);
         v_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 16);
       }
       std::memcpy(row + 2 * kW, row, 2 * kW);
     }},
    // High definition: BT.709, one sample of each plane a pixel.
    {VideoInput::Yuv444Bt709, "yuv444p", 3,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return ycbcr(r, g, b, 0.2126, 0.0722); },
     [](const std::uint8_t* px, const std::uint32_t* table, int y, std::uint8_t* out) {
       std::uint8_t* u_plane = out + kW * kH;
       std::uint8_t* v_plane = u_plane + kW * kH;
       for (int x = 0; x < kW; ++x) {
         std::uint32_t c = table[px[x]];
         out[y * kW + x] = static_cast<std::uint8_t>(c);
         u_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 8);
         v_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 16);
       }
     }},
    {VideoInput::Bgr0, "bgr0", 4,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
       return b | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(r) << 16;
     },
     [](const std::uint8_t* px, const std::uint32_t* table, int y, std::uint8_t* out) {
       for (int x = 0; x < kW; ++x) std::memcpy(out + 4 * (y * kW + x), &table[px[x]], 4);
     }},
};

const Format& format_of(VideoInput input) {
  for (const Format& f : kFormats)
    if (f.input == input) return f;
  return kFormats[0];
}

}  // namespace

const char* video_pixel_format(VideoInput input) {
  return format_of(input).ffmpeg_name;
}

std::size_t video_input_bytes(VideoInput input) {
  return static_cast<std::size_t>(format_of(input).bytes_per_pixel) * kW * kH;
}

std::size_t frame_to_video_input(const pc::Frame& f, VideoInput input, std::uint8_t* out) {
  const Format& format = format_of(input);
  FrameView view(f);
  ColourTables<std::uint32_t> colours(view, format.colour);
  std::uint8_t scaled[kW];
  for (int y = 0; y < kH; ++y) {
    // The source row under this row's centre, and each pixel's column.
    int source = (y * view.height() + view.height() / 2) / kH;
    const std::uint8_t* px = view.row(source);
    if (view.width() != kW) {
      for (int x = 0; x < kW; ++x) scaled[x] = px[(x * view.width() + view.width() / 2) / kW];
      px = scaled;
    }
    format.write_row(px, colours.row(source), y, out);
  }
  return video_input_bytes(input);
}

}  // namespace host
