// One picture of a frame, as every output turns it into colours: what the
// monitor shows (the 320x200 picture in the graphics modes, the 720x400 text
// screen in text mode) as DAC registers row by row, each row with the DAC it
// was drawn with. The PNG writer, the video, the live window and the page
// all draw a frame as a loop over its rows through colour tables made here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/frame.h"

namespace host {

// A 6-bit DAC component (0..63) as 8 bits, the standard way: the top bits
// repeat into the bottom so that 63 becomes 255.
constexpr std::uint8_t dac_to_8bit(std::uint8_t c) {
  c &= 63;
  return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

class FrameView {
 public:
  // The view reads `f`, which must outlive it.
  explicit FrameView(const pc::Frame& f) {
    text_ = !f.text.empty();
    width_ = text_ ? pc::kTextWidth : pc::kFrameWidth;
    height_ = text_ ? pc::kTextHeight : pc::kFrameHeight;
    indices_ = text_ ? f.text.data() : f.pixels;
    // The text screen is drawn in one palette.
    for (int y = 0; y < height_; ++y)
      row_dac_[static_cast<std::size_t>(y)] = text_ ? f.dac : pc::row_dac(f, y);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  bool text() const { return text_; }
  // All rows' indices, top row first, rows packed.
  const std::uint8_t* indices() const { return indices_; }
  const std::uint8_t* row(int y) const {
    return indices_ + static_cast<std::ptrdiff_t>(y) * width_;
  }
  // The DAC (768 six-bit components) row `y` was drawn with.
  const std::uint8_t* dac(int y) const { return row_dac_[static_cast<std::size_t>(y)]; }

 private:
  bool text_ = false;
  int width_ = 0, height_ = 0;
  const std::uint8_t* indices_ = nullptr;
  std::array<const std::uint8_t*, pc::kTextHeight> row_dac_ = {};
};

// The colours of a view's rows as one output wants them: `map(r, g, b)`,
// with 8-bit components, gives the output's colour of type T. One table of
// 256 is made for each DAC the frame shows, and each row points at its own.
template <typename T>
class ColourTables {
 public:
  ColourTables() = default;
  template <typename Map>
  ColourTables(const FrameView& view, Map map) {
    set(view, map);
  }

  template <typename Map>
  void set(const FrameView& view, Map map) {
    tables_.clear();
    rows_.assign(static_cast<std::size_t>(view.height()), nullptr);
    const std::uint8_t* dac = nullptr;
    // Tables are made first and pointed at after, as the vector may move.
    std::vector<std::size_t> table_of(rows_.size());
    for (int y = 0; y < view.height(); ++y) {
      if (view.dac(y) != dac) {
        dac = view.dac(y);
        std::array<T, 256>& t = tables_.emplace_back();
        for (int i = 0; i < 256; ++i)
          t[static_cast<std::size_t>(i)] = map(dac_to_8bit(dac[3 * i]), dac_to_8bit(dac[3 * i + 1]),
                                               dac_to_8bit(dac[3 * i + 2]));
      }
      table_of[static_cast<std::size_t>(y)] = tables_.size() - 1;
    }
    for (std::size_t y = 0; y < rows_.size(); ++y) rows_[y] = tables_[table_of[y]].data();
  }

  // The table of row `y`, and all rows' tables in order.
  const T* row(int y) const { return rows_[static_cast<std::size_t>(y)]; }
  const T* const* rows() const { return rows_.data(); }

 private:
  std::vector<std::array<T, 256>> tables_;
  std::vector<const T*> rows_;
};

}  // namespace host
