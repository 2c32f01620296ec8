// The quiet host and the data folder of the fuzz harnesses.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/inspect.h"
#include "machine/pc.h"

namespace fuzz {

namespace {

constexpr const char* kInputName = "fuzz.in";
// Virtual time after which the next input starts on a fresh machine.
constexpr pc::Nanos kPowerOnAgainAfterNs = 10LL * 60 * 1000000000;

class QuietHost : public pc::Host {
 public:
  void console_out(std::string_view text) override {
    if (!text.empty()) fail("a reader printed to the console");
  }
  int console_in() override { return -1; }
  // Damaged data is what the harnesses feed; its warnings are expected.
  void warning(std::string_view) override {}
  // The readers never look at the screen: composing it would only cost time.
  bool wants_picture(std::uint64_t) override { return false; }
};

QuietHost quiet_host;

// One folder per process, so that parallel fuzzing jobs never share a file.
// It is removed when the process ends normally.
std::string folder;
std::string input_path;

void remove_folder() {
  if (folder.empty()) return;
  std::remove(input_path.c_str());
  ::rmdir(folder.c_str());
}

const std::string& data_folder() {
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cobalt_fuzz_XXXXXX";
    if (!::mkdtemp(pattern.data())) fail("cannot make a temporary data folder");
    folder = pattern;
    input_path = folder + "/" + kInputName;
    std::atexit(remove_folder);
  }
  return folder;
}

}  // namespace

void power_on() {
  static bool powered = false;
  if (powered && pc::heap_bytes_in_use() != 0) fail("an input left far memory allocated");
  if (!powered || pc::now() > kPowerOnAgainAfterNs) {
    pc::power_on(&quiet_host);
    powered = true;
  }
}

const char* write_input(const std::uint8_t* data, std::size_t size) {
  pc::set_data_dir(data_folder().c_str());
  // A reader that leaks open files shows up here: the process runs out of
  // handles and this open fails.
  std::FILE* f = std::fopen(input_path.c_str(), "wb");
  if (!f) fail("cannot write the input file (open files leaked?)");
  if (size && std::fwrite(data, 1, size, f) != size) fail("cannot write the input file");
  if (std::fclose(f) != 0) fail("cannot write the input file");
  return kInputName;
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
