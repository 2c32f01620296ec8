// The programs a run starts (ffmpeg): started in a process group of their
// own, waited for, and fed through pipes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Starts `args` (args[0] found on PATH) with stdin on `stdin_fd` (or
// /dev/null) and stdout on `stdout_fd` (or /dev/null), in a process group of
// its own so that a Ctrl-C at the terminal reaches only this program, which
// then finishes the encoders properly. Returns the pid, or -1 with errno set.
// `stderr_fd`: where its stderr goes (-1: this program's own).
pid_t spawn_program(const std::vector<std::string>& args, int stdin_fd = -1, int stdout_fd = -1,
                    int stderr_fd = -1);
// Waits for a child: its exit status, 128 + the signal that ended it, or -1.
int wait_for_program(pid_t pid);
// Waits for a child as wait_for_program does, asking `give_up` every 50 ms:
// when it says yes, the child's process group is killed, and -1 returned.
int wait_for_program(pid_t pid, const std::function<bool()>& give_up);

// Tells a child that stopped taking its input (or answering) from one that is
// only slow, once a signal has asked the run to end: the child is stalled
// when nothing has moved for kGraceMs since the signal came (or since the
// last move after it). Until a signal, waiting for a child is never given
// up. Shared between threads.
class StallWatch {
 public:
  static constexpr std::int64_t kGraceMs = 1500;
  StallWatch() { moved(); }
  // Bytes went to or came from a child, or a child started.
  void moved();
  // True from the moment the grace has passed; it stays true.
  bool stalled();

 private:
  std::atomic<std::int64_t> last_moved_ms_{0};
  std::atomic<std::int64_t> signal_seen_ms_{0};
  std::atomic<bool> stalled_{false};
};

// What a program run for its answer did.
struct ProgramAnswer {
  bool started = false;  // false: it could not be started (`start_errno` says why)
  int start_errno = 0;
  int status = -1;       // as wait_for_program gives it
  bool stalled = false;  // it stopped answering after a signal, and was killed
  std::string out, err;  // what it wrote on stdout and stderr
  bool ok() const { return started && !stalled && status == 0; }
};
// Runs a program and waits for it, keeping what it writes.
ProgramAnswer run_for_output(const std::vector<std::string>& args);
// Writes all of `data` into a pipe or file, through interrupted writes;
// false when it stopped taking them.
bool write_all(int fd, const std::uint8_t* data, std::size_t size);
// Writes all of `data` into a pipe whose writing end is non-blocking
// (set_non_blocking), waiting for room at most 100 ms at a time; false when
// the reader is gone, or when `watch` finds it stalled.
bool write_watched(int fd, const std::uint8_t* data, std::size_t size, StallWatch* watch);
bool set_non_blocking(int fd);
// The first executable file of this name on PATH, or "".
std::string program_on_path(const std::string& name);
// Kills a running child and everything it started (its process group).
void kill_program(pid_t pid);

}  // namespace host
