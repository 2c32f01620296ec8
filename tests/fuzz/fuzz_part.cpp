// One damaged data file, read by the part that reads it: the first byte of
// the input picks the file (and, for the font, which of its three parts),
// the rest replaces that file's bytes; every other file is the generator's
// own. The part then runs for a few virtual seconds with the timer going and
// a sync mark every few frames, so that it loads, draws and moves through
// its phases with what it read. It may end in its own fatal error; it must
// never touch memory outside its buffers (the sanitizers watch every
// access) nor hang past its time.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/parts.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

namespace fs = std::filesystem;

constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr std::uint64_t kFramesBetweenMarks = 8;

// A host that lets the demo print its fatal error, keeps quiet about damaged
// fonts and pictures, and raises a sync mark every few frames. It looks at
// the picture of those frames only: the screen's scan-out still runs under
// the sanitizers, at an eighth of the cost.
class PartHost : public pc::Host {
 public:
  void frame(const pc::Frame&, std::uint64_t number) override {
    if (number % kFramesBetweenMarks == 0) music_sync_flag = 1;
  }
  void console_out(std::string_view) override {}
  bool wants_picture(std::uint64_t number) override { return number % kFramesBetweenMarks == 0; }
  void warning(std::string_view) override {}
  int console_in() override { return -1; }
};

void slide_show_then_zoom() {
  run_cross_fader(0);
  run_zoom_bear();
}
void slide_show() {
  run_cross_fader(0);
}
void warp() {
  run_warp_bear(0);
}

struct Target {
  std::vector<const char*> files;  // all of them get the input's bytes
  void (*run)();
  pc::Nanos limit;
};

// The stills and their palettes are damaged all at once, so that the first
// one the slide show loads already holds the input. Each part runs for as
// long as it takes to read its file and draw with it; running longer reached
// no new code with the generator's files (the zoom reads its pictures only
// after the whole slide show).
const Target targets[] = {
    {{"zt.012"}, run_doom_plasma, kSecond / 2},
    {{"zt.012"}, run_credits, 4 * kSecond},
    {{"zt.012"}, run_greetings, 2 * kSecond},
    {{"zt.003"}, run_crazy_logo, 2 * kSecond},
    {{"zt.008"}, run_star_field, 1 * kSecond},
    {{"zt.017", "zt.005", "zt.00a", "zt.007", "zt.010", "zt.00c"}, slide_show, 3 * kSecond},
    {{"zt.016", "zt.004", "zt.009", "zt.006", "zt.00f", "zt.00b"}, slide_show, 3 * kSecond},
    {{"zt.001"}, slide_show_then_zoom, 8 * kSecond},
    {{"zt.011"}, slide_show_then_zoom, 8 * kSecond},
    {{"zt.000"}, warp, kSecond / 2},
    {{"zt.002"}, run_credits, 4 * kSecond},
    {{"zt.013"}, run_title, 2 * kSecond},
    {{"zt.014"}, run_title, 2 * kSecond},
    {{"zt.015"}, run_greetings, 2 * kSecond},
};
constexpr std::size_t kTargets = std::size(targets);

PartHost part_host;
std::string folder;
const Target* damaged = nullptr;  // the target whose files hold an input

void remove_folder() {
  if (!folder.empty()) fs::remove_all(folder);
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fuzz::fail("cannot write a data file (open files leaked?)");
  if (size && std::fwrite(data, 1, size, f) != size) fuzz::fail("cannot write a data file");
  if (std::fclose(f) != 0) fuzz::fail("cannot write a data file");
}

// The generator's bytes of every data file, read once: they are written back
// over the files an input replaced. (Copying the files each time could fail
// with EINTR: libFuzzer's time-out check is a SIGALRM every 16 s, set up
// without SA_RESTART, and it may come in mid-copy.)
std::map<std::string, std::vector<std::uint8_t>> originals;

std::vector<std::uint8_t> read_whole(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fuzz::fail(("cannot open " + path.filename().string()).c_str());
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
    bytes.insert(bytes.end(), block, block + n);
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) fuzz::fail(("cannot read " + path.filename().string()).c_str());
  return bytes;
}

// A private copy of the generator's data files, made once per process.
const std::string& data_folder() {
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cobalt_fuzz_part_XXXXXX";
    if (!::mkdtemp(pattern.data())) fuzz::fail("cannot make a temporary data folder");
    folder = pattern;
    std::atexit(remove_folder);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(COBALT_DATA_DIR, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("zt.", 0) != 0) continue;
      const auto& bytes = originals[name] = read_whole(entry.path());
      write_file(folder + "/" + name, bytes.data(), bytes.size());
    }
    if (ec) fuzz::fail(("cannot list the data files: " + ec.message()).c_str());
  }
  return folder;
}

// Puts the generator's bytes back into the files the last input replaced.
void restore_files() {
  if (!damaged) return;
  for (const char* name : damaged->files) {
    const auto original = originals.find(name);
    if (original == originals.end())
      fuzz::fail(("the generator made no " + std::string(name)).c_str());
    write_file(folder + "/" + name, original->second.data(), original->second.size());
  }
  damaged = nullptr;
}

void (*current_run)() = nullptr;

int part_program(int, char**) {
  install_timer();
  start_timer([] {});
  set_graphics_mode();
  current_run();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& dir = data_folder();
  restore_files();
  const Target& target = targets[data[0] % kTargets];
  for (const char* name : target.files) write_file(dir + "/" + name, data + 1, size - 1);
  damaged = &target;

  pc::power_on(&part_host);
  pc::set_data_dir(dir.c_str());
  pc::set_time_limit(target.limit);
  music_sync_flag = 0;
  current_run = target.run;
  const int code = pc::run(part_program, 0, nullptr);
  FUZZ_CHECK(code == 0 || code == 124 || code == 255, "a part ended with a strange exit code");
  return 0;
}
