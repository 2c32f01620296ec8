#include "host/recording_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/event_json.h"
#include "host/interrupt.h"
#include "host/picture.h"

namespace host {

bool RecordingHost::open(const Options& options, bool headless, std::string* error) {
  options_ = options;
  // The earlier run's log, before this run writes over it.
  std::optional<PreviousRun> previous;
  for (const std::string& log :
       {options.events_file,
        options.record_dir.empty() ? std::string() : options.record_dir + "/events.jsonl"})
    if (!previous && !log.empty()) previous = read_previous_run(log);
  if (!options.record_dir.empty()) {
    if (!make_dirs(options.record_dir, error) ||
        !frames_.open(options.record_dir + "/frames.idx", error) ||
        !record_events_.open(options.record_dir + "/events.jsonl", error))
      return false;
  }
  if (!options.events_file.empty() && !events_.open(options.events_file, error)) return false;
  if (!options.png_dir.empty() && !make_dirs(options.png_dir, error)) return false;
  if (!options.trace_file.empty() && !trace_.open(options.trace_file, error)) return false;
  trace = trace_.is_open();
  if (!options.wav_file.empty() && !wav_.open(options.wav_file, error)) return false;
  if (!options.video_file.empty() &&
      !video_.open(options.video_file, options.video_profile,
                   options.video_lines ? options.video_lines : 1080, error))
    return false;
  progress_on_ = headless;
  auto_key_on_ = headless && options.auto_key;
  progress_.start(headless && isatty(STDERR_FILENO));
  if (options.time_limit != pc::kNever) progress_.expect_end(options.time_limit);
  if (previous) progress_.expect_like(*previous);
  return true;
}

void RecordingHost::report(const std::string& message) {
  progress_.clear();
  std::fprintf(stderr, "cobaltrune: %s\n", message.c_str());
  if (!failed_) first_failure_ = message;
  failed_ = true;
}

void RecordingHost::check_outputs() {
  for (const OutFile* f : std::initializer_list<const OutFile*>{&frames_.file(), &record_events_,
                                                                &events_, &trace_, &wav_.file()})
    if (!f->ok() && !failed_) report(f->error());
  if (!video_.ok() && !failed_) report(video_.error());
  if (!pictures_.ok() && !failed_) report(pictures_.error());
}

void RecordingHost::end_run_if_asked() {
  if (int code = interrupt_exit_code()) pc::request_stop(code);
  if (failed_) pc::request_stop(kExitIoError);
}

void RecordingHost::watch_picture(const pc::Frame& f) {
  if (have_shown_ && f == shown_) return;
  shown_ = f;
  have_shown_ = true;
  auto_key_.picture_changed(pc::now());
}

void RecordingHost::watch_key_tests() {
  std::uint64_t tests = pc::key_tests();
  bool tested = tests != key_tests_;
  key_tests_ = tests;
  // Only once the script has nothing more to give.
  if (tested && next_key_ == options_.keys.size() && auto_key_.poll(pc::now()))
    press_auto_key_ = true;
}

bool RecordingHost::auto_key_watches() const {
  // Three frames ahead of the last key, so that the frames around it are
  // compared with the frame before them, as when every frame is watched.
  constexpr pc::Nanos kAhead = 43'000'000;  // three frames at 70 Hz
  return auto_key_on_ && (options_.keys.empty() || options_.keys.back().t <= pc::now() + kAhead);
}

bool RecordingHost::wants_picture(std::uint64_t number) {
  picture_wanted_ =
      frames_.is_open() || video_.is_open() || auto_key_watches() ||
      (!options_.png_dir.empty() && number % static_cast<unsigned>(options_.every) == 0);
  return picture_wanted_;
}

void RecordingHost::frame(const pc::Frame& f, std::uint64_t number) {
  last_frame_ = number;
  if (auto_key_on_) {
    if (picture_wanted_ && auto_key_watches()) watch_picture(f);
    watch_key_tests();
  }
  // The frame records start with the first graphics mode: the text screen
  // of the menus before it is left out of them. Pictures show it, at 720x400.
  if (f.mode != 3) graphics_seen_ = true;
  if (graphics_seen_) frames_.write(f, number);
  if (!options_.png_dir.empty() && number % static_cast<unsigned>(options_.every) == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(number));
    write_picture(f, name);
  }
  // The video shows every frame from power-on, as the sound starts there too.
  if (video_.is_open()) video_.frame(f, number);
  if (progress_on_) progress_.frame(pc::now(), number);
  check_outputs();
  end_run_if_asked();
}

void RecordingHost::audio(const std::int16_t* lr, std::size_t frames) {
  wav_.write(lr, frames);
  if (video_.is_open()) video_.audio(lr, frames);
}

void RecordingHost::poll_input(pc::Nanos now) {
  while (next_key_ < options_.keys.size() && options_.keys[next_key_].t <= now) {
    const BiosKey& k = options_.keys[next_key_++].key;
    pc::key_press(k.ascii, k.scan);
  }
  if (press_auto_key_) {
    press_auto_key_ = false;
    progress_.clear();
    std::fputs(
        "cobaltrune: the demo waits for a key and the picture has been still for 3 s: "
        "pressing Enter (--no-auto-key turns this off)\n",
        stderr);
    pc::key_press('\r', 0x1C, true);
  }
}

pc::Nanos RecordingHost::next_input_time() {
  return next_key_ < options_.keys.size() ? options_.keys[next_key_].t : pc::kNever;
}

void RecordingHost::console_out(std::string_view text) {
  progress_.clear();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int RecordingHost::console_in() {
  progress_.clear();
  for (;;) {
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) {
      if (int code = interrupt_exit_code()) {
        pc::request_stop(code);
        return -1;
      }
      continue;
    }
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

void RecordingHost::event(const pc::Event& e) {
  if (progress_on_) progress_.event(e);
  if (!record_events_.is_open() && !events_.is_open()) return;
  const std::string json = event_json(e);
  if (record_events_.is_open()) {
    record_events_.write(json);
    record_events_.write("\n", 1);
  }
  if (events_.is_open()) {
    events_.write(json);
    events_.write("\n", 1);
  }
}

void RecordingHost::port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port,
                                std::uint16_t value) {
  char line[kTraceLineMax];
  trace_.write(line, port_trace_line(line, t, op, port, value));
}

void RecordingHost::write_picture(const pc::Frame& f, const char* name) {
  std::string error;  // text mode at 720x400
  if (!pictures_.write(options_.png_dir + name, f, options_.png_rgb, &error) && !failed_)
    report(error);
}

void RecordingHost::finish(int exit_code) {
  if (finished_) return;
  finished_ = true;
  // The program ends right after its last words, before a frame shows them:
  // the pictures end with the screen as it stands (the end screen, or the
  // fatal error).
  if (!options_.png_dir.empty()) write_picture(pc::display_now(), "/end-screen.png");
  if (!pictures_.close() && !failed_) report(pictures_.error());
  check_outputs();
  for (OutFile* f : std::initializer_list<OutFile*>{&record_events_, &events_, &trace_})
    if (!f->close() && !failed_) report(f->error());
  if (!frames_.close() && !failed_) report(frames_.file().error());
  if (!wav_.close() && !failed_) report(wav_.file().error());
  std::string error;
  if (video_.is_open()) {
    // The demo is done; the encoders may still be busy.
    set_finishing_video(true);
    auto encoding = [this](std::uint64_t done, std::uint64_t total) {
      if (progress_on_) progress_.encoding(done, total);
    };
    if (!video_.close(pc::now(), encoding, video_abandon_asked, &error)) report(error);
    set_finishing_video(false);
  }
  // A file that could not be written ends the run with the I/O error's code,
  // whatever else ended it, and the last line says which.
  if (failed_) exit_code = kExitIoError;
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
