// cobaltrune: the demo on the emulated PC, in a window or headless.
#include "demo/demo.h"
#include "host/launcher.h"

int main(int argc, char** argv) {
  return host::host_main(argc, argv, run_demo);
}
