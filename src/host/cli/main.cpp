// cobaltrune: the demo on the emulated PC, in a window or headless.
#include "host/cli/launcher.h"

int main(int argc, char** argv) {
  return host::host_main(argc, argv, host::demo_program());
}
