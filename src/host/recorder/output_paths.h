// Where the options' outputs go, checked before anything is written: each
// output's folder is there (outputs never make the folders that hold them),
// and no two outputs write one file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/shared/options.h"

namespace host {

// The first problem with the outputs' paths, as a line for the usage error
// ("--video 'a/b.mp4': the folder 'a' does not exist"), or "" when there is
// none. Paths are compared resolved (links followed), and the options that
// write a folder count with every file they put in it.
std::string output_paths_problem(const Options& o);

// The path made absolute with every link and "." or ".." resolved as far as
// it exists; a link at its end whose target is not there yet (a file this
// run will create) is followed too, its target taken from the link's folder.
std::filesystem::path resolved_output_path(const std::filesystem::path& p);

// One path a run writes: the option and its value as the user gave them
// ("--wav 'a.wav'") and the file or folder.
struct OutputPath {
  std::string option;
  std::filesystem::path path;
  bool folder = false;
};
// Every file and folder the options write, each folder option's own files
// (--record's frames.idx and events.jsonl, --report's index.html) included.
std::vector<OutputPath> output_paths(const Options& o);

}  // namespace host
