// Ctrl-C at the terminal, a plain kill or a terminal that closed (a dropped
// ssh session): the handler only raises a flag;
// the hosts look at it once a frame (and while waiting for input) and end
// the run through the machine's exit path, so every file is finished.
#pragma once

#include "host/shared/exit_codes.h"

namespace host {

// Installs the SIGINT, SIGTERM and SIGHUP handlers (without SA_RESTART, so a
// blocking read of the terminal returns) and ignores SIGPIPE, so a dead
// ffmpeg is an error message rather than a silent death. A second signal
// while the files are being finished only says so; a third abandons a video
// still being encoded (or, with none, ends the program at once), and a
// fourth always ends it.
void install_interrupt_handler();
// The exit code the run should end with, or 0 while no signal came.
int interrupt_exit_code();
// True once the terminal hung up (SIGHUP): what is left to say on it is lost,
// and that is no failure of the run.
bool terminal_hung_up();
// Waits until `fd` can be read (or is at its end); false as soon as a
// signal has come, also one that came just before the wait began.
bool wait_for_input(int fd);
// While a video is being finished: a third signal then asks to abandon it.
void set_finishing_video(bool finishing);
bool video_abandon_asked();

}  // namespace host
