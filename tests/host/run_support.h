// Whole runs of the test program through the real command line, for the
// host's tests: temporary folders, files read whole, and the run itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host_test {

// Concatenation without operator+ on temporaries, which GCC 12 misjudges
// under -Werror=restrict.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// A fresh, empty folder of this test process.
std::string temp_dir(const std::string& name);
std::string read_text(const std::string& path);
// `s` quoted for the shell.
std::string quote(const std::string& s);
std::vector<std::string> lines(const std::string& text);

// Runs the test program with no display and no standard input.
// `env` goes before the command (e.g. "PATH=/nowhere").
Result run(const std::vector<std::string>& args, const std::string& env = "");
// Runs a shell command and returns its standard output.
std::string output_of(const std::string& command);

}  // namespace host_test
