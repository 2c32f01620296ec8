// load_file over any file: it returns the file's bytes in a far block of
// exactly the file's length, or null for an empty file or one that no far
// block can hold; never a block that differs from the file.
#include <cstring>

#include "fuzz_support.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::power_on();
  const char* name = fuzz::write_input(data, size);

  std::uint8_t* block = load_file(name);
  const bool fits = size >= 1 && size <= pc::kFarBlockMax;
  FUZZ_CHECK((block != nullptr) == fits, "load_file took or refused the wrong files");
  if (block) {
    FUZZ_CHECK(pc::farsize(block) == size, "load_file's block is not the file's length");
    FUZZ_CHECK(std::memcmp(block, data, size) == 0, "load_file's block differs from the file");
    free_file(block);
  }
  FUZZ_CHECK(pc::heap_bytes_in_use() == 0, "load_file left far memory allocated");
  return 0;
}
