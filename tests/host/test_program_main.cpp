// The host with the test program in place of the demo; its menus are
// numbered as the demo's.
#include "host/cli/launcher.h"
#include "test_program.h"

int main(int argc, char** argv) {
  host::Program program;
  program.entry = test_program;
  program.no_sound_answer = "1";
  program.gus_answer = "2";
  program.ports = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
  return host::host_main(argc, argv, program);
}
