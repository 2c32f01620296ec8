#include "host/window/timeline_scan.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/recorder/subprocess.h"

namespace host {

namespace {

// How much lower the scan runs than the window.
constexpr int kNicer = 10;

}  // namespace

bool TimelineScan::start(const std::vector<std::string>& args) {
  stop();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Its stderr goes nowhere: the live run says whatever is to be said.
  pid_ = spawn_program(args, -1, fds[1], null_fd);
  ::close(fds[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (pid_ < 0) {
    ::close(fds[0]);
    return false;
  }
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid_), nice + kNicer);
  fd_ = fds[0];
  set_non_blocking(fd_);
  partial_.clear();
  return true;
}

std::vector<std::string> TimelineScan::take_lines() {
  std::vector<std::string> lines;
  if (fd_ < 0) {
    reap(false);
    return lines;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // nothing more for now
    if (n == 0) {      // its output ended: it is ending
      ::close(fd_);
      fd_ = -1;
      reap(false);
      break;
    }
    partial_.append(buf, static_cast<std::size_t>(n));
  }
  for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
    lines.push_back(partial_.substr(0, nl));
    partial_.erase(0, nl + 1);
  }
  return lines;
}

void TimelineScan::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) kill_program(pid_);
  reap(true);
}

void TimelineScan::reap(bool wait) {
  if (pid_ <= 0) return;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    // Gone (or not ours to wait for any more), or still finishing.
    if (done != 0) pid_ = -1;
    return;
  }
}

}  // namespace host
