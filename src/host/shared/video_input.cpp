// The video's input formats, as one table: each format's colour of a DAC
// entry and how a row of the frame is written in it.
#include "host/shared/video_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/shared/frame_view.h"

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
// Writes row `y` of the 320x200 picture: `px` its 320 indices, `table`
// their colours.
using WriteRow = void (*)(const std::uint8_t* px, const std::uint32_t* table, int y,
                          std::uint8_t* out);
// Writes a whole picture of packed colours (Colour's, the format's size).
using WritePacked = void (*)(const std::uint32_t* packed, std::uint8_t* out);

struct Format {
  VideoInput input;
  const char* ffmpeg_name;
  int width, height;  // of the input frame
  std::size_t bytes;
  Colour colour;
  WriteRow write_row;
  WritePacked write_packed;
};

constexpr int kW2 = 2 * kW, kH2 = 2 * kH;
constexpr std::uint8_t byte_of(std::uint32_t c, int i) {
  return static_cast<std::uint8_t>(c >> (8 * i));
}

// The planes of a doubled 4:4:4 picture.
void write_planes_444(const std::uint32_t* packed, std::uint8_t* out) {
  for (int i = 0; i < kW2 * kH2; ++i)
    for (int p = 0; p < 3; ++p) out[p * kW2 * kH2 + i] = byte_of(packed[i], p);
}

constexpr Format kFormats[] = {
    // Each pixel a 2x2 block: the luma doubled both ways, one chroma sample
    // per source pixel, so 4:2:0 keeps the colours sharp. Standard
    // definition: BT.601.
    {VideoInput::Yuv420Doubled, "yuv420p", kW2, kH2, std::size_t{6} * kW* kH,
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
     },
     [](const std::uint32_t* packed, std::uint8_t* out) {
       std::uint8_t* u_plane = out + 4 * kW * kH;
       std::uint8_t* v_plane = u_plane + kW * kH;
       for (int i = 0; i < kW2 * kH2; ++i) out[i] = byte_of(packed[i], 0);
       // Each chroma sample the mean of its 2x2 block.
       for (int y = 0; y < kH; ++y)
         for (int x = 0; x < kW; ++x) {
           const std::uint32_t* q = packed + 2 * y * kW2 + 2 * x;
           for (int p = 1; p < 3; ++p)
             (p == 1 ? u_plane : v_plane)[y * kW + x] =
                 static_cast<std::uint8_t>((byte_of(q[0], p) + byte_of(q[1], p) +
                                            byte_of(q[kW2], p) + byte_of(q[kW2 + 1], p) + 2) /
                                           4);
         }
     }},
    // High definition: BT.709, each pixel a 2x2 block too, so that the text
    // screen has room; the share profile's filters scale it up from there.
    {VideoInput::Yuv444Doubled, "yuv444p", kW2, kH2, std::size_t{12} * kW* kH,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return ycbcr(r, g, b, 0.2126, 0.0722); },
     [](const std::uint8_t* px, const std::uint32_t* table, int y, std::uint8_t* out) {
       for (int p = 0; p < 3; ++p) {
         std::uint8_t* row = out + p * kW2 * kH2 + 2 * y * kW2;
         for (int x = 0; x < kW; ++x) row[2 * x] = row[2 * x + 1] = byte_of(table[px[x]], p);
         std::memcpy(row + kW2, row, kW2);
       }
     },
     write_planes_444},
    {VideoInput::Bgr0, "bgr0", kW, kH, std::size_t{4} * kW* kH,
     [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
       return b | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(r) << 16;
     },
     [](const std::uint8_t* px, const std::uint32_t* table, int y, std::uint8_t* out) {
       for (int x = 0; x < kW; ++x) std::memcpy(out + 4 * (y * kW + x), &table[px[x]], 4);
     },
     [](const std::uint32_t* packed, std::uint8_t* out) {
       std::memcpy(out, packed, std::size_t{4} * kW * kH);
     }},
};

const Format& format_of(VideoInput input) {
  for (const Format& f : kFormats)
    if (f.input == input) return f;
  return kFormats[0];
}

// How much of each source pixel an output pixel covers when `src` pixels
// are spread over `out` (out <= src): weights in 1/256, summing to 256.
struct Cover {
  int first = 0;
  std::vector<int> weights;
};
std::vector<Cover> covers(int src, int out) {
  std::vector<Cover> c(static_cast<std::size_t>(out));
  for (int o = 0; o < out; ++o) {
    // Output pixel o spans source [o * src / out, (o + 1) * src / out), in
    // units of 1/out of a source pixel.
    const int from = o * src, to = (o + 1) * src;
    Cover& k = c[static_cast<std::size_t>(o)];
    k.first = from / out;
    int given = 0;
    for (int s = k.first; s * out < to; ++s) {
      const int overlap = std::min(to, (s + 1) * out) - std::max(from, s * out);
      int w = (overlap * 256 + src / 2) / src;
      if ((s + 1) * out >= to) w = 256 - given;  // the rounding goes to the last
      k.weights.push_back(w);
      given += w;
    }
  }
  return c;
}

// The text screen at the format's size: each output pixel the mean colour
// of the text pixels under it, colour by colour (Y'CbCr and RGB alike mix
// linearly).
void text_to_packed(const FrameView& view, const std::uint32_t* table, int width, int height,
                    std::uint32_t* packed) {
  const std::vector<Cover> xs = covers(view.width(), width), ys = covers(view.height(), height);
  for (int y = 0; y < height; ++y) {
    const Cover& cy = ys[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      const Cover& cx = xs[static_cast<std::size_t>(x)];
      std::uint32_t sum[3] = {};
      for (std::size_t j = 0; j < cy.weights.size(); ++j) {
        const std::uint8_t* row = view.row(cy.first + static_cast<int>(j));
        for (std::size_t i = 0; i < cx.weights.size(); ++i) {
          const std::uint32_t c = table[row[cx.first + static_cast<int>(i)]];
          const auto w = static_cast<std::uint32_t>(cy.weights[j] * cx.weights[i]);
          for (int p = 0; p < 3; ++p) sum[p] += w * byte_of(c, p);
        }
      }
      std::uint32_t v = 0;
      for (int p = 0; p < 3; ++p) v |= ((sum[p] + 32768) >> 16) << (8 * p);
      packed[y * width + x] = v;
    }
  }
}

}  // namespace

const char* video_pixel_format(VideoInput input) {
  return format_of(input).ffmpeg_name;
}

std::size_t video_input_bytes(VideoInput input) {
  return format_of(input).bytes;
}

std::size_t frame_to_video_input(const pc::Frame& f, VideoInput input, std::uint8_t* out) {
  const Format& format = format_of(input);
  FrameView view(f);
  ColourTables<std::uint32_t> colours(view, format.colour);
  if (view.text()) {
    std::vector<std::uint32_t> packed(static_cast<std::size_t>(format.width * format.height));
    text_to_packed(view, colours.row(0), format.width, format.height, packed.data());
    format.write_packed(packed.data(), out);
    return format.bytes;
  }
  for (int y = 0; y < kH; ++y) format.write_row(view.row(y), colours.row(y), y, out);
  return format.bytes;
}

}  // namespace host
