// module_render <data folder> <file> <order> <ticks a row> <seconds> <out.wav>:
// the project's player and GF1 emulation rendered to a WAV file from the first
// row on, for listening
// and for looking at the music with sox.
#include <cstdio>
#include <cstdlib>

#include "formats/wav.h"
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
  return formats::write_file(argv[6], formats::wav::file(pcm)) ? 0 : 1;
}
