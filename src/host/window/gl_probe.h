// Whether OpenGL here is a GPU or a rasteriser on the CPU. That is known only
// from a GL context, and making one loads the driver (for a software
// rasteriser, tens of megabytes and a thread per core). A child process makes
// it and answers with the renderer's name, so that the window's process
// loads GL only when it will draw with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace host {

class GlProbe {
 public:
  GlProbe() = default;
  GlProbe(const GlProbe&) = delete;
  GlProbe& operator=(const GlProbe&) = delete;
  ~GlProbe() { stop(); }

  // Asks, unless the answer is known without a context (software_known).
  // Call before this process has a thread or a display connection that the
  // child would share.
  void start();
  // Why GL here can only be a rasteriser on the CPU, where that is known
  // without asking (LIBGL_ALWAYS_SOFTWARE, an X server without direct
  // rendering); empty when only GL itself can tell.
  const std::string& software_known() const { return software_known_; }
  // The child's answer by `deadline`: false without one; else `name` is the
  // GL renderer's name, or "" without GL. The child is gone afterwards.
  bool answer(std::chrono::steady_clock::time_point deadline, std::string* name);
  // Ends the child, if it still runs.
  void stop();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string software_known_;
};

// Mesa's and others' rasterisers that run on the CPU: drawing through them
// costs far more than drawing into the window ourselves.
bool software_rasteriser(const std::string& gl_renderer);

}  // namespace host
