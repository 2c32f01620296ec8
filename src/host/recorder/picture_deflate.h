// The zlib stream (RFC 1950/1951) of a picture's rows, as a PNG's image data
// holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Appends the zlib stream of `size` bytes at `data` to `out`. Throws
// std::bad_alloc when memory runs out.
void deflate_picture(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out);

}  // namespace host
