// The web host: the machine in a browser page. Frames, the text screen's as
// the display scans it out among them, go to the page with the moment each
// is due, and the page draws them on its canvas in time with its display;
// sound goes to Web Audio, keys come from the page. The machine's one thread
// yields to the browser (asyncify) whenever it waits: for the sound to be
// heard, for the wall clock, or while the page is paused. In still mode it
// runs flat out to one frame, shows it and stops.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/shared/audio_pacer.h"
#include "host/shared/input_player.h"
#include "host/shared/line_editor.h"
#include "host/shared/options.h"
#include "host/shared/replay.h"
#include "machine/host.h"

namespace web {

// Yields to the browser when it has not had a turn for a while, so that a
// run going flat out leaves the page responsive.
void breathe();

class WebHost final : public pc::Host {
 public:
  // `still_frame`: stop at this displayed frame, or -1 to play.
  WebHost(const host::Options& options, std::int64_t still_frame);

  void frame(const pc::Frame& f, std::uint64_t number) override;
  bool wants_picture(std::uint64_t number) override;
  void audio(const std::int16_t* lr, std::size_t frames) override;
  void poll_input(pc::Nanos now) override;
  pc::Nanos next_input_time() override;
  void console_out(std::string_view text) override;
  int console_in() override;
  bool console_in_shown() const override { return typed_.shown(); }
  void event(const pc::Event& e) override;
  void finish(int exit_code) override;

  // Seeking (the page's cobalt_seek): the run stops at the host's next turn
  // and web_main starts it again, quiet up to the target.
  host::Replay& replay() { return replay_; }
  void ask_seek(pc::Nanos t);
  void restart();
  // After the program's end: waits for the page to seek, and starts the run
  // again towards that moment; false if the page has gone.
  bool await_seek_after_end();
  // Virtual time of the picture on the canvas (the target during a seek).
  pc::Nanos position() const;

 private:
  void step_pacer(pc::Nanos t);
  void wait_for(pc::Nanos t);
  void hold_while_paused();
  host::DeviceReading audio_reading() const;
  void present(const pc::Frame& f, pc::Nanos t);
  void hand_over(const std::uint32_t* rgba, int width, int height, pc::Nanos t);
  void watch_key_wait(const pc::Frame& f, std::uint64_t number, bool changed, pc::Nanos t);
  void set_key_wait(bool on);
  void take_page_keys();
  void seek_if_asked();

  host::Options options_;
  host::Replay replay_;
  pc::Nanos seek_asked_ = -1;  // a seek the page asked for, or -1
  pc::Nanos shown_t_ = 0;      // virtual time of the last picture sent to the page
  // Up to the first graphics frame (after the menus' answers) the run goes
  // flat out, as nothing but the text screen is to be seen.
  bool before_picture_ = true;
  pc::Nanos prelude_shown_ = 0;  // wall time of the last picture sent going flat out
  bool reading_ = false;         // the console waits for a typed answer
  // The demo waits for a key with the picture still, as at its end.
  host::AutoEnter key_wait_;
  bool waiting_for_key_ = false;
  bool rebase_audio_ = false;  // the sound after a seek continues the page's count
  std::int64_t still_frame_;
  bool stopped_ = false;
  host::InputPlayer input_;             // the scripted keys
  bool text_mode_set_ = false;          // a mode set to text since the last console text
  std::unique_ptr<pc::Frame> current_;  // the last frame handed to the page
  std::vector<std::uint32_t> rgba_;     // the picture for the canvas

  // Sound handed to the page since its audio started, in sample frames.
  bool audio_on_ = false;
  std::uint64_t sent_frames_ = 0;
  pc::Nanos audio_epoch_ = 0;  // virtual time at which the page's audio started
  double starved_ = 0;         // the output's count of silence, last seen
  host::AudioPacer pacer_;     // by the page's audio while it plays, else the wall clock

  host::LineEditor typed_;  // the answer being typed at the text screen
};

}  // namespace web
