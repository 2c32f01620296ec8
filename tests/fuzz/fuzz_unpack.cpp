// unpack_pattern over any packed bytes: it reads no further than the data it
// is given, fills exactly one grid, and every cell it stores is one the
// player can use (instrument 0..31 or none, volume 0..63 or none).
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "machine/pc.h"
#include "music/s3m.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that a read past its end is seen.
  std::vector<std::uint8_t> packed(data, data + size);
  fuzz::power_on();
  auto* grid = static_cast<PatternGrid*>(pc::farmalloc(kPatternGridBytes));
  if (!grid) fuzz::fail("the far heap refused a grid");
  // An instrument byte of 5Ah is none the unpacker stores: a cell left
  // unfilled fails the check below.
  std::memset(grid, 0x5A, kPatternGridBytes);

  unpack_pattern(packed.data(), packed.size(), grid);
  for (int i = 0; i < kPatternRows * kPatternChannels; ++i) {
    const PatternCell& c = grid[i];
    FUZZ_CHECK(c.instrument <= 31 || c.instrument == 255, "an instrument index above 31");
    FUZZ_CHECK(c.volume <= 63 || c.volume == 255, "a volume above 63");
  }
  pc::farfree(grid);
  return 0;
}
