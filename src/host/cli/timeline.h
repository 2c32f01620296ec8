// --timeline: where the run's parts begin and where it ends, found by runs
// with no output and printed a JSON line each as they are found. The window
// reads them from a run of its own program beside the live run.
#pragma once

#include <string>

#include "host/shared/options.h"
#include "host/shared/program.h"

namespace host {

// Prints the lines on standard output (docs/formats.md); returns the exit
// code: 0, or 1 when the output cannot be written (its reader has gone).
int print_timeline(const Options& o, const Program& program, const std::string& data_dir);

}  // namespace host
