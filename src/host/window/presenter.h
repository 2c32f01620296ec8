// How the window shows a frame: one interface, two ways. With a real GPU
// behind OpenGL the frame is uploaded as it is and the GPU scales it. With a
// software rasteriser (or no GL at all) GL is never loaded: the frame is
// converted and scaled in one pass straight into the window's own surface,
// and only the rectangles that changed are sent to the display. Either way
// the frame fills the largest 4:3 box that fits the window, centred, sharp
// at any size.
#pragma once

#include <SDL.h>

#include <chrono>
#include <memory>
#include <string>

#include "host/shared/options.h"
#include "host/window/gl_probe.h"
#include "machine/frame.h"

namespace host {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows `f`; `before` is the frame on screen until now, or null.
  virtual void present(const pc::Frame& f, const pc::Frame* before) = 0;
  // Draws the frame on screen afresh, bars and all: the window's size
  // changed, or full screen came or went.
  virtual void redraw(const pc::Frame& shown) = 0;
  // The window was uncovered: the display wants its picture again.
  virtual void exposed(const pc::Frame& shown) = 0;
  // A present waits for the display's refresh.
  virtual bool vsync() const { return false; }
};

// The presenter for `window` that --renderer asks for, or that the GL probe
// advises (waiting for its answer until `deadline` at most): on the GPU
// where a GPU renderer is to be had, else into the window's surface. Says
// which, and why, on stderr when `verbose`.
std::unique_ptr<Presenter> choose_presenter(SDL_Window* window, RendererChoice choice,
                                            GlProbe* probe,
                                            std::chrono::steady_clock::time_point deadline,
                                            bool verbose);

}  // namespace host
