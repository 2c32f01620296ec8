// Writes the two music modules: music_gen <output folder>.
// With --marks it prints the table of the effects module's sync marks instead.
#include <cstdio>
#include <fstream>
#include <string>

#include "s3m_file.h"
#include "songs.h"

namespace {

// A failed open leaves the stream in a failed state, so the write does nothing and the single test
// at the end covers both steps.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void print_marks() {
  const double kTickHz = 1193182.0 / 4244.0;
  std::printf("| # | order | row | time (s) | part | phase |\n|---|---|---|---|---|---|\n");
  int n = 1;
  for (const music::MarkInfo& m : music::effects_marks()) {
    // Rows are counted through the whole song, 64 to an order, so row 70 prints as order 1, row 6.
    // A row lasts 33 ticks, and the + 1 puts row 0 at 0.117 s.
    double t = (m.row + 1) * 33 / kTickHz;
    std::printf("| %d | %d | %d | %.3f | %s | %s |\n", n++, m.row / 64, m.row % 64, t, m.part,
                m.phase);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--marks") {
    print_marks();
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: music_gen <output folder> | --marks\n");
    return 2;
  }
  std::string dir = argv[1];
  try {
    // The || stops at the first failure, so the second module is then not composed; if only the
    // second fails, the first file stays on disk.
    if (!write_file(dir + "/zt.00d", music::write_s3m(music::compose_effects())) ||
        !write_file(dir + "/zt.00e", music::write_s3m(music::compose_credits()))) {
      std::fprintf(stderr, "music_gen: cannot write into %s\n", dir.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "music_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
