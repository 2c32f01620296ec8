// Ctrl-C at the terminal: the handler only raises a flag; the hosts look at
// it once a frame (and while waiting for input) and end the run through the
// machine's exit path with code 130, so every file is finished.
#pragma once

namespace host {

constexpr int kExitInterrupted = 130;

// Installs the SIGINT handler (without SA_RESTART, so a blocking read of the
// terminal returns) and ignores SIGPIPE, so a dead ffmpeg is an error
// message rather than a silent death. A second Ctrl-C ends the program at once.
void install_interrupt_handler();
bool interrupted();

}  // namespace host
