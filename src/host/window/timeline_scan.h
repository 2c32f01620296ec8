// The run beside the live one that tells the window its parts and its end:
// the program's own binary started with --timeline (a process of its own,
// since the machine is one a process), at a lower priority so that it never
// takes time from the picture or the sound, its lines read through a pipe
// without waiting. It is ended and waited for when the window has no more
// use for it, so that it never outlives the window nor stays a zombie.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

class TimelineScan {
 public:
  TimelineScan() = default;
  ~TimelineScan() { stop(); }
  TimelineScan(const TimelineScan&) = delete;
  TimelineScan& operator=(const TimelineScan&) = delete;

  // Starts `args` (the program's path first, no shell); one started before
  // is ended first. False when it cannot be started.
  bool start(const std::vector<std::string>& args);
  // The whole lines it has written since the last call; at the end of its
  // output it is waited for.
  std::vector<std::string> take_lines();
  // It has been started and its output has not ended.
  bool running() const { return fd_ >= 0; }
  // It has not been waited for yet.
  bool alive() const { return fd_ >= 0 || pid_ > 0; }
  // Ends it at once, and waits for it.
  void stop();

 private:
  void reap(bool wait);

  pid_t pid_ = -1;
  int fd_ = -1;          // the reading end of its standard output
  std::string partial_;  // a line not finished yet
};

}  // namespace host
