// The window on X11 destroyed by another client (a tool such as xdotool's
// windowclose, a session ending): Xlib would end the program at its next
// request on the window with a BadWindow error, before the run's files are
// finished. Such an error counts instead as the window's close.
#pragma once

namespace host {

// Puts the program's handler of X errors in place, before SDL's video
// starts (SDL's own handler then hands on to it, and SDL puts it back when
// it ends). Once is enough; harmless where there is no X.
void watch_x11_errors();
// While a window is open, an error about a window or drawable that is gone
// queues SDL_QUIT once, as a close does, and is dropped; so are such errors
// after that, while SDL tidies up. Any other error goes where it went before.
void x11_window_open(bool open);

}  // namespace host
