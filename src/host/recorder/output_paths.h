// Where the options' outputs go, checked before anything is written: each
// output's folder is there (outputs never make the folders that hold them),
// and no two outputs write one file.
#pragma once

#include <string>

#include "host/shared/options.h"

namespace host {

// The first problem with the outputs' paths, as a line for the usage error
// ("--video 'a/b.mp4': the folder 'a' does not exist"), or "" when there is
// none. Paths are compared resolved (links followed), and the options that
// write a folder count with every file they put in it.
std::string output_paths_problem(const Options& o);

}  // namespace host
