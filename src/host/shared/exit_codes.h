// The exit codes of a run, as the command line's help and the run's report
// tell them.
#pragma once

#include "machine/control.h"

namespace host {

// A file could not be written.
constexpr int kExitIoError = 1;
// A bad option (EX_USAGE), or outputs another run is writing.
constexpr int kExitUsage = 64;
// --seek past the run's end (or past a key that ends it): nothing is written.
constexpr int kExitSeekPastEnd = 65;
// --time-limit ended the run, as timeout(1) says it.
constexpr int kExitTimeLimit = pc::kTimeLimitExitCode;
// A signal ended the run: 128 and the signal's number.
constexpr int kExitHungUp = 129;
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;
// The demo's own code for its fatal_error.
constexpr int kExitDemoFatal = 255;
// A run stopped for a seek; never the program's own.
constexpr int kExitSeek = -29;

}  // namespace host
