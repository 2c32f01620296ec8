#include "host/window/x11_window_watch.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>

namespace host {

namespace {

std::atomic<bool> g_open{false};  // a window of ours is open
std::atomic<bool> g_lost{false};  // it was destroyed by someone else
XErrorHandler g_before = nullptr;

int on_x_error(Display* d, XErrorEvent* e) {
  const bool gone = e->error_code == BadWindow || e->error_code == BadDrawable;
  if (gone && (g_open || g_lost)) {
    if (g_open && !g_lost.exchange(true)) {
      SDL_Event quit = {};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    return 0;
  }
  return g_before ? g_before(d, e) : 0;
}

}  // namespace

void watch_x11_errors() {
  static const bool done = [] {
    g_before = XSetErrorHandler(on_x_error);
    return true;
  }();
  (void)done;
}

void x11_window_open(bool open) {
  if (open) g_lost = false;
  g_open = open;
}

}  // namespace host
