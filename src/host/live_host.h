// The live host: an SDL2 window showing the frames at 4:3 and the sound
// through the audio device. Virtual time is paced by what the device has
// played, so the sound never drifts or starves, and at each refresh of the
// display the frame whose sound is being heard is shown. Everything the
// headless host records, it records too.
//
// It draws in one of two ways. With a real GPU behind OpenGL the 320x200
// frame is uploaded as it is and the GPU scales it. With a software
// rasteriser (or no GL at all) GL is never loaded: the frame is converted
// and scaled in one pass straight into the window's own surface, and only
// the rectangles that changed are sent to the display.
#pragma once

#include <SDL.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_view.h"
#include "host/recording_host.h"
#include "host/sharp_scaler.h"

namespace host {

class LiveHost final : public RecordingHost {
 public:
  LiveHost() = default;
  ~LiveHost() override;

  // Opens the window and the audio device; false when there is no window to
  // be had, with `no_display` set when SDL found no display to show one on (a
  // DISPLAY with no server, or only its offscreen or dummy driver). The window
  // is shown at the first frame or console read, with the text screen of the
  // banner and menus (with --terminal: only at the first graphics mode). No
  // audio device is not an error: the run goes on silent, paced by the wall
  // clock.
  bool open_window(const Options& options, std::string* error, bool* no_display = nullptr);

  void frame(const pc::Frame& f, std::uint64_t number) override;
  bool wants_picture(std::uint64_t) override { return true; }  // every frame is shown
  void audio(const std::int16_t* lr, std::size_t frames) override;
  void poll_input(pc::Nanos now) override;
  int console_in() override;
  bool console_in_shown() const override { return typed_shown_; }
  void finish(int exit_code) override;

 private:
  struct Pending {
    pc::Nanos t;
    pc::Frame frame;
  };
  enum class Drawing { Undecided, Gpu, Surface };

  void start_gl_probe();
  bool gl_probe_result(std::string* name);
  void choose_drawing();
  bool open_gpu(std::string* why);
  void fit_scale(int* scale);
  void show_window();
  int typed_line_char();
  void hold_end_screen();
  void handle_events();
  void handle_key(const SDL_KeyboardEvent& key);
  void handle_window_event(const SDL_WindowEvent& e);
  void pause_loop();
  void pace(pc::Nanos t);
  pc::Nanos heard_ns(std::uint64_t wall);
  void show_due_frame(pc::Nanos heard, std::uint64_t wall);
  void present(const pc::Frame& f);
  void redraw();
  void upload(const pc::Frame& f);
  void redraw_gpu();
  void draw_surface(const pc::Frame& f, bool whole);
  void screenshot();
  void toggle_fullscreen();
  pc::Nanos audio_heard_ns() const;
  pc::Nanos audio_queued_ns() const;
  pc::Nanos audio_lead() const;
  void note_latency(pc::Nanos queued_before, pc::Nanos queued_after);
  void print_summary() const;
  void close_sdl();

  SDL_Window* window_ = nullptr;
  RendererChoice choice_ = RendererChoice::Auto;
  bool verbose_ = false;
  Drawing drawing_ = Drawing::Undecided;
  bool shown_ = false;
  bool text_window_ = true;    // the text screen is shown in the window too
  bool closed_ = false;        // the window was closed
  bool stdin_open_ = true;     // the terminal's input has not ended
  std::string typed_;          // the line being typed in the window
  std::string typed_line_;     // a finished line, still to be read
  std::size_t typed_pos_ = 0;  // in typed_line_
  bool typed_shown_ = false;   // the last byte console_in gave came from typed_line_
  bool paused_ = false;
  bool quit_now_ = false;               // Ctrl+F9: end the run at the next event poll
  std::uint64_t hint_until_ = 0;        // SDL ticks until which the title tells the hotkeys
  std::unique_ptr<pc::Frame> current_;  // the frame on screen
  std::deque<std::unique_ptr<Pending>> pending_;
  std::vector<std::unique_ptr<Pending>> spare_;  // reused, so frames cost no allocation
  std::deque<BiosKey> keys_;

  // A child process that asks what GL a window would get, so that this
  // process never loads a software rasteriser it will not use.
  pid_t probe_pid_ = -1;
  int probe_fd_ = -1;
  std::string software_gl_;  // why GL is known to be software without asking

  // Drawing on the GPU: the 320x200 frame, and its whole-number enlargement
  // that is smoothed to the window.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;       // 320x200
  SDL_Texture* text_texture_ = nullptr;  // 720x400, the text screen
  SDL_Texture* shown_texture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  int sharp_w_ = 0, sharp_h_ = 0;
  bool vsync_ = false;

  // Drawing in software into the window's surface (or into `shadow_`, when
  // the window's pixels are not 32-bit, and from there into the window).
  SharpScaler scaler_;
  SDL_Surface* shadow_ = nullptr;
  // The frame on screen's colours, as the surface holds them.
  ColourTables<std::uint32_t> surface_colours_;
  bool surface_stale_ = true;  // the whole window must be drawn afresh

  // Presents happen at the display's refresh.
  std::uint64_t refresh_ns_ = 16'666'667;
  std::uint64_t next_refresh_ = 0;  // wall clock
  bool first_picture_said_ = false;

  SDL_AudioDeviceID device_ = 0;
  int device_buffer_frames_ = 0;
  std::uint64_t queued_frames_ = 0;  // sent to the device since it opened
  pc::Nanos draw_ns_ = 0;            // wall time a present takes, estimated
  pc::Nanos boost_ns_ = 0;           // extra lead after the device ran dry
  bool filled_ = false;              // the queue has reached its lead once
  // From a note's sample reaching the device's queue to the ear, in whole
  // milliseconds: how often each was seen (the first and last sample of
  // each block of sound).
  std::vector<std::uint64_t> latency_ms_ = std::vector<std::uint64_t>(256, 0);

  // Silent runs: wall-clock time that virtual time `base_t` maps to.
  std::uint64_t base_wall_ns_ = 0;
  pc::Nanos base_t_ = 0;
  bool base_set_ = false;
};

}  // namespace host
