// The recorder: the files the options name (frames, sound, video, events,
// port trace, pictures, report), the progress on stderr and the run's exit
// line, and the seek's replay the outputs keep to. The headless host and the
// live window each hold one and hand it what the machine gives them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/recorder/outputs.h"
#include "host/recorder/picture.h"
#include "host/recorder/progress.h"
#include "host/recorder/report.h"
#include "host/recorder/video.h"
#include "host/shared/exit_codes.h"
#include "host/shared/options.h"
#include "host/shared/replay.h"
#include "machine/host.h"

namespace host {

class Recorder {
 public:
  Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Opens every output the options name; false with the reason on failure.
  // `headless`: show the progress and summary lines. `at_target`: the files
  // and folders are made only when the run reaches the seek's target, so
  // that a run that ends before it leaves nothing behind (finish() says so).
  bool open(const Options& options, bool headless, std::string* error, bool at_target = false);
  // Whether the port trace is written: the host sets pc::Host::trace so.
  bool tracing() const { return !options_.trace_file.empty(); }

  // The machine's calls, as the host passes them on. `also`: the host reads
  // the picture for a purpose of its own (the automatic Enter's watch).
  bool wants_picture(std::uint64_t number, bool also);
  // Whether the picture of the frame in hand was asked for.
  bool picture_wanted() const { return picture_wanted_; }
  void frame(const pc::Frame& f, std::uint64_t number);
  void audio(const std::int16_t* lr, std::size_t frames);
  void console_out(std::string_view text);
  // A byte of standard input for the console (the menus), or -1 at its end.
  int console_in();
  // `scripted`: a key's event comes from the --keys script.
  void event(const pc::Event& e, bool scripted);
  void port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port, std::uint16_t value);
  void finish(int exit_code);
  // The progress line is cleared for a line of the host's own on stderr.
  void clear_progress() { progress_.clear(); }

  // The progress counts towards this length of the run (the demo's own,
  // known for its start), unless the time limit comes first. `first_part`:
  // when the run's first part begins in a run of that length (0: not known).
  void expect_length(pc::Nanos length, pc::Nanos first_part = 0);
  // How long the run lasts as far as is known: that length, later by as long
  // as the run's first part began later than foreseen (the menus typed),
  // else the time limit; 0 when neither is known.
  pc::Nanos run_length() const;

  // True when a file could not be written or finished; the reason has been
  // printed on stderr.
  bool failed() const { return failed_; }
  // After finish(): the code the run ends with, as its exit line says (an
  // output failure or a signal while finishing outweighs the program's).
  int exit_code() const { return exit_code_; }

  // The seek of the run in hand, the keys typed and the parts seen.
  Replay& replay() { return replay_; }
  const Replay& replay() const { return replay_; }
  // The run stopped for a seek starts again from power-on: the outputs as
  // they stand, quiet up to the seek's target.
  void restart();
  // The window seeks from the frame on screen at `from`: the event logs get a
  // "seek" line, written when the run reaches the target (seek_arrived) or
  // before the first line there (a next part's start is known only then),
  // so that the lines stay in the order they came. Seeks asked for before
  // the first arrived make one line.
  void mark_seek(pc::Nanos from);
  void seek_arrived() { write_seek_mark(); }
  // The run's end, at `end`, is known (found by a run beside the window) to
  // come before --seek's target: the run stops there and then, nothing
  // written, and says so as a run that reached its end would.
  void seek_past_known_end(pc::Nanos end);

  // Asks the machine to end the run when Ctrl-C was pressed or an output
  // failed.
  void end_run_if_asked();
  bool graphics_seen() const { return graphics_seen_; }

 private:
  void report(const std::string& message);
  // One line into the event logs, after the seek line waiting for it.
  void log_line(const std::string& json);
  void write_seek_mark();
  // A PNG of the frame in the --png folder under this name ("/frame-...").
  void write_picture(const pc::Frame& f, const char* name);
  void check_outputs();
  // The files and folders the options name, made.
  bool make_outputs(std::string* error);
  // Whether the outputs are there to be written: made now when the run has
  // just reached the seek's target.
  bool outputs_made();
  // The end of a run that never reached the seek's target.
  void finish_before_target(int exit_code);
  void write_report(int exit_code);
  pc::Nanos hold_end_screen(int exit_code);

  Options options_;
  Replay replay_;
  bool progress_on_ = false;
  Progress progress_;
  pc::Nanos first_part_ = 0;    // when the first part begins in a run of length_
  pc::Nanos length_ = 0;        // the expected length, when below the time limit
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
  std::unique_ptr<RunReport> report_ = std::make_unique<RunReport>();
  bool failed_ = false;
  bool menu_hint_given_ = false;
  std::string first_failure_;
  std::string last_report_;
  bool stdout_failed_ = false;
  bool first_record_ = true;        // the next frames.idx record is the run's (or seek's) first
  bool in_quiet_ = false;           // the frames in hand are a seek's quiet stretch
  bool console_on_stderr_ = false;  // an output is the standard output
  bool finished_ = false;
  int exit_code_ = 0;
  bool exit_seen_ = false;
  pc::Nanos exit_t_ = 0;  // when the program ended, for the exit line
  std::uint64_t exit_frame_ = 0;
  struct SeekMark {
    pc::Nanos t = 0;
    std::uint64_t frame = 0;
    pc::Nanos from = 0;
  };
  std::optional<SeekMark> seek_mark_;  // a seek's line still to be written
  bool outputs_due_ = false;           // the outputs are made at the seek's target
  // The end screen came before the seek's target: the run goes on quiet to
  // see whether it ends before the target (nothing written) or not (the run
  // starts again, and arrives at the end screen as a seek past it does).
  bool probing_end_ = false;
  bool end_probed_ = false;
  int exit_program_code_ = 0;  // the code of the program's exit event
  pc::Nanos known_end_ = 0;    // the end known before --seek's target, or 0
  // The last two frames before the target, for a video made at the target.
  pc::Frame held_[2];
  std::uint64_t held_number_[2] = {};
  int held_count_ = 0;
  std::vector<std::string> early_lines_;  // log lines before the logs are made
  bool machine_logged_ = false;           // the log's first line, the machine's
};

}  // namespace host
