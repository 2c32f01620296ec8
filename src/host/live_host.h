// The live host: an SDL2 window showing the frames at 4:3 and the sound
// through the audio device. Virtual time is paced by what the device has
// played, so the sound never drifts or starves, and each frame is shown when
// its sound is heard. Everything the headless host records, it records too.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "host/recording_host.h"

namespace host {

class LiveHost final : public RecordingHost {
 public:
  LiveHost() = default;
  ~LiveHost() override;

  // Opens the window (hidden until the first graphics mode) and the audio
  // device; false when there is no window to be had. No audio device is not
  // an error: the run goes on silent, paced by the wall clock.
  bool open_window(const Options& options, std::string* error);

  void frame(const pc::Frame& f, std::uint64_t number) override;
  void audio(const std::int16_t* lr, std::size_t frames) override;
  void poll_input(pc::Nanos now) override;
  void finish(int exit_code) override;

 private:
  struct Pending {
    pc::Nanos t;
    pc::Frame frame;
  };

  void handle_events();
  void handle_key(const SDL_KeyboardEvent& key);
  void pause_loop();
  void pace(pc::Nanos t);
  void pace_to_wall_clock(pc::Nanos t);
  void show_due_frames(pc::Nanos heard);
  void present(const pc::Frame& f);
  void redraw();
  void screenshot();
  void toggle_fullscreen();
  pc::Nanos audio_heard_ns() const;
  pc::Nanos audio_queued_ns() const;
  pc::Nanos audio_lead() const;
  void close_sdl();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;  // 320x200, the frame as it is
  SDL_Texture* sharp_ = nullptr;    // integer enlargement, then smoothed to the window
  int sharp_w_ = 0, sharp_h_ = 0;
  bool shown_ = false;
  bool paused_ = false;
  std::unique_ptr<pc::Frame> current_;  // the frame on screen
  std::deque<std::unique_ptr<Pending>> pending_;
  std::deque<BiosKey> keys_;

  SDL_AudioDeviceID device_ = 0;
  int device_buffer_frames_ = 0;
  std::uint64_t queued_frames_ = 0;  // sent to the device since it opened
  pc::Nanos draw_ns_ = 0;            // wall time a present takes, estimated
  pc::Nanos boost_ns_ = 0;           // extra lead after the device ran dry

  // Silent runs: wall-clock time that virtual time `base_t` maps to.
  std::uint64_t base_wall_ns_ = 0;
  pc::Nanos base_t_ = 0;
  bool base_set_ = false;
};

}  // namespace host
