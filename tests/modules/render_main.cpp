// module_render <data folder> <file> <order> <ticks a row> <seconds> <out.wav>:
// the project's player and GF1 emulation rendered to a WAV file, for listening
// and for looking at the music with sox.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player_render.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: module_render <dir> <file> <order> <ticks> <seconds> <out.wav>\n");
    return 2;
  }
  std::vector<std::int16_t> pcm = render_with_player(argv[1], argv[2], std::atoi(argv[3]),
                                                     std::atoi(argv[4]), std::atof(argv[5]));
  if (pcm.empty()) {
    std::fprintf(stderr, "module_render: cannot load %s\n", argv[2]);
    return 1;
  }
  std::FILE* f = std::fopen(argv[6], "wb");
  if (!f) return 1;
  auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::fwrite(pcm.data(), 2, pcm.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}
