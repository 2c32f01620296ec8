// The programs a run starts (ffmpeg): started in a process group of their
// own, waited for, and fed through pipes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Starts `args` (args[0] found on PATH) with stdin on `stdin_fd` (or
// /dev/null) and stdout on `stdout_fd` (or /dev/null), in a process group of
// its own so that a Ctrl-C at the terminal reaches only this program, which
// then finishes the encoders properly. Returns the pid, or -1 with errno set.
pid_t spawn_program(const std::vector<std::string>& args, int stdin_fd = -1, int stdout_fd = -1);
// Waits for a child: its exit status, 128 + the signal that ended it, or -1.
int wait_for_program(pid_t pid);
// Runs a program, waits for it and returns what it wrote on stdout; false
// when it could not start or did not exit with 0.
bool run_for_output(const std::vector<std::string>& args, std::string* out);
// Writes all of `data` into a pipe or file, through interrupted writes;
// false when it stopped taking them.
bool write_all(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace host
