// cobaltrune: the demo on the emulated PC, in a window or headless.
#include <cstdio>

#include "demo/demo.h"
#include "host/cli/launcher.h"

int main(int argc, char** argv) {
  host::Program demo;
  demo.entry = run_demo;
  demo.start_part = parse_start_part;
  for (int n = 0; n < 24; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "zt.%03x", n);
    demo.data_files.emplace_back(name);
  }
  // A headless run's length from each start part, with either sound (the
  // silent run keeps the music's timing) and the automatic Enter at the end
  // screen; a test holds these to what runs take.
  demo.run_lengths = {299'486'000'000, 254'442'000'000, 231'884'000'000,
                      209'340'000'000, 156'777'000'000, 144'491'000'000};
  return host::host_main(argc, argv, demo);
}
