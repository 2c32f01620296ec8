// The pictures' zlib stream, by libdeflate: whole-buffer compression, several
// times zlib's speed at the same size for the rows of a picture.
#include "host/recorder/picture_deflate.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace host {

namespace {

// Level 1 (libdeflate's fastest with Huffman codes of each block's own
// counts): the pictures come by the thousand, and a VGA frame's runs and
// repeated rows compress well at any level.
constexpr int kLevel = 1;

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

void deflate_picture(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out) {
  // Each thread keeps its compressor (about 100 KB of tables) from one picture to the next.
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(kLevel));
  if (!compressor) throw std::bad_alloc();
  const std::size_t at = out->size();
  out->resize(at + libdeflate_zlib_compress_bound(compressor.get(), size));
  const std::size_t n =
      libdeflate_zlib_compress(compressor.get(), data, size, out->data() + at, out->size() - at);
  if (n == 0) throw std::bad_alloc();  // cannot happen with the bound's room
  out->resize(at + n);
}

}  // namespace host
