// The program's two ends: quit_demo, the orderly one with the end screen
// (exit code 0), and fatal_error after a failure (exit code 255).
#include "ending/ending.h"

#include "machine/pc.h"
#include "music/gus.h"
#include "music/player.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

constexpr int kExitQuit = 0;
constexpr int kExitFatal = 255;

// The group's contact block. Every address and number here is made up.
void print_contact_block() {
  pc::con_printf("email: zentoro@example.org\n");
  pc::con_printf("snail: Mira Okonkwo / Quillfeather / Zentoro Software Group\n");
  pc::con_printf("       12 Example Lane\n");
  pc::con_printf("       00000 Sampleton\n");
  pc::con_printf("       Nowhereland\n");
  pc::con_printf("phone: +1 555 0100\n");
  pc::con_printf("fax  : +1 555 0199\n\n");
}

}  // namespace

// The player stops before its module is freed, and the timer goes back only
// after both, so a tick in between finds nothing playing and no freed memory.
// The card is reset whatever was chosen in the menu.
void quit_demo(const char* message) {
  set_text_mode();
  stop_music();
  free_module();
  restore_timer();
  gus_shutdown();
  pc::con_printf("\n%s\n\n", message);
  pc::con_printf("---+++ Zentoro Software Group +++---\n");
  print_contact_block();
  pc::con_printf("CU.\n\n");
  pc::exit_program(kExitQuit);
}

// May come at any time: before the timer is hooked it is left alone. It
// neither stops the player nor frees anything; the exit takes it all back.
void fatal_error(const char* message) {
  set_text_mode();
  if (timer_installed) restore_timer();
  pc::con_printf("-- Fatal Error --\n\n%s\n\n", message);
  // Beside the demo's own words, outside its console: which file and why.
  if (*pc::load_failure()) pc::warn("%s", pc::load_failure());
  pc::exit_program(kExitFatal);
}
