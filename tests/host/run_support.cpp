#include "run_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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
  // A regular file is read straight into a string of its size: the frame
  // indices of whole runs are hundreds of megabytes, and a stream's growing
  // buffer and its copy cost seconds a test.
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    std::string text(static_cast<std::size_t>(fs::file_size(path, ec)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

MappedFile::MappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) text_ = std::string_view(static_cast<const char*>(p), size);
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (!text_.empty()) ::munmap(const_cast<char*>(text_.data()), text_.size());
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<FrameRecord> frame_records(std::string_view data, std::string* error) {
  constexpr std::size_t kHeader = 16, kHead = 8, kFixed = kHead + 64000 + 768, kLater = 2 + 768;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n; i-- > 0;) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
    return v;
  };
  std::vector<FrameRecord> records;
  if (data.size() < kHeader || data.compare(0, 8, "CRFRAMES") != 0 || le(8, 4) != 2) {
    *error = "no CRFRAMES header of version 2";
    return {};
  }
  for (std::size_t at = le(12, 4); at < data.size();) {
    const std::size_t length = at + kHead <= data.size() ? le(at + 4, 4) : 0;
    if (length < kFixed || (length - kFixed) % kLater != 0 || at + length > data.size()) {
      *error = "a record at byte " + std::to_string(at) + " is cut short or misshapen";
      return {};
    }
    FrameRecord r;
    r.number = le(at, 4);
    r.pixels = bytes + at + kHead;
    r.dac = r.pixels + 64000;
    for (std::size_t l = at + kFixed; l < at + length; l += kLater)
      r.later.push_back({static_cast<int>(le(l, 2)), bytes + l + 2});
    r.shown = data.substr(at + kHead, length - kHead);
    records.push_back(std::move(r));
    at += length;
  }
  return records;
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

pid_t start_in_background(const std::vector<std::string>& args, const std::string& err_file,
                          const std::string& path) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> words = {TEST_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::fflush(stdout);  // else the child's freopen writes our buffered lines again
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
  if (!path.empty()) setenv("PATH", path.c_str(), 1);
  std::freopen("/dev/null", "r", stdin);
  std::freopen(err_file.c_str(), "w", stderr);
  std::freopen("/dev/null", "w", stdout);
  execv(TEST_PROGRAM, argv.data());
  _exit(127);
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

int exit_line_code(const std::string& log) {
  const std::vector<std::string> l = lines(log);
  const std::string key = "\"event\":\"exit\",\"code\":";
  const std::size_t at = l.empty() ? std::string::npos : l.back().find(key);
  return at == std::string::npos ? -1 : std::atoi(l.back().c_str() + at + key.size());
}

}  // namespace host_test
