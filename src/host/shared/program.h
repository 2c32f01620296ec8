// What a host knows of the program it runs on the machine, and the demo's.
#pragma once

#include <cstdint>
#include <string>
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
  // Its sound menus as --sound and --gus-port answer them: the sound menu's
  // answers for no sound and for the GUS, then the port menu, whose answer is
  // a port's place in this list counted from 1. Null: no menus to answer.
  const char* no_sound_answer = nullptr;
  const char* gus_answer = nullptr;
  std::vector<int> ports;
};

// The demo, as the command line and the page run it.
Program demo_program();

}  // namespace host
