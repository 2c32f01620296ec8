// One run at a time on each output: a run holds an exclusive lock on every
// file and folder it writes, from before the first is opened to its exit, so
// that a second run on any of them stops before it changes anything.
//
// The locks are files of their own, one for each output's resolved path, in
// a folder of this user's (XDG_RUNTIME_DIR/cobaltrune-locks, else
// /tmp/cobaltrune-locks-UID), each locked with flock and holding its run's
// process id. flock locks end with the process that held them, so a lock
// file left by a killed run is simply taken over.
#pragma once

#include <string>
#include <vector>

#include "host/shared/options.h"

namespace host {

class OutputLocks {
 public:
  OutputLocks() = default;
  OutputLocks(const OutputLocks&) = delete;
  OutputLocks& operator=(const OutputLocks&) = delete;
  ~OutputLocks() { release(); }

  // Locks every output of the options. False, with every lock taken so far
  // released, when another run holds one: `problem` then names the option,
  // the path and the other run's process ("--wav 'a.wav': '/tmp/a.wav' is
  // being written by another run (process 4242)"). When the lock folder
  // cannot be used, the run goes on unlocked after a warning on stderr.
  bool take(const Options& o, std::string* problem);
  void release();

 private:
  struct Held {
    int fd = -1;
    std::string file;  // the lock file
  };
  std::vector<Held> held_;
};

}  // namespace host
