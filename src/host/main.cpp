// cobaltrune: the demo on the emulated PC, in a window or headless.
#include <cstdio>

#include "demo/demo.h"
#include "host/launcher.h"

int main(int argc, char** argv) {
  host::Program demo;
  demo.entry = run_demo;
  demo.start_part = parse_start_part;
  for (int n = 0; n < 24; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "zt.%03x", n);
    demo.data_files.emplace_back(name);
  }
  return host::host_main(argc, argv, demo);
}
