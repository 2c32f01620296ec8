// zt_art: writes the demo's pictures, palettes, circle images, texture and
// font into a data folder, with PNG previews in its previews/ subfolder.
//
//   zt_art DIR            write the data files and the previews
#include <cstdio>
#include <exception>
#include <filesystem>

#include "art.h"

int main(int argc, char** argv) {
  try {
    if (argc != 2 || argv[1][0] == '-') {
      std::fprintf(stderr, "usage: zt_art DIR\n");
      return 2;
    }
    art::Output out{argv[1], std::string(argv[1]) + "/previews"};
    std::filesystem::create_directories(out.previews);
    art::make_font(out);
    art::make_circles(out);
    art::make_bear(out);
    art::make_credits(out);
    art::make_stills(out);
    art::make_star_window(out);
    art::make_title(out);
    art::make_greetings(out);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zt_art: %s\n", e.what());
    return 1;
  }
}
