// The GL probe: a child process that makes a GL context and says whose.
#include "host/window/gl_probe.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

// Mesa's and others' rasterisers that run on the CPU: drawing through them
// costs far more than drawing into the window ourselves.
bool software_rasteriser(const std::string& gl_renderer) {
  std::string name = gl_renderer;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

namespace {

// Why OpenGL here can only be a rasteriser on the CPU, where that is known
// without making a GL context: Mesa is told to draw in software, or the X
// server renders nothing directly (Xvfb, VNC, a forwarded display), so GL
// through it is drawn by the CPU. Empty when only GL itself can tell.
std::string software_gl_known() {
  const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (soft && *soft && std::strcmp(soft, "0") != 0) return "LIBGL_ALWAYS_SOFTWARE is set";
  const char* x = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!x || !*x || (driver && std::strcmp(driver, "x11") != 0)) return {};
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  bool direct = false;
  for (const char* ext : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    direct = direct || XQueryExtension(d, ext, &opcode, &event, &error);
  }
  XCloseDisplay(d);
  return direct ? std::string() : "the X server has no direct rendering";
}

// The name of the OpenGL (or OpenGL ES) renderer that a window here would
// get, or "" without one. Runs in the probe's child process.
std::string ask_gl_renderer() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return {};
  std::string name;
  for (int es = 0; es < 2 && name.empty(); ++es) {
    if (es) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!w) continue;
    if (SDL_GLContext c = SDL_GL_CreateContext(w)) {
      using GetString = const GLubyte*(APIENTRY*)(GLenum);
      auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
      if (const GLubyte* s = get ? get(GL_RENDERER) : nullptr)
        name = reinterpret_cast<const char*>(s);
      SDL_GL_DeleteContext(c);
    }
    SDL_DestroyWindow(w);
  }
  return name;
}

}  // namespace

void GlProbe::start() {
  software_known_ = software_gl_known();
  if (!software_known_.empty()) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string name = ask_gl_renderer() + "\n";
    ssize_t written = write(fds[1], name.data(), name.size());
    _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  pid_ = pid;
  fd_ = fds[0];
}

bool GlProbe::answer(std::chrono::steady_clock::time_point deadline, std::string* name) {
  name->clear();
  bool answered = false;
  while (fd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p = {fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    char buf[256];
    ssize_t n = ready > 0 ? read(fd_, buf, sizeof buf) : -1;
    if (n > 0) {
      name->append(buf, static_cast<std::size_t>(n));
      if (name->back() != '\n') continue;
      name->pop_back();
      answered = true;
    } else if (n == 0) {
      answered = true;  // the child ended without a word: no GL
      name->clear();
    } else {
      name->clear();
    }
    close(fd_);
    fd_ = -1;
  }
  stop();
  return answered;
}

void GlProbe::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace host
