// The host with the test program in place of the demo.
#include "host/cli/launcher.h"
#include "test_program.h"

int main(int argc, char** argv) {
  return host::host_main(argc, argv, test_program);
}
