// Enlarges an indexed picture into 32-bit pixels in one pass: each index goes
// through a table of colours, and each axis is scaled sharply. Where the
// output is a whole multiple of the source that is plain nearest neighbour;
// elsewhere the picture is enlarged (in effect) by the largest whole number
// that fits and then smoothed linearly to the output size, so edges stay
// crisp and no row or column comes out wider than its neighbours. Only the
// part of the output that a changed part of the source covers is drawn.
//
// Works on any 32-bit pixel format with 8-bit channels (the smoothing blends
// byte by byte).
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

class SharpScaler {
 public:
  // A source of src_w x src_h pixels drawn into an out_w x out_h box.
  void configure(int src_w, int src_h, int out_w, int out_h);
  int out_w() const { return static_cast<int>(x_taps_.size()); }
  int out_h() const { return static_cast<int>(y_taps_.size()); }

  // The output rectangle (box coordinates) that source rectangle `src` covers.
  PixelRect output_of(const PixelRect& src) const;

  // Draws the output of source rectangle `src`: `pixels` is the whole
  // source (src_w a row), `row_colours` the 256 colours of each source row
  // (a pointer a row: a picture whose colours changed part way down has
  // rows in other colours), `box` the output box's top-left pixel, `pitch`
  // the output's row length in pixels. Returns the output rectangle drawn,
  // in box coordinates.
  PixelRect draw(const std::uint8_t* pixels, const std::uint32_t* const* row_colours,
                 const PixelRect& src, std::uint32_t* box, int pitch) const;

 private:
  // An output coordinate's source: `a`, blended with `b` by weight/256.
  struct Tap {
    std::uint16_t a = 0, b = 0;
    std::uint16_t weight = 0;  // 0..255, 0: `a` alone
  };
  static std::vector<Tap> make_taps(int src, int out);
  // First and last output coordinate that each source coordinate reaches.
  static void make_reach(const std::vector<Tap>& taps, int src, std::vector<int>* first,
                         std::vector<int>* last);

  int src_w_ = 0, src_h_ = 0;
  std::vector<Tap> x_taps_, y_taps_;
  std::vector<int> x_first_, x_last_, y_first_, y_last_;
};

// Which parts of an indexed picture changed between two frames: a pixel
// counts as changed when its index or the colour of its index in its row
// changed (colours a row, as for draw). Returns up to `max_rects`
// rectangles covering every change (nearby rows merged), or nothing when
// nothing changed.
std::vector<PixelRect> changed_rects(const std::uint8_t* before,
                                     const std::uint32_t* const* colours_before,
                                     const std::uint8_t* after,
                                     const std::uint32_t* const* colours_after, int w, int h,
                                     std::size_t max_rects = 16);

}  // namespace host
