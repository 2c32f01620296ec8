// load_pcx and decode_pcx_line over any file: the picture must stay inside
// the caller's buffer, whether that is a whole screen from the far heap, a
// smaller far block, or a plain buffer, and a success needs a whole palette.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "machine/pc.h"
#include "platform/files.h"
#include "platform/vga.h"

namespace {

// Header, marker and palette: the least a file can hold and still load.
constexpr std::size_t kSmallestPicture = 128 + 1 + kPaletteBytes;
// A far block of a little over 64 rows, not a whole number of them.
constexpr std::uint32_t kSmallBlock = 64 * kScreenWidth + 100;

bool palette_in_range(const std::uint8_t* palette) {
  for (int i = 0; i < kPaletteBytes; ++i)
    if (palette[i] > 63) return false;
  return true;
}

std::uint8_t* far_block(std::uint32_t bytes) {
  auto* p = static_cast<std::uint8_t*>(pc::farmalloc(bytes));
  if (!p) fuzz::fail("the far heap refused a picture buffer");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::power_on();
  const char* name = fuzz::write_input(data, size);

  std::uint8_t* screen = far_block(kScreenBytes);
  std::uint8_t* palette = far_block(kPaletteBytes);
  const int loaded = load_pcx(name, screen, palette);
  FUZZ_CHECK(loaded == 0 || loaded == 1, "load_pcx returned neither 0 nor 1");
  if (loaded) {
    FUZZ_CHECK(size >= kSmallestPicture, "load_pcx read a picture from a file too short for one");
    FUZZ_CHECK(palette_in_range(palette), "a palette component above 63");
  }

  // A buffer that is not a heap block is taken as a whole screen: the same
  // file must load the same way into it.
  std::vector<std::uint8_t> plain_screen(kScreenBytes, 0);
  std::vector<std::uint8_t> plain_palette(kPaletteBytes, 0);
  FUZZ_CHECK(load_pcx(name, plain_screen.data(), plain_palette.data()) == loaded,
             "a plain buffer and a far block loaded differently");
  FUZZ_CHECK(std::memcmp(plain_screen.data(), screen, kScreenBytes) == 0,
             "a plain buffer and a far block got different pictures");

  // A far block smaller than a screen: the reader knows its size and must
  // stay inside it.
  std::uint8_t* small = far_block(kSmallBlock);
  load_pcx(name, small, palette);

  pc::farfree(small);
  pc::farfree(palette);
  pc::farfree(screen);
  return 0;
}
