// What a host knows of the program it runs on the machine, and the demo's:
// its entry, data files, run lengths, menus, and its parts' names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pc.h"

namespace host {

struct Program {
  int (*entry)(int argc, char** argv) = nullptr;
  // The data files it reads; the command line checks each before the run.
  std::vector<std::string> data_files;
  // How it reads its argument as a start part; null when it takes none.
  std::int16_t (*start_part)(const char* argument) = nullptr;
  // How long a headless run of it lasts from each start part (index) with no
  // keys but the automatic Enter at its end, whatever the sound; the progress
  // counts towards it. Empty: not known.
  std::vector<pc::Nanos> run_lengths;
  // When its first part begins in those runs (index: the start part): a run
  // whose menus are typed is later by as long as the typing took.
  std::vector<pc::Nanos> first_parts;
  // Its sound menus as --sound and --gus-port answer them: the sound menu's
  // answers for no sound and for the GUS, then the port menu, whose answer is
  // a port's place in this list counted from 1. Null: no menus to answer.
  const char* no_sound_answer = nullptr;
  const char* gus_answer = nullptr;
  std::vector<int> ports;
};

// The demo, as the command line and the page run it.
Program demo_program();

// A part of the demo: its entry's name as the event log gives it, its name
// in words, and the start part (0..5) that begins with it, or -1.
struct PartName {
  std::string_view entry;
  std::string_view title;
  int start = -1;
};

// The demo's parts in the order it runs them.
inline constexpr PartName kDemoParts[] = {
    {"run_doom_plasma", "intro", 0},     {"run_crazy_logo", "orbiting circles", 1},
    {"run_star_field", "star field", 2}, {"run_cross_fader", "slide show", 3},
    {"run_warp_bear", "warp"},           {"run_zoom_bear", "zoom"},
    {"run_title", "title", 4},           {"run_credits", "credits", 5},
    {"run_greetings", "greetings"},
};
inline constexpr int kStartParts = 6;

// A part's name in words ("star field"), or the entry itself when the table
// does not know it (a test program's parts). Every surface names parts so:
// the report, --list-parts, the progress line, the window, the page's bar.
std::string_view part_title(std::string_view entry);
// A start part in words: the names of the parts it runs up to the next start
// part ("slide show, warp and zoom"); "" outside 0..5.
std::string start_part_title(int start);

}  // namespace host
