#include "host/recorder/output_locks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/recorder/output_paths.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// A folder of lock files that is this user's alone, made on first use; ""
// when `dir` cannot be one.
std::string own_folder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  // Not a link, and no one else's: another user cannot plant lock files.
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0022) != 0 || ::access(dir.c_str(), W_OK) != 0)
    return "";
  return dir;
}

// This user's folder of lock files: in the runtime folder the session gives,
// else in /tmp.
std::string lock_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/')
    if (std::string dir = own_folder(std::string(runtime) + "/cobaltrune-locks"); !dir.empty())
      return dir;
  return own_folder("/tmp/cobaltrune-locks-" + std::to_string(::getuid()));
}

// The lock file's name for a resolved path: a 64-bit FNV-1a hash of it.
std::string lock_name(const std::string& path) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.lock", static_cast<unsigned long long>(h));
  return name;
}

// Devices and pipes take any number of writers; everything else (a file or
// folder, there or not yet) is locked.
bool lockable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status s = fs::status(path, ec);
  return !fs::is_character_file(s) && !fs::is_block_file(s) && !fs::is_fifo(s) && !fs::is_socket(s);
}

// The process id the lock file names, or 0.
long holder_of(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// Whether the process a lock file names still runs (or is another user's).
bool running(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Removes the lock files of runs that are gone (killed outright, so their
// files stayed), once there are more than a few: a file no one holds is
// locked here and removed while locked. A run that opened it meanwhile finds
// it no longer under its name and makes a new one (take() checks).
void sweep(const std::string& folder) {
  constexpr std::size_t kFew = 64;
  std::error_code ec;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".lock") files.push_back(entry.path().string());
  if (files.size() <= kFew) return;
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(file.c_str());
    ::close(fd);
  }
}

}  // namespace

bool OutputLocks::take(const Options& o, std::string* problem) {
  release();
  const std::vector<OutputPath> paths = output_paths(o);
  if (paths.empty()) return true;
  const std::string folder = lock_folder();
  if (folder.empty()) {
    std::fputs(
        "cobaltrune: warning: no folder for lock files of this user's: "
        "another run on the same outputs would not be noticed\n",
        stderr);
    return true;
  }
  sweep(folder);
  for (const OutputPath& out : paths) {
    const fs::path path = resolved_output_path(out.path);
    if (!lockable(path)) continue;
    const std::string file = folder + lock_name(path.string());
    if (std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.file == file; }))
      continue;  // two names of one path in this run: the same-path check said it
    // Each try after a lock file that went from under its name, or after 2 ms
    // of waiting for one that a gone run left (at most 2 s).
    for (int tries = 0; tries < 1000; ++tries) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        *problem =
            out.option + ": cannot make its lock file '" + file + "': " + std::strerror(errno);
        release();
        return false;
      }
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        long other = holder_of(fd);
        ::close(fd);
        if (other > 0 && !running(other) && tries + 1 < 1000) {
          // The run the file names is gone: what holds it is another run that
          // found it left behind and is removing it (a sweep) or taking it
          // over, for a moment. Its answer decides.
          ::usleep(2000);
          continue;
        }
        *problem = out.option + ": '" + path.string() + "' is being written by another run" +
                   (other > 0 ? " (process " + std::to_string(other) + ")" : std::string()) +
                   "; nothing was written";
        release();
        return false;
      }
      // A run that ended removes its lock file after unlocking it: a lock
      // taken on a file that is no longer under its name is taken again.
      struct stat held {
      }, named{};
      const bool again = ::fstat(fd, &held) != 0 || ::stat(file.c_str(), &named) != 0 ||
                         held.st_ino != named.st_ino || held.st_dev != named.st_dev;
      if (again) {
        ::close(fd);
        continue;
      }
      // Taken, or taken over from a run that died: it names this run now.
      char pid[32];
      const int n = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(::getpid()));
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid, static_cast<std::size_t>(n), 0) != n) {
        // The lock holds even if its note of the process does not.
      }
      held_.push_back({fd, file});
      break;
    }
  }
  return true;
}

void OutputLocks::release() {
  // Removed while still locked, so that no other run locks this file just
  // before it goes.
  for (const Held& h : held_) {
    ::unlink(h.file.c_str());
    ::close(h.fd);
  }
  held_.clear();
}

}  // namespace host
