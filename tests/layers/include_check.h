// Reads the includes of every source under a source tree and names each one
// that breaks the layering: an include from a layer to one above it, a host
// reaching into the demo's code other than through the program entry, the
// program reaching into the machine past pc.h, a host's folder into another's
// it is not built on, SDL outside the window's folder, a folder that is in no
// layer, and a loop of includes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layers {

struct CheckResult {
  int files = 0;                      // sources read
  std::vector<std::string> problems;  // "path:line: what is wrong", one each
};

CheckResult check_includes(const std::filesystem::path& src);

}  // namespace layers
