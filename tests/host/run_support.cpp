#include "run_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace host_test {

namespace fs = std::filesystem;

namespace {

// A folder of this process's own, made by mkdtemp: never one that another
// run of the tests (another checkout, an earlier process with this number)
// left or uses.
fs::path process_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "cobalt-cli-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
  }();
  return folder;
}

// Whole runs leave frame indices and sound of a few hundred megabytes: the
// process's folder goes when it ends, unless a test failed and its files
// may tell why.
void remove_process_folder() {
  if (::testing::UnitTest::GetInstance()->Failed()) return;
  std::error_code ec;
  fs::remove_all(process_folder(), ec);
}

}  // namespace

std::string temp_dir(const std::string& name) {
  // The folder first: what atexit runs goes before the folder's name is
  // destroyed only if it is registered after the name was made.
  process_folder();
  static const bool cleaned_at_exit = std::atexit(remove_process_folder) == 0;
  (void)cleaned_at_exit;
  fs::path dir = process_folder() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

Result run(const std::vector<std::string>& args, const std::string& env) {
  std::string dir = temp_dir("run");
  std::string cmd = cat("env -u DISPLAY -u WAYLAND_DISPLAY ", env, " ", quote(TEST_PROGRAM));
  for (const std::string& a : args) cmd += cat(" ", quote(a));
  cmd += cat(" >", dir, "/out 2>", dir, "/err </dev/null");
  int status = std::system(cmd.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_text(dir + "/out");
  r.err = read_text(dir + "/err");
  return r;
}

std::string output_of(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

}  // namespace host_test
