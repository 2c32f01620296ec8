// The live window's events: its keys (the host's own and the demo's), the
// pause, full screen and screenshots.
#include <cstdio>
#include <optional>

#include "host/window/live_host.h"
#include "host/window/screenshot.h"
#include "host/window/sdl_keys.h"
#include "machine/control.h"

namespace host {

void LiveHost::handle_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        pc::request_stop(0);
        break;
      case SDL_KEYDOWN:
        handle_key(e.key);
        break;
      case SDL_WINDOWEVENT:
        handle_window_event(e.window);
        break;
      default:
        break;
    }
  }
  if (quit_now_) {
    closed_ = true;  // ended at once: no end screen held
    pc::request_stop(0);
  }
  if (hint_until_ && SDL_GetTicks64() >= hint_until_) {
    hint_until_ = 0;
    update_title();
  }
  read_timeline();
  update_box();
  recorder_.end_run_if_asked();
}

void LiveHost::handle_window_event(const SDL_WindowEvent& e) {
  if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED)
    redraw();
  else if (e.event == SDL_WINDOWEVENT_EXPOSED && shown_ && current_ && presenter_)
    presenter_->exposed(*current_);
}

void LiveHost::handle_key(const SDL_KeyboardEvent& key) {
  switch (host_key(key)) {
    case HostKey::Fullscreen:
      toggle_fullscreen();
      return;
    case HostKey::Screenshot:
    case HostKey::Screenshot43:
      screenshot(host_key(key) == HostKey::Screenshot43);
      return;
    case HostKey::Pause:
      pause_loop();
      return;
    case HostKey::Quit:
      // Quit now, as DOS emulators have it: the run ends at once, files finished.
      quit_now_ = true;
      return;
    case HostKey::Ignored:
      return;
    case HostKey::None:
      break;
    default:  // the seeks
      seek(host_key(key));
      return;
  }
  if (std::optional<BiosKey> b = bios_key(key.keysym)) {
    keys_.push_back(*b);
    if (waiting_key_) {  // the key the demo waited for
      waiting_key_ = false;
      update_title();
    }
  }
}

void LiveHost::pause_loop() {
  if (paused_) return;
  paused_ = true;
  hint_until_ = 0;  // paused, the title tells the time and frame, not the hotkeys
  box_.show_from(wall_ns());
  update_title();
  if (current_) present(*current_);
  if (audio_.is_open()) audio_.pause(true);
  while (paused_ && !quit_now_ && !pc::stop_requested()) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) {
      recorder_.end_run_if_asked();
      read_timeline();
      update_box();
      continue;
    }
    if (e.type == SDL_QUIT) {
      closed_ = true;
      pc::request_stop(0);
    }
    if (e.type == SDL_KEYDOWN) {
      HostKey h = host_key(e.key, true);
      if (h == HostKey::FrameForward && show_next_pending()) continue;
      if (h >= HostKey::SeekBack5 && h <= HostKey::FrameForward) {
        // The machine runs to the target; there the pause goes on.
        seek_.resume_paused();
        seek(h);
        break;
      }
      if (h == HostKey::Pause)
        paused_ = false;
      else if (h == HostKey::Fullscreen)
        toggle_fullscreen();
      else if (h == HostKey::Screenshot || h == HostKey::Screenshot43)
        screenshot(h == HostKey::Screenshot43);
      else if (h == HostKey::Quit)
        quit_now_ = true;  // handle_events, which called this, ends the run
    }
    if (e.type == SDL_WINDOWEVENT) handle_window_event(e.window);
  }
  paused_ = false;
  // A step or a seek in the pause goes on paused at its target: the title
  // stays as it is till then.
  if (!seek_.active()) update_title();
  if (audio_.is_open()) audio_.pause(false);
  pacer_.restart();  // the clock starts afresh
}

void LiveHost::toggle_fullscreen() {
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw();
}

void LiveHost::screenshot(bool four_three) {
  if (!current_) return;
  std::string error;
  const std::string name = save_screenshot(*current_, shown_frame_, four_three, &error);
  if (!name.empty())
    std::fprintf(stderr, "cobaltrune: screenshot saved as %s\n", name.c_str());
  else
    std::fprintf(stderr, "cobaltrune: %s\n", error.c_str());
}

}  // namespace host
