// A fast zlib stream (RFC 1950/1951) for the rows of a picture, as a PNG's
// image data holds them. Pictures are written by the thousand, so the
// matches it looks for are only the two that pictures are made of: the same
// bytes as one pixel back (a run of a colour) and as one row up. Each block
// gets Huffman codes of its own (or is stored, where that is smaller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Appends the zlib stream of `size` bytes at `data` to `out`: rows of `stride`
// bytes (a PNG's rows, filter byte included), `pixel_bytes` apart from one
// pixel to the next. Any stride and size work; matches reach no further back
// than deflate allows.
void deflate_picture(const std::uint8_t* data, std::size_t size, std::size_t stride,
                     std::size_t pixel_bytes, std::vector<std::uint8_t>* out);

}  // namespace host
