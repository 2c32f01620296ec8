// Starting and waiting for the programs a run uses.
#include "host/recorder/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "host/recorder/interrupt.h"

extern char** environ;

namespace host {

pid_t spawn_program(const std::vector<std::string>& args, int stdin_fd, int stdout_fd,
                    int stderr_fd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // The children start with default signal actions, SIGPIPE included.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int wait_for_program(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int wait_for_program(pid_t pid, const std::function<bool()>& give_up) {
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done < 0 && errno != EINTR) return -1;
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    if (give_up()) {
      kill_program(pid);
      wait_for_program(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    const std::string file = dir + "/" + name;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(file.c_str(), X_OK) == 0)
      return file;
    at = end + 1;
  }
  return "";
}

void kill_program(pid_t pid) {
  // Each child leads a process group of its own (spawn_program): a shell
  // script standing in for ffmpeg goes with what it started.
  if (pid <= 0) return;
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

namespace {

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void StallWatch::moved() {
  last_moved_ms_ = steady_ms();
}

bool StallWatch::stalled() {
  if (stalled_) return true;
  if (!interrupt_exit_code()) return false;
  const std::int64_t now = steady_ms();
  std::int64_t seen = 0;
  signal_seen_ms_.compare_exchange_strong(seen, now);
  const std::int64_t since = std::max<std::int64_t>(signal_seen_ms_, last_moved_ms_);
  if (now - since < kGraceMs) return false;
  stalled_ = true;
  return true;
}

ProgramAnswer run_for_output(const std::vector<std::string>& args) {
  ProgramAnswer answer;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    answer.start_errno = errno;
    return answer;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    answer.start_errno = errno;
    ::close(out[0]);
    ::close(out[1]);
    return answer;
  }
  pid_t pid = spawn_program(args, -1, out[1], err[1]);
  answer.start_errno = pid < 0 ? errno : 0;
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return answer;
  }
  answer.started = true;
  // A program that stops answering holds the run only until a signal asks
  // it to end.
  StallWatch watch;
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* kept[2] = {&answer.out, &answer.err};
  while (p[0].fd >= 0 || p[1].fd >= 0) {
    if (::poll(p, 2, 100) == 0) {
      if (!watch.stalled()) continue;
      answer.stalled = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        ::close(p[i].fd);
        p[i].fd = -1;  // poll passes over it
        continue;
      }
      watch.moved();
      kept[i]->append(buffer, static_cast<std::size_t>(n));
    }
  }
  for (pollfd& f : p)
    if (f.fd >= 0) ::close(f.fd);
  if (answer.stalled) kill_program(pid);
  answer.status = wait_for_program(pid, [&] { return answer.stalled = watch.stalled(); });
  return answer;
}

bool set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool write_watched(int fd, const std::uint8_t* data, std::size_t size, StallWatch* watch) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      watch->moved();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) == 0 && watch->stalled()) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace host
