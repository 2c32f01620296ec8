// zt_art: writes the demo's pictures, palettes, circle images, texture and
// font into a data folder, with PNG previews in its previews/ subfolder.
//
//   zt_art DIR            write the sixteen files and the previews
//   zt_art --digests DIR  print the SHA-256 list of the files in DIR, in the
//                         form of the checked-in digests.txt
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "art.h"
#include "sha256.h"

namespace {

const char* const kFiles[] = {"zt.000", "zt.001", "zt.002", "zt.003", "zt.004", "zt.005",
                              "zt.006", "zt.007", "zt.008", "zt.009", "zt.00a", "zt.00b",
                              "zt.00c", "zt.00f", "zt.010", "zt.011", "zt.012", "zt.013",
                              "zt.014", "zt.015", "zt.016", "zt.017"};

int print_digests(const std::string& dir) {
  int status = 0;
  for (const char* name : kFiles) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zt_art: cannot read %s/%s\n", dir.c_str(), name);
      status = 1;
      continue;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    std::printf("%s  %s\n", art::sha256_hex(data.data(), data.size()).c_str(), name);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--digests") == 0) return print_digests(argv[2]);
    if (argc != 2 || argv[1][0] == '-') {
      std::fprintf(stderr, "usage: zt_art DIR | zt_art --digests DIR\n");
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
