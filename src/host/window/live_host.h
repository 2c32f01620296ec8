// The live host: an SDL2 window showing the frames at 4:3 and the sound
// through the audio device. Virtual time keeps to the wall clock, steered by
// what the device plays (AudioPacer), and at each refresh of the display the
// frame whose sound is being heard is shown. Everything the headless host
// records, it records too, through a recorder of its own. How a frame is drawn is a Presenter's
// job; the host's own keys are read by host_key (sdl_keys.h).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/shared/audio_pacer.h"
#include "host/shared/input_player.h"
#include "host/shared/line_editor.h"
#include "host/window/gl_probe.h"
#include "host/window/presenter.h"
#include "host/window/run_timeline.h"
#include "host/window/sdl_audio.h"
#include "host/window/sdl_keys.h"
#include "host/window/timeline_scan.h"
#include "host/window/window_clock.h"
#include "host/window/window_seek.h"

namespace host {

class LiveHost final : public pc::Host {
 public:
  LiveHost() = default;
  ~LiveHost() override;
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  // Opens the window and the audio device; false when there is no window to
  // be had, with `no_display` set when SDL found no display to show one on (a
  // DISPLAY with no server, or only its offscreen or dummy driver). The window
  // is shown at the first frame or console read, with the text screen of the
  // banner and menus (with --terminal: only at the first graphics mode). No
  // audio device is not an error: the run goes on silent, paced by the wall
  // clock.
  bool open_window(const Options& options, std::string* error, bool* no_display = nullptr);
  // Opens the recorder's outputs; false with the reason on failure.
  bool open(const Options& options, std::string* error);

  void frame(const pc::Frame& f, std::uint64_t number) override;
  bool wants_picture(std::uint64_t number) override;
  void audio(const std::int16_t* lr, std::size_t frames) override;
  void poll_input(pc::Nanos now) override;
  pc::Nanos next_input_time() override;
  void console_out(std::string_view text) override;
  int console_in() override;
  bool console_in_shown() const override { return typed_.shown(); }
  void event(const pc::Event& e) override;
  void port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port, std::uint16_t value) override;
  void finish(int exit_code) override;

  Recorder& recorder() { return recorder_; }
  // The run's parts and end are learnt beside it, from a run of this
  // program with --timeline on the data in `data_dir` (live_timeline.cpp).
  void start_timeline(const Options& options, const std::string& data_dir);
  // A run stopped for a seek starts again from power-on.
  void restart();

 private:
  struct Pending {
    pc::Nanos t;
    std::uint64_t number;
    pc::Frame frame;
  };

  // The wall clock the window runs by: nanoseconds since the program started.
  static std::uint64_t wall_ns();
  void fit_scale(int* scale);
  void show_window();
  void hold_end_screen();
  void handle_events();
  void handle_key(const SDL_KeyboardEvent& key);
  void handle_window_event(const SDL_WindowEvent& e);
  void pause_loop();
  void seek(HostKey key);
  // `at_part`: the target is a part's start as the timeline foresees it; the
  // run stops at that part's own beginning, which may lie microseconds from it.
  void start_seek(pc::Nanos target, bool at_part = false);
  // The run's end as the scan beside it found it for the keys it has; 0 when
  // that is not known, or only as an estimate.
  pc::Nanos known_end() const;
  // A seek in hand whose goal lies past the run's end, now known: --seek
  // says so and ends the run, a seek key lands on the end.
  void seek_to_known_end();
  void wait_for_scan_past(pc::Nanos target);
  void drop_pending();
  void seek_going(pc::Nanos t);
  bool seek_arrived(const pc::Frame& f, std::uint64_t number, pc::Nanos t);
  bool show_next_pending();
  void pace(pc::Nanos t);
  void show_due_frame(pc::Nanos heard, std::uint64_t wall);
  void present(const pc::Frame& f);
  void redraw();
  // The frame on screen at `t`, number `number`: the title follows it.
  void shown_at(pc::Nanos t, std::uint64_t number);
  ClockReading reading() const;
  void update_title();
  // The box on the picture comes or goes with the wall clock.
  void update_box();
  void screenshot(bool four_three);
  void toggle_fullscreen();
  void close_sdl();
  // The timeline beside the run: its lines read as they come, and a new
  // scan when the run's keys are no longer those it was told of.
  void read_timeline();
  void scan_timeline();
  // The parts' starts as far as they are known: seen, or told by the scan.
  std::vector<PartStart> known_parts() const;

  SDL_Window* window_ = nullptr;
  RendererChoice choice_ = RendererChoice::Auto;
  bool verbose_ = false;
  GlProbe probe_;
  std::unique_ptr<Presenter> presenter_;  // chosen as the window is first shown
  bool shown_ = false;
  bool text_window_ = true;  // the text screen is shown in the window too
  bool closed_ = false;      // the window was closed
  bool stdin_open_ = true;   // the terminal's input has not ended
  LineEditor typed_;         // the menus' answers typed in the window
  bool paused_ = false;
  WindowSeek seek_;                // the run goes quiet (or starts again) up to its goal
  bool option_seek_ = false;       // the seek in hand is --seek's
  pc::Nanos shown_t_ = -1;         // virtual time of the frame on screen
  std::uint64_t shown_frame_ = 0;  // its number
  std::string shown_title_;        // the window's title as last set
  ClockBox box_;                   // when the clock shows on the picture
  // The frames shown with the box, the one on screen and the next; the frame
  // without it stays in current_.
  std::unique_ptr<pc::Frame> boxed_[2];
  int boxed_on_screen_ = -1;  // which of them is on screen, or -1
  std::string box_text_;      // what the box on screen says
  // The demo waits for a key at its end: the picture still while it tests
  // the keyboard again and again.
  AutoEnter key_wait_;
  ScriptedKeys no_script_;
  bool waiting_key_ = false;
  bool quit_now_ = false;  // Ctrl+F9: end the run at the next event poll
  // The window's name (the machine's in it), and with the hotkeys.
  std::string title_, title_hotkeys_;
  std::uint64_t hint_until_ = 0;        // SDL ticks until which the title tells the hotkeys
  std::unique_ptr<pc::Frame> current_;  // the frame on screen
  std::deque<std::unique_ptr<Pending>> pending_;
  std::vector<std::unique_ptr<Pending>> spare_;  // reused, so frames cost no allocation
  std::deque<BiosKey> keys_;

  // Presents happen at the display's refresh.
  std::uint64_t refresh_ns_ = 16'666'667;
  std::uint64_t next_refresh_ = 0;  // wall clock
  bool first_picture_said_ = false;
  pc::Nanos draw_ns_ = 0;  // wall time a present takes, estimated

  Recorder recorder_;
  InputPlayer input_;  // the scripted keys
  std::vector<ScriptedKey> scripted_;
  RunTimeline timeline_;
  TimelineScan scan_;
  std::vector<std::string> scan_args_;    // the scan's command line before its keys; empty: none
  std::vector<std::string> scan_tail_;    // and after them: the demo's arguments
  std::string scan_keys_;                 // the keys the scan in hand was given
  bool scan_told_all_ = true;             // every key typed has a name to give the scan
  std::size_t typed_seen_ = 0;            // typed keys when the scan was last started
  pc::Nanos last_typed_seen_ = -1;        // the last one's time then
  bool rescan_at_target_ = false;         // a seek went past what the scan knew
  bool shift_seen_ = false;               // the timeline's shift was known when last looked
  std::uint64_t timeline_read_ = 0;       // wall clock when its lines were last read
  bool length_said_ = false;              // --verbose: when the length came has been said
  mutable std::vector<PartStart> known_;  // the parts the last reading looked at
  SdlAudio audio_;
  AudioPacer pacer_;
};

}  // namespace host
