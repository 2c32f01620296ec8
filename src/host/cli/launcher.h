// The program's entry behind main(): reads the command line, picks the live
// or the headless host, and runs the program on the machine.
#pragma once

#include "host/shared/program.h"

namespace host {

// Runs the program (the demo, or a test program) with what is left of the
// command line after the program's own options. Returns the exit code.
int host_main(int argc, char** argv, const Program& program);

}  // namespace host
