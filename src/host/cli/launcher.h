// The program's entry behind main(): reads the command line, picks the live
// or the headless host, and runs the program on the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/pc.h"

namespace host {

// What the launcher knows of the program it runs.
struct Program {
  int (*entry)(int argc, char** argv) = nullptr;
  // The data files it reads; each is checked before the run starts.
  std::vector<std::string> data_files;
  // How it reads its argument as a start part; null when it takes none.
  std::int16_t (*start_part)(const char* argument) = nullptr;
  // How long a headless run of it lasts from each start part (index) with no
  // keys but the automatic Enter at its end, whatever the sound; the progress
  // counts towards it. Empty: not known.
  std::vector<pc::Nanos> run_lengths;
};

// Runs the program (the demo, or a test program) with what is left of the
// command line after the program's own options. Returns the exit code.
int host_main(int argc, char** argv, const Program& program);
int host_main(int argc, char** argv, int (*entry)(int argc, char** argv));

}  // namespace host
