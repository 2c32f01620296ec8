// The headless host: no window and no audio device, never sleeps. It feeds
// scripted keys, records frames, sound and events into the files the options
// name, and shows progress on stderr. The live host builds on it, so a live
// run can record too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/recorder/outputs.h"
#include "host/recorder/picture.h"
#include "host/recorder/progress.h"
#include "host/recorder/report.h"
#include "host/recorder/video.h"
#include "host/shared/input_player.h"
#include "host/shared/options.h"
#include "host/shared/replay.h"
#include "machine/host.h"

namespace host {

constexpr int kExitIoError = 1;

class RecordingHost : public pc::Host {
 public:
  RecordingHost() = default;
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // Opens every output the options name; false with the reason on failure.
  // `headless`: show the progress and summary lines, and press Enter by
  // itself when the demo waits for a key in vain (unless the options say not).
  bool open(const Options& options, bool headless, std::string* error);

  void frame(const pc::Frame& f, std::uint64_t number) override;
  bool wants_picture(std::uint64_t number) override;
  void audio(const std::int16_t* lr, std::size_t frames) override;
  void poll_input(pc::Nanos now) override;
  pc::Nanos next_input_time() override;
  void console_out(std::string_view text) override;
  int console_in() override;
  void event(const pc::Event& e) override;
  void port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port, std::uint16_t value) override;
  void finish(int exit_code) override;

  // The progress counts towards this length of the run (the demo's own,
  // known for its start), unless the time limit comes first.
  void expect_length(pc::Nanos length);

  // True when a file could not be written or finished; the reason has been
  // printed on stderr.
  bool failed() const { return failed_; }
  // After finish(): the code the run ends with, as its exit line says (an
  // output failure or a signal while finishing outweighs the program's).
  int exit_code() const { return exit_code_; }

  // The seek of the run in hand, the keys typed and the parts seen.
  Replay& replay() { return replay_; }
  // The run stopped for a seek starts again from power-on: the scripted keys
  // from the first, the outputs as they stand, quiet up to the seek's target.
  virtual void restart();

 protected:
  // Asks the machine to end the run when Ctrl-C was pressed or an output
  // failed.
  void end_run_if_asked();
  bool graphics_seen() const { return graphics_seen_; }

 private:
  void report(const std::string& message);
  // One line into the event logs.
  void log_line(const std::string& json);
  // A PNG of the frame in the --png folder under this name ("/frame-...").
  void write_picture(const pc::Frame& f, const char* name);
  void check_outputs();
  void write_report(int exit_code);
  pc::Nanos hold_end_screen(int exit_code);

  Options options_;
  Replay replay_;
  bool progress_on_ = false;
  Progress progress_;
  InputPlayer input_;           // the scripted keys and the automatic Enter
  bool picture_wanted_ = true;  // wants_picture() said so for the frame in hand
  bool graphics_seen_ = false;
  std::uint64_t last_frame_ = 0;
  FrameLog frames_;
  OutFile record_events_;
  OutFile events_;
  OutFile trace_;
  WavWriter wav_;
  VideoEncoder video_;
  PictureWriter pictures_;
  std::vector<std::string> picture_names_;  // the --png files this run wrote
  RunReport report_;
  bool failed_ = false;
  bool menu_hint_given_ = false;
  std::string first_failure_;
  std::string last_report_;
  bool stdout_failed_ = false;
  bool console_on_stderr_ = false;  // an output is the standard output
  bool finished_ = false;
  int exit_code_ = 0;
  bool exit_seen_ = false;
  pc::Nanos exit_t_ = 0;  // when the program ended, for the exit line
  std::uint64_t exit_frame_ = 0;
};

}  // namespace host
