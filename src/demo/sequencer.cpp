// The program's main routine: banner, sound card menu, timer and music start,
// the start part from the command line, then the demo parts in their fixed
// order with a key test after each group, the second module, the credits and
// the greetings, which end the program.
#include "demo/sequencer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "demo/demo.h"
#include "demo/sound.h"
#include "ending/ending.h"
#include "machine/pc.h"
#include "music/player.h"
#include "parts/parts.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

constexpr std::int16_t kLastStartPart = 5;
// Order positions of the first module at which each start part begins.
constexpr std::uint16_t start_positions[kLastStartPart + 1] = {0, 6, 9, 12, 19, 0};

constexpr std::uint16_t kSecondModuleTicksPerRow = 55;

std::int16_t start_part = 0;

// Every part call is marked in the events log, so a recorded run shows where
// each part began and ended (and with which flag, for the two that take one).
void run_part(const char* name, void (*entry)()) {
  pc::log_event("part_begin", {{"name", name}});
  entry();
  pc::log_event("part_end", {{"name", name}});
}

void run_part(const char* name, void (*entry)(std::int16_t), std::int16_t flag) {
  pc::log_event("part_begin", {{"name", name}, {"flag", flag}});
  entry(flag);
  pc::log_event("part_end", {{"name", name}});
}

}  // namespace

// The standard string-to-long conversion (leading white space, a sign,
// digits up to the first other character, 0 without digits); its low 16 bits
// read as a signed value. A long is 32 bits on the original machine, so a
// value beyond that range saturates there, as its conversion did.
std::int16_t parse_start_part(const char* argument) {
  const long long value =
      std::clamp<long long>(std::strtoll(argument, nullptr, 10), INT32_MIN, INT32_MAX);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t choose_sound_card() {
  pc::con_printf("Please select the soundcard you want to use:\n\n");
  pc::con_printf("1. No music\n");
  pc::con_printf("2. Gravis UltraSound (recommended)\n");
  pc::con_printf("3. Soundblaster (not implemented)\n");
  pc::con_printf("4. Soundblaster Pro (not implemented)\n\n");
  for (;;) {
    pc::con_printf("Choice (1..4) >");
    const int choice = read_menu_answer();
    if (choice >= 1 && choice <= 4) return static_cast<std::int16_t>(choice);
    pc::con_printf("*** type 1..4 ***\n");
  }
}

// Ends the demo with the message when a key is waiting. An extended key reads
// as 0 first: that is let pass, and its scan code stays in the buffer for the
// next key test to find.
void check_quit_key(const char* message) {
  if (!pc::kbhit()) return;
  if (pc::getch() != 0) quit_demo(message);
}

int run_demo(int argc, char** argv) {
  pc::con_printf("\nCobaltrune demo / Zentoro Software Group\n");
  pc::con_printf("version 1.1\n\n");
  pc::con_printf("This demo runs with GUS only and needs at least 512Kb of free\n");
  pc::con_printf("main RAM as well as 512Kb of GUS memory.\n\n");

  sound_init(static_cast<std::uint16_t>(choose_sound_card()));
  install_timer();
  start_timer(sound_tick);
  if (!sound_load("zt.00d")) fatal_error("error loading music");

  start_part = 0;
  if (argc >= 2) start_part = parse_start_part(argv[1]);
  if (start_part > kLastStartPart || start_part < 0) fatal_error("Cannot start there");
  start_music(start_positions[start_part]);

  if (start_part <= 0) {
    run_part("run_doom_plasma", run_doom_plasma);
    check_quit_key("Come on, watch the whole thing !!!");
  }
  if (start_part <= 1) {
    run_part("run_crazy_logo", run_crazy_logo);
    check_quit_key("Please, you liked the DizuVovove...");
  }
  if (start_part <= 2) {
    run_part("run_star_field", run_star_field);
    check_quit_key("OK, the stars are a bit old, but you haven't seen what's next.");
  }
  if (start_part <= 3) {
    // Started here, nothing has set mode 13h yet, and there is no picture
    // before the slide show to wipe from.
    if (start_part == 3) {
      set_graphics_mode();
      run_part("run_cross_fader", run_cross_fader, std::int16_t{0});
    } else {
      run_part("run_cross_fader", run_cross_fader, std::int16_t{1});
    }
    run_part("run_warp_bear", run_warp_bear, std::int16_t{1});
    run_part("run_zoom_bear", run_zoom_bear);
    check_quit_key("Don't quit on us, please !!");
  }
  if (start_part <= 4) {
    if (start_part == 4) set_graphics_mode();
    run_part("run_title", run_title);
    check_quit_key("");
  }

  // The player is stopped while the second module replaces the first, so the
  // timer never plays a module that is being loaded.
  stop_music();
  free_module();
  if (!sound_load("zt.00e")) fatal_error("error loading music");
  ticks_per_row = kSecondModuleTicksPerRow;
  start_music(0);

  run_part("run_credits", run_credits);
  check_quit_key("");
  run_part("run_greetings", run_greetings);
  // The greetings end the program themselves; should they ever come back,
  // the run still ends the orderly way.
  quit_demo("Thanx for watching Cobaltrune...");
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  start_part = 0;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
