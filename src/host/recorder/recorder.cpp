#include "host/recorder/recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/recorder/event_json.h"
#include "host/recorder/interrupt.h"
#include "host/recorder/picture.h"
#include "host/shared/video_plan.h"
#include "machine/control.h"
#include "machine/vga_timing.h"

namespace host {

bool Recorder::open(const Options& options, bool headless, std::string* error, bool at_target) {
  options_ = options;
  // The earlier run's log, before this run writes over it.
  std::optional<PreviousRun> previous;
  for (const std::string& log :
       {options.events_file,
        options.record_dir.empty() ? std::string() : options.record_dir + "/events.jsonl"}) {
    if (previous || log.empty()) continue;
    std::string warning;
    previous = read_previous_run(log, &warning);
    if (!warning.empty()) std::fprintf(stderr, "cobaltrune: warning: %s\n", warning.c_str());
  }
  // An output into the standard output (--wav /dev/stdout | player) keeps
  // it to itself: the console's text goes to the standard error instead.
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) == 0)
    for (const std::string* file : {&options.wav_file, &options.events_file, &options.trace_file}) {
      struct stat named {};
      if (!file->empty() && ::stat(file->c_str(), &named) == 0 && named.st_dev == out.st_dev &&
          named.st_ino == out.st_ino && !S_ISCHR(out.st_mode))
        console_on_stderr_ = true;
    }
  // The report follows the run from its start, a seek's quiet stretch too.
  if (!options.report_dir.empty()) report_->begin(options.report_dir, options);
  outputs_due_ = at_target && options.seek > 0;
  if (!outputs_due_ && !make_outputs(error)) return false;
  replay_.set_target(options.seek);
  progress_on_ = headless;
  progress_.start(headless && isatty(STDERR_FILENO));
  if (options.time_limit != pc::kNever) progress_.expect_end(options.time_limit);
  if (previous) progress_.expect_like(*previous);
  return true;
}

bool Recorder::make_outputs(std::string* error) {
  const Options& options = options_;
  // The folders the options name come first: a file of another option may
  // go inside one of them (--report R --wav R/a.wav).
  for (const std::string* dir : {&options.record_dir, &options.png_dir})
    if (!dir->empty() && !make_dir(*dir, error)) return false;
  if (report_->is_open() && !report_->make_folders(error)) return false;
  // The event logs take each line as it comes: a killed run's log tells
  // everything up to its end.
  if (!options.record_dir.empty()) {
    if (!frames_.open(options.record_dir + "/frames.idx", error) ||
        !record_events_.open(options.record_dir + "/events.jsonl", error, 0))
      return false;
  }
  if (!options.events_file.empty() && !events_.open(options.events_file, error, 0)) return false;
  if (!options.trace_file.empty() && !trace_.open(options.trace_file, error)) return false;
  if (!options.wav_file.empty() && !wav_.open(options.wav_file, error)) return false;
  if (!options.video_file.empty() &&
      !video_.open(options.video_file, options.video_profile,
                   options.video_lines ? options.video_lines : 1080, error))
    return false;
  video_.start_at(options.seek);  // the video starts with the sound, at the seek's target
  return true;
}

bool Recorder::outputs_made() {
  if (!outputs_due_) return true;
  if (replay_.pending()) return false;  // the run is stopping to start again
  if (probing_end_) {
    // The run goes on past the target after all: it starts again, and this
    // time arrives at the end screen with its outputs.
    probing_end_ = false;
    end_probed_ = true;
    replay_.request(options_.seek);
    return false;
  }
  outputs_due_ = false;
  std::string error;
  if (!make_outputs(&error)) {
    report(error);
    end_run_if_asked();
    return false;
  }
  // The video starts on the frame on screen at the target, which may have
  // come just before it.
  for (int i = 0; i < held_count_; ++i) video_.frame(held_[i], held_number_[i]);
  held_count_ = 0;
  for (const std::string& line : early_lines_) log_line(line);
  early_lines_.clear();
  return true;
}

void Recorder::expect_length(pc::Nanos length, pc::Nanos first_part) {
  if (length > 0 && (options_.time_limit == pc::kNever || length < options_.time_limit)) {
    progress_.expect_end(length);
    length_ = length;
    first_part_ = first_part;
  }
}

pc::Nanos Recorder::run_length() const {
  if (length_ > 0) {
    const auto& parts = replay_.part_starts();
    if (first_part_ > 0 && !parts.empty() && parts.front().t > first_part_)
      return length_ + (parts.front().t - first_part_);
    return length_;
  }
  return options_.time_limit != pc::kNever ? options_.time_limit : 0;
}

void Recorder::report(const std::string& message) {
  // An error that has been said (a video's first failure, found again when
  // it is finished) is not said twice.
  if (message == first_failure_ || message == last_report_) return;
  last_report_ = message;
  progress_.clear();
  std::fprintf(stderr, "cobaltrune: %s\n", message.c_str());
  if (!failed_) first_failure_ = message;
  failed_ = true;
}

void Recorder::check_outputs() {
  for (const OutFile* f : std::initializer_list<const OutFile*>{&frames_.file(), &record_events_,
                                                                &events_, &trace_, &wav_.file()})
    if (!f->ok() && !failed_) report(f->error());
  if (!video_.ok() && !failed_) report(video_.error());
  if (!pictures_.ok() && !failed_) report(pictures_.error());
}

void Recorder::end_run_if_asked() {
  if (int code = interrupt_exit_code()) pc::request_stop(code);
  if (failed_) pc::request_stop(kExitIoError);
}

bool Recorder::wants_picture(std::uint64_t number, bool also) {
  // Before a seek's target only what decides the run: the automatic key
  // watches the picture.
  if (replay_.quiet() && !replay_.near_target()) return picture_wanted_ = also;
  picture_wanted_ =
      !options_.record_dir.empty() || !options_.video_file.empty() || also ||
      report_->wants_picture(number) ||
      (!options_.png_dir.empty() && number % static_cast<unsigned>(options_.every) == 0);
  return picture_wanted_;
}

void Recorder::frame(const pc::Frame& f, std::uint64_t number) {
  last_frame_ = number;
  // The frame records start with the first graphics mode: the text screen
  // of the menus before it is left out of them. Pictures show it, at 720x400.
  if (f.mode != 3) graphics_seen_ = true;
  if (replay_.quiet()) {
    // Nothing is written before a seek's target; the frame just before it
    // is remembered: it may be the one on screen at the target. What was
    // remembered before the seek began counts for nothing.
    if (!in_quiet_) {
      in_quiet_ = true;
      frames_.forget();
      first_record_ = true;
    }
    if (picture_wanted_ && graphics_seen_ && !options_.record_dir.empty())
      frames_.remember(f, number);
    // The video starts on the frame on screen at the target, which may come
    // just before it.
    if (picture_wanted_ && replay_.near_target() && !options_.video_file.empty()) {
      if (video_.is_open()) {
        video_.frame(f, number);
      } else {  // kept for the video made at the target
        if (held_count_ == 2) {
          held_[0] = held_[1];
          held_number_[0] = held_number_[1];
          held_count_ = 1;
        }
        held_[held_count_] = f;
        held_number_[held_count_++] = number;
      }
    }
    if (progress_on_) progress_.frame(pc::now(), number);
    end_run_if_asked();
    return;
  }
  if (!outputs_made()) {
    end_run_if_asked();
    return;
  }
  in_quiet_ = false;
  if (graphics_seen_ && first_record_) {
    // The records of a seek start with the frame on screen at its target.
    frames_.write_first(
        f, number,
        static_cast<std::uint64_t>(pc::vga::ns_to_dots(replay_.target()) / pc::vga::kDotsPerFrame));
    first_record_ = false;
  } else if (graphics_seen_) {
    frames_.write(f, number);
  }
  if (!options_.png_dir.empty() && number % static_cast<unsigned>(options_.every) == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(number));
    write_picture(f, name);
  }
  // The video shows every frame from the target on (power-on without a
  // seek), as the sound does.
  if (video_.is_open()) video_.frame(f, number);
  report_->frame(f, number, picture_wanted_);
  if (progress_on_) progress_.frame(pc::now(), number);
  check_outputs();
  end_run_if_asked();
}

void Recorder::audio(const std::int16_t* lr, std::size_t frames) {
  const std::size_t quiet = replay_.quiet_samples(frames);
  if (quiet == frames || replay_.pending() || !outputs_made()) return;
  lr += 2 * quiet;
  frames -= quiet;
  wav_.write(lr, frames);
  if (video_.is_open()) video_.audio(lr, frames);
  report_->audio(lr, frames);
}

void Recorder::console_out(std::string_view text) {
  if (replay_.quiet()) return;
  progress_.clear();
  // The console's text is an output like the others: a standard output
  // that cannot take it (closed, a full disk) fails the run.
  std::FILE* console = console_on_stderr_ ? stderr : stdout;
  bool written = std::fwrite(text.data(), 1, text.size(), console) == text.size();
  if (std::fflush(console) != 0) written = false;
  // A terminal that hung up takes nothing more; the run still finishes its
  // files, which is what it was stopped for.
  if (!written && !stdout_failed_ && !terminal_hung_up()) {
    stdout_failed_ = true;
    report(std::string("cannot write the standard output: ") + std::strerror(errno));
  }
}

int Recorder::console_in() {
  progress_.clear();
  for (;;) {
    if (!wait_for_input(STDIN_FILENO)) {
      pc::request_stop(interrupt_exit_code());
      return -1;
    }
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The menus read standard input only when no option answered them.
    if (!menu_hint_given_) {
      menu_hint_given_ = true;
      std::fputs(
          "cobaltrune: no answer for the menu on standard input; --sound none, or --sound gus "
          "--gus-port 220, answers the menus\n",
          stderr);
    }
    return -1;
  }
}

void Recorder::event(const pc::Event& e, bool scripted) {
  if (replay_.pending()) return;  // the exit of a run stopped for a seek
  const pc::Nanos target = replay_.target();
  replay_.event(e);
  if (outputs_due_ && !end_probed_ && replay_.target() < target) {
    // The end screen before a --seek's target: whether the run ends before
    // the target is seen first, quiet, with nothing made.
    replay_.set_target(target);
    probing_end_ = true;
  }
  if (!replay_.quiet() && !outputs_made() && replay_.pending()) return;
  if (progress_on_) progress_.event(e);
  report_->event(e, scripted);
  // The exit line waits for finish(), which knows the code the run really
  // ends with (an output that fails at the end, a signal meanwhile).
  if (std::string_view(e.name) == "exit") {
    const pc::EventField* code = e.field("code");
    exit_program_code_ = code && !code->is_text() ? static_cast<int>(code->number) : 0;
    exit_seen_ = true;
    exit_t_ = e.t;
    exit_frame_ = e.frame;
    return;
  }
  // The machine's line heads every log, a seek's too, once: a run started
  // again for a window's seek back does not repeat it.
  if (std::string_view(e.name) == "machine") {
    if (machine_logged_) return;
    machine_logged_ = true;
  } else if (e.t < replay_.target()) {
    return;
  }
  log_line(event_json(e));
}

void Recorder::mark_seek(pc::Nanos from) {
  if (!seek_mark_) seek_mark_ = SeekMark{pc::now(), pc::frame_count(), from};
}

void Recorder::write_seek_mark() {
  if (!seek_mark_) return;
  const SeekMark m = *seek_mark_;
  seek_mark_.reset();
  log_line(seek_json(m.t, m.frame, m.from, replay_.target()));
}

void Recorder::log_line(const std::string& json) {
  if (outputs_due_) {  // the machine's line, before the logs are made
    early_lines_.push_back(json);
    return;
  }
  write_seek_mark();
  for (OutFile* log : {&record_events_, &events_}) {
    if (!log->is_open()) continue;
    log->write(json);
    log->write("\n", 1);
    log->end_record();
  }
}

void Recorder::port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port, std::uint16_t value) {
  if (t < replay_.target() || !outputs_made()) return;
  char line[kTraceLineMax];
  trace_.write(line, port_trace_line(line, t, op, port, value));
  trace_.end_record();
}

void Recorder::write_picture(const pc::Frame& f, const char* name) {
  std::string error;  // text mode at 720x400
  if (pictures_.write(options_.png_dir + name, f, options_.png_rgb, &error))
    picture_names_.emplace_back(name + 1);
  else if (!failed_)
    report(error);
}

void Recorder::write_report(int exit_code) {
  std::vector<ReportFile> files;
  auto add = [&files](const char* what, const std::string& path) {
    if (!path.empty()) files.push_back({what, path, false, {}});
  };
  add("the video", options_.video_file);
  add("the sound (WAV)", options_.wav_file);
  add("the event log", options_.events_file);
  if (!options_.record_dir.empty()) {
    add("the recorded frames", options_.record_dir + "/frames.idx");
    add("the recorded events", options_.record_dir + "/events.jsonl");
  }
  add("the port trace", options_.trace_file);
  if (!options_.png_dir.empty()) {
    files.push_back({"the pictures", options_.png_dir, true, picture_names_});
  }
  std::string error;
  if (!report_->write(exit_code, pc::now(), last_frame_, pc::display_now(), std::move(files),
                      &error) &&
      !failed_)
    report(error);
}

void Recorder::restart() {
  replay_.restart();
  held_count_ = 0;
  // A report that followed a run to its end screen before the target starts
  // again with the run.
  if (outputs_due_ && report_->is_open()) {
    report_ = std::make_unique<RunReport>();
    report_->begin(options_.report_dir, options_);
  }
  in_quiet_ = false;
  graphics_seen_ = false;
  exit_seen_ = false;
}

// The video ends on the end screen (or a fatal error's), held for
// --hold-end with the sound ended, when the demo ended by itself; a run cut
// short (time limit, a signal, a closed window, an output that failed) ends
// where it was. Returns the time added.
pc::Nanos Recorder::hold_end_screen(int exit_code) {
  if (options_.hold_end <= 0 || exit_code == kExitTimeLimit || pc::stop_requested() ||
      interrupt_exit_code() || failed_)
    return 0;
  // Whole frames of the display; the screen as the display draws it on,
  // cursor blinking.
  const std::uint64_t frames = static_cast<std::uint64_t>(
      std::llround(static_cast<double>(options_.hold_end) * kDotClockHz / kDotsPerFrame / 1e9));
  for (std::uint64_t i = 1; i <= frames; ++i)
    video_.frame(pc::display_now(last_frame_ + i), last_frame_ + i);
  const auto held = static_cast<pc::Nanos>(
      std::llround(static_cast<double>(frames) * kDotsPerFrame * 1e9 / kDotClockHz));
  static constexpr std::int16_t kSilence[2 * 4096] = {};
  for (auto left = static_cast<std::uint64_t>(held * pc::kAudioRate / 1'000'000'000); left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, 4096);
    video_.audio(kSilence, n);
    left -= n;
  }
  return held;
}

void Recorder::finish_before_target(int exit_code) {
  progress_.clear();
  const double seek = static_cast<double>(options_.seek) / 1e9;
  if (int code = interrupt_exit_code()) {
    exit_code_ = code;
    std::fprintf(stderr,
                 "cobaltrune: --seek %.3f: stopped before it (exit %d); nothing was written\n",
                 seek, code);
  } else if (known_end_ > 0) {
    exit_code_ = kExitSeekPastEnd;
    std::fprintf(stderr,
                 "cobaltrune: --seek %.3f: the run ends before it, at %.3f s; nothing was "
                 "written\n",
                 seek, static_cast<double>(known_end_) / 1e9);
  } else if (exit_seen_) {
    exit_code_ = kExitSeekPastEnd;
    std::fprintf(stderr,
                 "cobaltrune: --seek %.3f: the run ends before it, at %.3f s (exit %d); "
                 "nothing was written\n",
                 seek, static_cast<double>(exit_t_) / 1e9, exit_program_code_);
  } else {
    exit_code_ = failed_ ? kExitIoError : exit_code;
    std::fprintf(stderr,
                 "cobaltrune: --seek %.3f: the run stopped before it (exit %d); "
                 "nothing was written\n",
                 seek, exit_code_);
  }
}

void Recorder::seek_past_known_end(pc::Nanos end) {
  if (!outputs_due_ || pc::stop_requested()) return;
  known_end_ = end;
  pc::request_stop(kExitSeekPastEnd);
}

void Recorder::finish(int exit_code) {
  if (finished_ || replay_.pending()) return;
  finished_ = true;
  if (outputs_due_) {
    finish_before_target(exit_code);
    return;
  }
  // The program ends right after its last words, before a frame shows them:
  // the pictures end with the screen as it stands (the end screen, or the
  // fatal error).
  if (!options_.png_dir.empty()) write_picture(pc::display_now(), "/end-screen.png");
  if (!pictures_.close() && !failed_) report(pictures_.error());
  check_outputs();
  if (!trace_.close() && !failed_) report(trace_.error());
  if (!frames_.close() && !failed_) report(frames_.file().error());
  if (!wav_.close() && !failed_) report(wav_.file().error());
  std::string error;
  if (video_.is_open()) {
    // The demo is done; the encoders may still be busy.
    set_finishing_video(true);
    auto encoding = [this](std::uint64_t done, std::uint64_t total) {
      if (progress_on_) progress_.encoding(done, total);
    };
    const pc::Nanos end = pc::now() + hold_end_screen(exit_code);
    if (!video_.close(end, encoding, video_abandon_asked, &error)) report(error);
    set_finishing_video(false);
  }
  if (std::fflush(stdout) != 0 && !stdout_failed_ && !terminal_hung_up()) {
    stdout_failed_ = true;
    report(std::string("cannot write the standard output: ") + std::strerror(errno));
  }
  // A file that could not be written ends the run with the I/O error's code,
  // whatever else ended it; a signal while the files were being finished
  // still says the run was stopped. The exit line and the last line say so.
  if (int code = interrupt_exit_code()) exit_code = code;
  if (failed_) exit_code = kExitIoError;
  // The page tells the exit code, and a page that cannot be written
  // changes it.
  if (report_->is_open()) write_report(exit_code);
  if (failed_) exit_code = kExitIoError;
  exit_code_ = exit_code;
  if (!exit_seen_) {
    exit_t_ = pc::now();
    exit_frame_ = pc::frame_count();
  }
  const pc::EventField code_field[] = {{"code", exit_code}};
  // Also a run that ended before a seek's target (a time limit inside a
  // window's seek) says how it ended.
  log_line(event_json(pc::Event{exit_t_, exit_frame_, "exit", code_field}));
  for (OutFile* f : std::initializer_list<OutFile*>{&record_events_, &events_})
    if (!f->close() && !failed_) report(f->error());
  if (failed_) exit_code_ = exit_code = kExitIoError;
  if (progress_on_) {
    progress_.clear();
    std::string summary = progress_.summary(exit_code, pc::now(), last_frame_);
    if (failed_) summary.insert(summary.size() - 1, ": " + first_failure_);
    std::fputs(summary.c_str(), stderr);
  } else if (failed_) {
    std::fprintf(stderr, "cobaltrune: exit %d: %s\n", exit_code, first_failure_.c_str());
  }
}

}  // namespace host
